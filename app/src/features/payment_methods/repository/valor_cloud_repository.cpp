/*
 * Runs a card or EBT sale on a terminal through three posts to the server: start, status and
 * cancel. The start yields the request id that the other two send back. Replies go through one
 * lenient reader, so a body that holds no JSON object looks like an object without fields, which
 * counts as a "no". The start keeps a refusal apart from failures that leave the outcome open, and
 * the status keeps "no answer" apart from "pending".
 */
#include "features/payment_methods/repository/valor_cloud_repository.h"

#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/data_util.h"
#include "services/money.h"
#include "core/outside_json.h"

namespace {
QString stateOf(const nlohmann::ordered_json& map) {
  if (!map.contains("state") || map["state"].is_null()) return QStringLiteral("-");
  return DataUtil::textOf(map["state"]);
}
}  // namespace

ValorCloudRepository::Json ValorCloudRepository::saleBody(double amount, double tip, bool terminalTip, bool ebt,
                                                          const QString& ebtType, const QString& invoice) {
  Json body;
  // Amounts and flags all travel as JSON strings, not as numbers or booleans.
  body["amount"] = toFixed(amount, 2).toStdString();
  body["tip"] = toFixed(tip, 2).toStdString();
  body["terminal_tip"] = terminalTip ? "1" : "0";
  body["payment_mode"] = ebt ? "ebt" : "card";
  if (ebt) body["ebt_type"] = ebtType.toStdString();
  if (!invoice.isEmpty()) body["invoice"] = invoice.toStdString();
  return body;
}

// Takes true, the number 1 or the text "1" as a yes. The text "true", the number 2, null and a
// missing key all count as a no.
bool ValorCloudRepository::_isSuccess(const Json& map) {
  if (!map.is_object() || !map.contains("success")) return false;
  const Json& v = map["success"];
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() == 1.0;
  if (v.is_string()) return v.get<std::string>() == "1";
  return false;
}

ValorCloudRepository::Json ValorCloudRepository::_asMap(const Json& reply) {
  if (reply.is_object()) return reply;
  // Text that decodes to an array or a bare number still ends as the empty object below.
  if (reply.is_string() && !reply.get<std::string>().empty()) {
    const Json decoded = outside_json::tryParse(reply.get<std::string>());
    if (decoded.is_object()) return decoded;
  }
  return Json::object();
}

QCoro::Task<QString> ValorCloudRepository::startSale(double amount, double tip, bool terminalTip, bool ebt,
                                                     QString ebtType, QString invoice) const {
  // The coroutine holds its own share of the provider, which stays alive during the post even if
  // this repository is destroyed.
  const std::shared_ptr<ApiProvider> api = api_;
  QCoro::Task<ApiReply> posting =
      api->post(Enviroment::valorSaleUrl(), saleBody(amount, tip, terminalTip, ebt, ebtType, invoice));
  const ApiReply reply = co_await std::move(posting);
  const Json map = _asMap(reply.data);
  const bool success = _isSuccess(map);
  dd(QStringLiteral("valor startSale: %1 success=%2").arg(reply.statusCode).arg(success ? 1 : 0));
  // All parts are needed together: without an id the sale could be neither followed nor cancelled,
  // so a "yes" lacking one goes on to the failures below.
  if (reply.acceptedByRoute() && success && map.contains("req_txn_id") && !map["req_txn_id"].is_null()) {
    co_return DataUtil::textOf(map["req_txn_id"]);
  }
  QString message;
  if (map.contains("message") && !map["message"].is_null()) message = DataUtil::textOf(map["message"]);
  if (message.isEmpty()) message = QStringLiteral("Could not start the terminal payment.");
  // a refusal is the route's own 4xx or plain "no"; a server error, a "yes" without the sale's
  // id, or any answer from another address or a proxy may come after the sale reached the terminal
  if (reply.isRoutesOwn() && ((reply.statusCode >= 400 && reply.statusCode < 500) || (reply.statusCode == 200 && !success)))
    throw StartRefused(message);
  throw CustomException(message);
}

QCoro::Task<ValorSaleResult> ValorCloudRepository::checkStatus(QString reqTxnId) const {
  // No answer is folded into pending here; use statusAnswer() where the two must be told apart.
  QCoro::Task<std::optional<ValorSaleResult>> asking = statusAnswer(std::move(reqTxnId));
  const std::optional<ValorSaleResult> answer = co_await std::move(asking);
  co_return answer.value_or(ValorSaleResult::pending());
}

QCoro::Task<std::optional<ValorSaleResult>> ValorCloudRepository::statusAnswer(QString reqTxnId) const {
  const std::shared_ptr<ApiProvider> api = api_;
  Json body;
  body["req_txn_id"] = reqTxnId.toStdString();
  QCoro::Task<ApiReply> posting = api->post(Enviroment::valorStatusUrl(), body);
  const ApiReply reply = co_await std::move(posting);
  const Json map = _asMap(reply.data);
  dd(QStringLiteral("valor status: %1 %2").arg(reply.statusCode).arg(stateOf(map)));
  // a page that is not the route's own (a proxy's, another address a redirect led to) is not the
  // terminal's word, whatever it says: no answer yet
  if (reply.statusCode >= 500 || (reply.statusCode == 200 && !reply.isRoutesOwn())) co_return std::nullopt;
  // What is left below 500, a 404 for example, reports the sale as still pending, not as failed.
  if (reply.statusCode != 200) co_return ValorSaleResult::pending();
  co_return ValorSaleResult::fromMap(map);
}

// False means only that the cancel was not confirmed: after a lost reply the sale may have been
// stopped all the same.
QCoro::Task<bool> ValorCloudRepository::cancel(QString reqTxnId) const {
  const std::shared_ptr<ApiProvider> api = api_;
  Json body;
  body["req_txn_id"] = reqTxnId.toStdString();
  try {
    QCoro::Task<ApiReply> posting = api->post(Enviroment::valorCancelUrl(), body);
    const ApiReply reply = co_await std::move(posting);
    const bool confirmed = reply.acceptedByRoute() && _isSuccess(_asMap(reply.data));
    dd(QStringLiteral("valor cancel: %1 success=%2").arg(reply.statusCode).arg(confirmed ? 1 : 0));
    co_return confirmed;
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor cancel failed: ") + QString::fromUtf8(e.what()));
  }
  co_return false;
}
