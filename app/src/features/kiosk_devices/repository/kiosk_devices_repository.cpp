/*
 * Posts JSON to the three kiosk endpoints and turns each reply into a model or a failure. With an
 * empty URL no request is sent: the list is then empty, a pair code raises, and a revoke reports
 * the failure in its result. Pairing and unpairing judge the reply by its "type" and take the text
 * for the user from its "message".
 */
#include "features/kiosk_devices/repository/kiosk_devices_repository.h"

#include "enviroment/enviroment.h"
#include "features/kiosk_orders/models/incoming_order.h"
#include "features/kiosk_orders/repository/incoming_orders_repository.h"
#include "services/custom_exception.h"

using Json = nlohmann::ordered_json;

namespace {
// The type is compared as text, so the string "1" passes; a reply without a type counts as
// refused.
bool kioskReplyTaken(const Json& map) {
  const auto type = map.find("type");
  return type != map.end() && IncomingJson::toText(*type) == QLatin1String("1");
}

QString kioskReplyMessage(const Json& map) {
  const auto it = map.find("message");
  return it == map.end() ? QString() : IncomingJson::toText(*it);
}
}  // namespace

QCoro::Task<std::vector<KioskDeviceModel>> KioskDevicesRepository::fetchKiosks() {
  std::vector<KioskDeviceModel> kiosks;
  const QString url = Enviroment::kiosksUrl();
  if (url.isEmpty()) co_return kiosks;
  QCoro::Task<ApiReply> posting = api_.post(url, Json::object());
  const ApiReply reply = co_await std::move(posting);
  const Json map = IncomingOrdersRepository::replyObject(reply);
  const auto list = map.find("kiosks");
  // A reply with no list means no kiosks, but a list of the wrong kind or one bad element raises,
  // so the caller gets the whole list or none of it.
  if (list == map.end() || list->is_null()) co_return kiosks;
  if (!list->is_array()) throw CustomException(QStringLiteral("\"kiosks\" is not a list"));
  for (const Json& element : *list) {
    if (!element.is_object()) throw CustomException(QStringLiteral("a kiosk is not an object"));
    kiosks.push_back(KioskDeviceModel::fromMap(element));
  }
  co_return kiosks;
}

QCoro::Task<KioskPairCode> KioskDevicesRepository::requestPairCode(std::optional<qint64> kioskId, QString name) {
  const QString url = Enviroment::kioskPairCodeUrl();
  if (url.isEmpty()) throw CustomException(kNoPairCode);
  Json body = Json::object();
  if (kioskId) body["kiosk_id"] = *kioskId;
  // A name of blanks only is left out of the body, just as an absent id is.
  if (const QString trimmed = name.trimmed(); !trimmed.isEmpty()) body["name"] = trimmed.toStdString();
  QCoro::Task<ApiReply> posting = api_.post(url, body);
  const ApiReply reply = co_await std::move(posting);
  const Json map = IncomingOrdersRepository::replyObject(reply);
  if (kioskReplyTaken(map)) co_return KioskPairCode::fromMap(map);
  const QString message = kioskReplyMessage(map);
  throw CustomException(message.isEmpty() ? kNoPairCode : message);
}

QCoro::Task<KioskRevokeResult> KioskDevicesRepository::revoke(qint64 kioskId) {
  KioskRevokeResult result;
  // The URL check, the request and the reading all sit inside the try, so a failure in any of them
  // reaches the caller as a message with `ok` false.
  try {
    const QString url = Enviroment::kioskRevokeUrl();
    if (url.isEmpty()) throw CustomException(QStringLiteral("Request failed"));
    Json body = Json::object();
    body["kiosk_id"] = kioskId;
    QCoro::Task<ApiReply> posting = api_.post(url, body);
    const ApiReply reply = co_await std::move(posting);
    const Json map = IncomingOrdersRepository::replyObject(reply);
    result.ok = kioskReplyTaken(map);
    result.message = kioskReplyMessage(map);
    // An empty message is replaced by one that fits the outcome, so the caller has something to
    // show.
    if (result.message.isEmpty())
      result.message = result.ok ? QStringLiteral("Kiosk unpaired.") : QStringLiteral("Request failed");
  } catch (const std::exception& e) {
    result = KioskRevokeResult{QStringLiteral("Exception: ") + messageOf(e), false};
  }
  co_return result;
}
