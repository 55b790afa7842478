/*
 * Serves the incoming-order endpoints from one in-memory book and renders the ticket and receipt
 * documents that go with them. installIncomingOrderRoutes creates the book, and its handlers share
 * ownership of it, so whatever a test changes in the returned object shows in the next request.
 * Status changes and acknowledgements edit the listed orders in place, while printing works from
 * the order id alone. The channel authorisation signs with the same function that FakePusherServer
 * uses to check a subscription.
 */
#include "support/fake_back_office/incoming_order_routes.h"

#include <QDateTime>

#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/fake_pusher_server.h"

using Json = nlohmann::ordered_json;

// An empty number becomes "K-" plus the id, so order 12 gets "K-12". Only the source "kiosk"
// carries a device id; any other has null. The order starts out unacknowledged, which the status
// and acknowledge routes rely on to stamp it once.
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
  // The length is given because the last byte is zero; a constructor that reads up to the
  // terminator would drop it.
  bytes += QByteArray("\x1dV\x00", 3);
  return bytes;
}

QByteArray FakeIncomingOrders::receiptPdf(qint64 orderId) {
  // Takes one byte of the colour and scales it to the 0 to 1 range that PDF expects. For 0xD81B60
  // the parts are 216/255 = 0.8471, 27/255 = 0.1059 and 96/255 = 0.3765.
  const auto part = [](unsigned shift) { return QByteArray::number(((kReceiptBand >> shift) & 0xFF) / 255.0, 'f', 4); };
  QByteArray content;
  // PDF measures y from the bottom edge, so a box 60 high starting at 300 ends at 360, the top of
  // the page declared below.
  content += part(16) + ' ' + part(8) + ' ' + part(0) + " rg\n0 300 216 60 re f\n";
  content += "0 0 0 rg\nBT /F1 14 Tf 16 272 Td (RECEIPT #" + QByteArray::number(orderId) + ") Tj ET\n";
  content += "BT /F1 11 Tf 16 248 Td (1 x Classic Burger    $12.50) Tj ET\n";
  content += "BT /F1 11 Tf 16 230 Td (1 x Lemonade           $6.00) Tj ET\n";
  content += "0.6 0.6 0.6 rg\n16 214 184 1 re f\n";
  content += "0 0 0 rg\nBT /F1 12 Tf 16 194 Td (TOTAL    $18.50) Tj ET\n";
  // Position decides the object number: entry 0 is object 1. References such as "4 0 R" depend on
  // this order, so moving an entry means renumbering them.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 216 360] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  QByteArray pdf("%PDF-1.4\n");
  QList<qsizetype> offsets;
  for (int i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number. The
    // first one is 9, the length of the header line.
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  // The count includes entry 0, the head of the free list, so five objects give 6.
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, hence the ten padded digits and the space before the
  // newline: offset 9 is written as 0000000009.
  for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

namespace {

// Returns a pointer into the array, valid only until the array is reassigned or grows. The first
// match wins, and an order without an id counts as 0.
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
    // Stays 0 when no order is listed.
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
    // Open orders stay listed until they are delivered or rejected.
    if (status != "Delivered" && status != "Rejected") {
      (*order)["status"] = status;
      if ((*order)["acknowledged_at"].is_null()) (*order)["acknowledged_at"] = nowIso();
    } else {
      // Rebuilding the list leaves the order pointer found above dangling, so it must not be used
      // after the assignment.
      Json kept = Json::array();
      for (const Json& o : book->orders)
        if (o.value("orderid", qint64(0)) != id) kept.push_back(o);
      book->orders = kept;
    }
    return FakeBackOffice::Reply::json({{"type", 1}, {"message", "Status updated"}});
  });
  server.route(QStringLiteral("order/acknowledge"), [book](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    // Counts only orders that were not acknowledged before: for the ids [5, 5] the second finds a
    // timestamp and the answer is 1. Unknown ids and values that are not integers are passed over.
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
    // The id is read as text; an empty or non-numeric one converts to 0 and gets the 404. That
    // return also covers a body that is no object, so the lookups below can count on one. The book
    // is not consulted, so any positive id prints.
    const qint64 id = body.is_object() ? QString::fromStdString(body.value("order_id", "")).toLongLong() : 0;
    if (id <= 0) return FakeBackOffice::Reply::json({{"message", "Order not found"}}, 404);
    const bool kitchen = body.value("kitchen", "") == "1";
    FakeBackOffice::Reply reply;
    if (body.value("format", "") == "roll76") {
      // The kitchen flag has no effect on this format.
      reply.body = FakeIncomingOrders::receiptPdf(id);
      reply.contentType = "application/pdf";
    } else {
      reply.body = FakeIncomingOrders::ticketBytes(id, kitchen);
      reply.contentType = "application/octet-stream";
    }
    return reply;
  });
  server.route(QStringLiteral("/broadcasting/auth"), [book](const FakeBackOffice::Request& req) {
    // The token is checked before the body is read, so a wrong one gets 403 even when fields are
    // missing too.
    if (req.header("Authorization") != "Bearer " + book->token.toUtf8())
      return FakeBackOffice::Reply::json({{"message", "Unauthenticated."}}, 403);
    const Json body = req.json();
    if (!body.is_object() || !body.contains("socket_id") || !body.contains("channel_name"))
      return FakeBackOffice::Reply::json({{"message", "socket_id and channel_name are required"}}, 422);
    const QString channel = QString::fromStdString(body.value("channel_name", ""));
    if (!channel.startsWith(QLatin1String("private-restaurant.")))
      return FakeBackOffice::Reply::json({{"message", "Forbidden channel"}}, 403);
    // The key and secret here must equal those given to the FakePusherServer, or it refuses the
    // subscription. The defaults of both agree.
    const QString sig = FakePusherServer::signature(book->appKey, book->appSecret,
                                                    QString::fromStdString(body.value("socket_id", "")), channel);
    return FakeBackOffice::Reply::json({{"auth", sig.toStdString()}});
  });
  return book;
}
