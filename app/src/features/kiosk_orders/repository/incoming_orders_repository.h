#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "features/kiosk_orders/models/incoming_order.h"
#include "services/api_provider.h"

// What one poll of "orders/incoming" brings.
struct IncomingOrdersResult {
  std::vector<IncomingOrder> orders;
  qint64 maxOrderId = 0;
  bool hasMore = false;
  bool alertsEnabled = true;
  double phonePrepayThreshold = 100.0;
};

// The server's answer to a status change: whether it took it, and what it said.
struct StatusChange {
  bool ok = false;
  QString message;  // the reply's "message"; "" when it gave none
};

// The three server calls about incoming orders: the open list, a status change and acknowledgement.
// An unreachable server raises "No Internet connection." out of each call.
class IncomingOrdersRepository {
 public:
  // A reply other than 200, or one that cannot be read, fails: a broken reply never reads as
  // "no open orders".
  QCoro::Task<IncomingOrdersResult> fetch(QString deviceName, QString deviceUuid);
  // Taken only when the server answers "type" 1.
  QCoro::Task<StatusChange> updateStatus(qint64 orderId, QString status, std::optional<QString> causeOfRejection = std::nullopt);
  // How many orders the server marked.
  QCoro::Task<qint64> acknowledge(QList<qint64> orderIds, QString device);

  // A reply's body as an object: an object as is, a non-empty text parsed (it must hold an
  // object), anything else an empty object.
  static nlohmann::ordered_json replyObject(const ApiReply& reply);
  // The orders and settings of a poll's reply; throws CustomException where it cannot be read.
  static IncomingOrdersResult readResult(const ApiReply& reply);

 private:
  ApiProvider api_;
};
