#pragma once
#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/fake_back_office/order_desk.h"

class FakeBackOffice;

// The server's order history over the orders the checkout desk took, plus orders the test or the
// simulator adds (taken at another till). "orders" lists the newest first, at most "limit";
// "order/void" and "order/refund" change an active order by "order_id" or "client_order_id".
struct FakeOrderHistory {
  nlohmann::ordered_json extra = nlohmann::ordered_json::array();  // server orders as listed
  QHash<qint64, QString> statusById;                               // "voided" / "refunded"
  QHash<QString, QDateTime> firstListed;                           // desk orders without a date
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  // The orders as "orders" lists them, newest first.
  nlohmann::ordered_json list(const OrderDesk& desk);
  // The status the server holds for `serverId` ("active" when it has none).
  QString statusOf(qint64 serverId) const { return statusById.value(serverId, QStringLiteral("active")); }
};

std::shared_ptr<FakeOrderHistory> installOrderHistoryRoutes(FakeBackOffice& server, OrderDesk desk);
