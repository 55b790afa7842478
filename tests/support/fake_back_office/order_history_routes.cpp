#include "support/fake_back_office/order_history_routes.h"

#include <algorithm>

#include "support/fake_back_office/fake_back_office.h"

namespace {
using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// A member of the checkout body under the first of `keys` present.
Json pick(const Json& body, std::initializer_list<const char*> keys, Json fallback) {
  for (const char* key : keys)
    if (body.is_object() && body.contains(key) && !body[key].is_null()) return body[key];
  return fallback;
}

std::optional<qint64> idIn(const Json& body) {
  if (!body.is_object() || !body.contains("order_id")) return std::nullopt;
  const Json& v = body["order_id"];
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_string()) {
    bool ok = false;
    const qint64 n = QString::fromStdString(v.get<std::string>()).toLongLong(&ok);
    if (ok) return n;
  }
  return std::nullopt;
}
}  // namespace

Json FakeOrderHistory::list(const OrderDesk& desk) {
  Json orders = Json::array();
  for (const QString& client : desk.clientIdsInOrder()) {
    const OrderDesk::Order* o = desk.find(client);
    if (!o) continue;
    if (!firstListed.contains(client)) firstListed.insert(client, now());
    const Json& b = o->body;
    Json row = Json::object();
    row["orderid"] = o->serverId;
    row["invoice"] = pick(b, {"invoice_no", "invoice"}, "");
    row["client_order_id"] = client.toStdString();
    row["order_date"] = pick(b, {"order_date", "created_at"},
                             firstListed.value(client).toString(Qt::ISODate).toStdString());
    row["total"] = pick(b, {"total"}, 0);
    row["subtotal"] = pick(b, {"subtotal", "sub_total"}, 0);
    row["tax"] = pick(b, {"tax"}, 0);
    row["service_fee"] = pick(b, {"service_fee"}, 0);
    row["payment_type"] = pick(b, {"payment_type"}, "cash");
    row["pos_status"] = statusOf(o->serverId).toStdString();
    orders.push_back(row);
  }
  for (Json row : extra) {
    if (row.contains("orderid") && row["orderid"].is_number_integer()) {
      const qint64 id = row["orderid"].get<qint64>();
      if (statusById.contains(id)) row["pos_status"] = statusOf(id).toStdString();
    }
    orders.push_back(row);
  }
  std::stable_sort(orders.begin(), orders.end(), [](const Json& a, const Json& b) {
    return a.value("order_date", "") > b.value("order_date", "");
  });
  return orders;
}

std::shared_ptr<FakeOrderHistory> installOrderHistoryRoutes(FakeBackOffice& server, OrderDesk desk) {
  auto history = std::make_shared<FakeOrderHistory>();
  server.route(QStringLiteral("orders"), [history, desk](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    int limit = 200;
    if (body.is_object() && body.contains("limit") && body["limit"].is_number_integer()) limit = body["limit"].get<int>();
    Json orders = history->list(desk);
    if (int(orders.size()) > limit) orders.erase(orders.begin() + limit, orders.end());
    return Reply::json({{"success", 1}, {"orders", orders}});
  });

  // Finds the order a void or refund names; the desk's orders first, then the added ones.
  const auto change = [history, desk](const FakeBackOffice::Request& req, const QString& status) {
    const Json body = req.json();
    const std::optional<qint64> byId = idIn(body);
    const QString client = body.is_object() && body.contains("client_order_id") && body["client_order_id"].is_string()
                               ? QString::fromStdString(body["client_order_id"].get<std::string>())
                               : QString();
    std::optional<qint64> found;
    for (const QString& c : desk.clientIdsInOrder()) {
      const OrderDesk::Order* o = desk.find(c);
      if (o && ((byId && o->serverId == *byId) || (!byId && !client.isEmpty() && c == client))) found = o->serverId;
    }
    for (const Json& row : history->extra) {
      if (found || !row.contains("orderid") || !row["orderid"].is_number_integer()) continue;
      const qint64 id = row["orderid"].get<qint64>();
      const bool sameClient = !client.isEmpty() && row.value("client_order_id", "") == client.toStdString();
      if ((byId && id == *byId) || (!byId && sameClient)) found = id;
    }
    if (!found) return Reply::json({{"success", 0}, {"message", "Order not found"}}, 404);
    const QString current = history->statusOf(*found);
    if (current != QStringLiteral("active")) {
      return Reply::json({{"success", 0}, {"message", ("Order is already " + current).toStdString()}}, 422);
    }
    history->statusById.insert(*found, status);
    return Reply::json({{"success", 1}, {"message", ("Order " + status).toStdString()}});
  };
  server.route(QStringLiteral("order/void"),
               [change](const FakeBackOffice::Request& req) { return change(req, QStringLiteral("voided")); });
  server.route(QStringLiteral("order/refund"),
               [change](const FakeBackOffice::Request& req) { return change(req, QStringLiteral("refunded")); });
  return history;
}
