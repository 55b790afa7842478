#pragma once
#include <QDateTime>
#include <QHash>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_back_office/order_desk.h"

class FakeBackOffice;

// The server's order history over the orders the checkout desk took, plus orders the test or the
// simulator adds (taken at another till). "orders" lists the newest first, at most "limit";
// "order/void" and "order/refund" change an active order by "order_id" or "client_order_id".
struct FakeOrderHistory {
  // What the settlements of one order took ("order/settle"): the order is listed with them.
  struct Settled {
    double paid = 0;          // what the settlements took, tips and surcharges included
    double tips = 0;          // their "staff_tip"
    double surcharges = 0;    // their "card_differential"
    double cashDiscount = 0;  // their "cash_discount"
    QString paymentType;      // the last one's
    QString tipMethod;        // the last one's that carried a tip
    nlohmann::ordered_json tenders = nlohmann::ordered_json::array();  // each tender taken, in order
    nlohmann::ordered_json last;  // the last settlement as received
    QHash<QString, nlohmann::ordered_json> answers;  // by "client_settlement_id": the answer it got
    int count = 0;
    bool paidInFull = false;  // the settlements cover the order, its tips and surcharges
  };

  nlohmann::ordered_json extra = nlohmann::ordered_json::array();  // server orders as listed
  QHash<qint64, QString> statusById;                               // "voided" / "refunded"
  QHash<qint64, Settled> settledById;
  QHash<QString, QDateTime> firstListed;                           // desk orders without a date
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  // The orders as "orders" lists them, newest first.
  nlohmann::ordered_json list(const OrderDesk& desk);
  // The status the server holds for `serverId` ("active" when it has none).
  QString statusOf(qint64 serverId) const { return statusById.value(serverId, QStringLiteral("active")); }
  // The order a request names: by "order_id" or "orderid" when given, else by "client_order_id";
  // desk orders first, then the added ones. Its row as first listed, before any settlement.
  std::optional<nlohmann::ordered_json> find(const OrderDesk& desk, const nlohmann::ordered_json& body);

 private:
  nlohmann::ordered_json rows(const OrderDesk& desk);
};

std::shared_ptr<FakeOrderHistory> installOrderHistoryRoutes(FakeBackOffice& server, OrderDesk desk);

// "order/settle" as the server takes a settlement of an open check from the till: it finds the
// order by "orderid", else "client_order_id" (404 when it has none), and records the payment
// type, what was taken ("amount" when given, else the sum of "tenders", else the rest due), the
// tip ("staff_tip", "tip_method") and the surcharge ("card_differential"); the order is paid once
// its settlements cover it. A settlement is applied once per "client_settlement_id": the same key
// again is answered as the first time, whatever the order's state since. A settlement for a
// voided, refunded or paid order is refused (422), but the one that paid it, sent again without a
// key, is answered as the first time.
void installOrderSettleRoute(FakeBackOffice& server, OrderDesk desk, std::shared_ptr<FakeOrderHistory> history);
// That route's handler, for a route of a test's own that hands settlements on to the history.
FakeBackOffice::Handler orderSettleHandler(OrderDesk desk, std::shared_ptr<FakeOrderHistory> history);
