#include "support/fake_back_office/incoming_order_routes.h"

#include <QDateTime>

#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/fake_pusher_server.h"

using Json = nlohmann::ordered_json;

Json FakeIncomingOrders::order(qint64 id, const QString& source, const QString& number) {
  return Json{{"orderid", id},
              {"ordergenerateid", (number.isEmpty() ? QStringLiteral("K-%1").arg(id) : number).toStdString()},
              {"order_source", source.toStdString()},
              {"total", 18.5},
              {"item_count", 2},
              {"kiosk_device_id", source == QLatin1String("kiosk") ? Json(3) : Json(nullptr)},
              {"staff_tip", 0},
              {"order_type", "To Go"},
              {"table_no", nullptr},
              {"customer_name", "Sam Lee"},
              {"customer_nickname", ""},
              {"customer_phone", "555-0101"},
              {"placed_at", "2025-03-07T14:05:09Z"},
              {"status", "Pending"},
              {"acknowledged_at", nullptr}};
}

QByteArray FakeIncomingOrders::ticketBytes(qint64 orderId, bool kitchen) {
  QByteArray bytes("\x1b@", 2);
  bytes += (kitchen ? "KITCHEN TICKET #" : "RECEIPT #") + QByteArray::number(orderId) + "\n";
  bytes += QByteArray("1 x Classic Burger\n1 x Lemonade\n\n\n");
  bytes += QByteArray("\x1dV\x00", 3);
  return bytes;
}

namespace {

Json* findOrder(Json& orders, qint64 id) {
  for (Json& o : orders)
    if (o.value("orderid", qint64(0)) == id) return &o;
  return nullptr;
}

std::string nowIso() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); }

}  // namespace

std::shared_ptr<FakeIncomingOrders> installIncomingOrderRoutes(FakeBackOffice& server) {
  auto book = std::make_shared<FakeIncomingOrders>();
  server.route(QStringLiteral("orders/incoming"), [book](const FakeBackOffice::Request&) {
    qint64 maxId = 0;
    for (const Json& o : book->orders) maxId = std::max(maxId, o.value("orderid", qint64(0)));
    return FakeBackOffice::Reply::json({{"orders", book->orders},
                                        {"max_order_id", maxId},
                                        {"has_more", false},
                                        {"notifications_enabled", book->notificationsEnabled},
                                        {"settings", {{"phone_prepay_threshold", book->phonePrepayThreshold}}}});
  });
  server.route(QStringLiteral("status_change"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    if (book->refuseStatusChanges || !body.is_object())
      return FakeBackOffice::Reply::json({{"type", 0}, {"message", "The order cannot change now"}});
    const qint64 id = body.value("order_id", qint64(0));
    const std::string status = body.value("status", "");
    Json* order = findOrder(book->orders, id);
    if (!order) return FakeBackOffice::Reply::json({{"type", 0}, {"message", "No such order"}});
    if (status == "Pending" || status == "In Preparation") {
      (*order)["status"] = status;
      if ((*order)["acknowledged_at"].is_null()) (*order)["acknowledged_at"] = nowIso();
    } else {
      Json kept = Json::array();
      for (const Json& o : book->orders)
        if (o.value("orderid", qint64(0)) != id) kept.push_back(o);
      book->orders = kept;
    }
    return FakeBackOffice::Reply::json({{"type", 1}, {"message", "Status updated"}});
  });
  server.route(QStringLiteral("order/acknowledge"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    int marked = 0;
    if (body.is_object() && body.contains("order_ids") && body["order_ids"].is_array()) {
      for (const Json& id : body["order_ids"]) {
        if (!id.is_number_integer()) continue;
        Json* order = findOrder(book->orders, id.get<qint64>());
        if (order && (*order)["acknowledged_at"].is_null()) {
          (*order)["acknowledged_at"] = nowIso();
          ++marked;
        }
      }
    }
    return FakeBackOffice::Reply::json({{"acknowledged", marked}});
  });
  server.route(QStringLiteral("printOrder"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const qint64 id = body.is_object() ? QString::fromStdString(body.value("order_id", "")).toLongLong() : 0;
    if (id <= 0) return FakeBackOffice::Reply::json({{"message", "Order not found"}}, 404);
    const bool kitchen = body.value("kitchen", "") == "1";
    FakeBackOffice::Reply reply;
    if (body.value("format", "") == "roll76") {
      reply.body = "%PDF-1.4\n% receipt " + QByteArray::number(id) + "\n%%EOF\n";
      reply.contentType = "application/pdf";
    } else {
      reply.body = FakeIncomingOrders::ticketBytes(id, kitchen);
      reply.contentType = "application/octet-stream";
    }
    return reply;
  });
  server.route(QStringLiteral("/broadcasting/auth"), [book](const FakeBackOffice::Request& req) {
    if (req.header("Authorization") != "Bearer " + book->token.toUtf8())
      return FakeBackOffice::Reply::json({{"message", "Unauthenticated."}}, 403);
    const Json body = req.json();
    if (!body.is_object() || !body.contains("socket_id") || !body.contains("channel_name"))
      return FakeBackOffice::Reply::json({{"message", "socket_id and channel_name are required"}}, 422);
    const QString channel = QString::fromStdString(body.value("channel_name", ""));
    if (!channel.startsWith(QLatin1String("private-restaurant.")))
      return FakeBackOffice::Reply::json({{"message", "Forbidden channel"}}, 403);
    const QString sig = FakePusherServer::signature(book->appKey, book->appSecret,
                                                    QString::fromStdString(body.value("socket_id", "")), channel);
    return FakeBackOffice::Reply::json({{"auth", sig.toStdString()}});
  });
  return book;
}
