/*
 * Asks the server about incoming orders: each call builds a JSON body, posts it through `api_` and
 * turns the reply into a plain result. Bodies are read with replyObject; fetch goes on to
 * readResult and lets read errors out as exceptions, while updateStatus and acknowledge turn an
 * unreadable body into a plain negative answer. No call sends anything when its URL is empty.
 * Nothing learned from one call is kept here for the next.
 */
#include "features/kiosk_orders/repository/incoming_orders_repository.h"

#include "enviroment/enviroment.h"
#include "services/custom_exception.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

Json IncomingOrdersRepository::replyObject(const ApiReply& reply) {
  if (reply.data.is_object()) return reply.data;
  if (reply.data.is_string()) {
    const std::string text = reply.data.get<std::string>();
    if (text.empty()) return Json::object();
    Json parsed;
    try {
      parsed = outside_json::parseOrDiscarded(text);
    } catch (const outside_json::Refused& e) {
      // too deep or too large: the log says which
      throw CustomException(QStringLiteral("The server's reply was refused: ") + QString::fromUtf8(e.what()));
    }
    if (parsed.is_discarded()) throw CustomException(QStringLiteral("The server's reply is not JSON"));
    if (!parsed.is_object()) throw CustomException(QStringLiteral("The server's reply is not a JSON object"));
    return parsed;
  }
  return Json::object();
}

// One element that is not an object fails the whole list instead of being left out, so a caller
// cannot mistake a partial list for the full one. A missing or null "orders" leaves the list
// empty.
IncomingOrdersResult IncomingOrdersRepository::readResult(const ApiReply& reply) {
  IncomingOrdersResult result;
  const Json map = replyObject(reply);
  const auto orders = map.find("orders");
  if (orders != map.end() && !orders->is_null()) {
    if (!orders->is_array()) throw CustomException(QStringLiteral("\"orders\" is not a list"));
    for (const Json& element : *orders) {
      if (!element.is_object()) throw CustomException(QStringLiteral("an order is not an object"));
      result.orders.push_back(IncomingOrder::fromJson(element));
    }
  }
  if (const auto it = map.find("max_order_id"); it != map.end()) result.maxOrderId = IncomingJson::toInt(*it).value_or(0);
  // Only a JSON true counts, here and for the alerts below: 1, "true" and null read as false. A
  // missing key keeps the default, so alerts stay on when the server does not mention them.
  if (const auto it = map.find("has_more"); it != map.end()) result.hasMore = it->is_boolean() && it->get<bool>();
  if (const auto it = map.find("notifications_enabled"); it != map.end())
    result.alertsEnabled = it->is_boolean() && it->get<bool>();
  if (const auto it = map.find("settings"); it != map.end() && !it->is_null()) {
    if (!it->is_object()) throw CustomException(QStringLiteral("\"settings\" is not an object"));
    // A threshold that cannot be read as a number falls back to 100, the same as a missing one.
    if (const auto t = it->find("phone_prepay_threshold"); t != it->end())
      result.phonePrepayThreshold = IncomingJson::toReal(*t).value_or(100.0);
  }
  return result;
}

QCoro::Task<IncomingOrdersResult> IncomingOrdersRepository::fetch(QString deviceName, QString deviceUuid) {
  IncomingOrdersResult result;
  const QString url = Enviroment::ordersIncomingUrl();
  if (url.isEmpty()) co_return result;
  Json body = Json::object();
  // Each poll starts from 0, so nothing of an earlier result, its maxOrderId included, shapes the
  // next request.
  body["since_order_id"] = 0;
  body["source"] = "all";
  body["limit"] = 50;
  if (!deviceUuid.isEmpty()) body["device_uuid"] = deviceUuid.toStdString();
  if (!deviceName.isEmpty()) body["device_name"] = deviceName.toStdString();
  body["platform"] = "windows";
  QCoro::Task<ApiReply> posting = api_.post(url, body);
  const ApiReply reply = co_await std::move(posting);
  if (reply.statusCode != 200)
    throw CustomException(QStringLiteral("Incoming orders answered HTTP ") + QString::number(reply.statusCode));
  co_return readResult(reply);
}

QCoro::Task<StatusChange> IncomingOrdersRepository::updateStatus(qint64 orderId, QString status,
                                                                 std::optional<QString> causeOfRejection) {
  const QString url = Enviroment::orderStatusChangeUrl();
  if (url.isEmpty()) co_return StatusChange{};
  Json body = Json::object();
  body["order_id"] = orderId;
  body["status"] = status.toStdString();
  if (causeOfRejection && !causeOfRejection->isEmpty()) body["cause_of_rejection"] = causeOfRejection->toStdString();
  // The post stands outside the try, so its exceptions reach the caller; only an unreadable body
  // becomes a refusal with no message.
  QCoro::Task<ApiReply> posting = api_.post(url, body);
  const ApiReply reply = co_await std::move(posting);
  Json map;
  try {
    map = replyObject(reply);
  } catch (const CustomException&) {
    co_return StatusChange{};
  }
  StatusChange change;
  if (const auto message = map.find("message"); message != map.end() && message->is_string())
    change.message = QString::fromStdString(message->get<std::string>()).trimmed();
  const auto type = map.find("type");
  // Both 1 and "1" give the text "1" and count as taken; 1.0 gives "1.0" and does not. The HTTP
  // status must be a success as well.
  change.ok = reply.isSuccess() && type != map.end() && IncomingJson::toText(*type) == QLatin1String("1");
  co_return change;
}

QCoro::Task<qint64> IncomingOrdersRepository::acknowledge(QList<qint64> orderIds, QString device) {
  if (orderIds.isEmpty()) co_return 0;
  const QString url = Enviroment::orderAcknowledgeUrl();
  if (url.isEmpty()) co_return 0;
  Json ids = Json::array();
  for (qint64 id : orderIds) ids.push_back(id);
  Json body = Json::object();
  body["order_ids"] = ids;
  if (!device.isEmpty()) body["device"] = device.toStdString();
  QCoro::Task<ApiReply> posting = api_.post(url, body);
  const ApiReply reply = co_await std::move(posting);
  Json map;
  try {
    map = replyObject(reply);
  } catch (const CustomException&) {
    co_return 0;
  }
  // The result rests on the body alone; without a readable "acknowledged" it is 0.
  const auto count = map.find("acknowledged");
  co_return count == map.end() ? 0 : IncomingJson::toInt(*count).value_or(0);
}
