#pragma once
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

class FakeBackOffice;

// The server's open kiosk, online and phone orders, and what the till did to them.
struct FakeIncomingOrders {
  using Json = nlohmann::ordered_json;
  Json orders = Json::array();  // as "orders/incoming" lists them
  bool notificationsEnabled = true;
  double phonePrepayThreshold = 100.0;
  bool refuseStatusChanges = false;  // "status_change" answers "type" 0
  // The real-time broadcaster's key and secret, and the bearer token "/broadcasting/auth" accepts.
  QString appKey = QStringLiteral("qm-app-key");
  QString appSecret = QStringLiteral("qm-app-secret");
  QString token = QStringLiteral("demo-token");

  // A listed order as the server sends it.
  static Json order(qint64 id, const QString& source, const QString& number = QString());
  void add(const Json& order) { orders.push_back(order); }
  // The ESC/POS bytes "printOrder" renders for an order.
  static QByteArray ticketBytes(qint64 orderId, bool kitchen);
  // The one-page "roll76" PDF receipt "printOrder" renders: a band of kReceiptBand across its top
  // (the upper sixth of the page), then the order's lines.
  static QByteArray receiptPdf(qint64 orderId);
  static constexpr unsigned kReceiptBand = 0xD81B60;
};

// "orders/incoming", "status_change", "order/acknowledge", "printOrder" and the channel
// authorisation "/broadcasting/auth", over one shared order book.
std::shared_ptr<FakeIncomingOrders> installIncomingOrderRoutes(FakeBackOffice& server);
