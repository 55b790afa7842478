/*
 * Lists, voids, refunds and settles the orders an OrderDesk has taken. The desk's orders are not
 * altered: FakeOrderHistory keeps statuses and settlements by server id and lays them over the
 * rows when asked. rows() builds the plain rows with their status, list() adds the settlements to
 * them, and find() searches the plain ones. A settlement therefore starts from the checkout's
 * total and adds the running tips and surcharges itself.
 */
#include "support/fake_back_office/order_history_routes.h"

#include <algorithm>
#include <cmath>

#include "support/fake_back_office/fake_back_office.h"

namespace {
using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// A member of the checkout body under the first of `keys` present.
Json pick(const Json& body, std::initializer_list<const char*> keys, Json fallback) {
  // A member that is null counts as absent, so the next key is tried and then the fallback.
  for (const char* key : keys)
    if (body.is_object() && body.contains(key) && !body[key].is_null()) return body[key];
  return fallback;
}

// The server id under the first of "order_id" and "orderid" that holds one (a number, or a text
// of one: the till sends "orderid" as text, empty when it has none).
std::optional<qint64> idIn(const Json& body) {
  // A key whose value cannot be read does not end the search: with "order_id" empty and "orderid"
  // "5001" the result is 5001.
  for (const char* key : {"order_id", "orderid"}) {
    if (!body.is_object() || !body.contains(key)) continue;
    const Json& v = body[key];
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_string()) {
      bool ok = false;
      const qint64 n = QString::fromStdString(v.get<std::string>()).toLongLong(&ok);
      if (ok) return n;
    }
  }
  return std::nullopt;
}

// A money member: a number or a text of one; none when absent or unreadable.
std::optional<double> moneyIn(const Json& body, const char* key) {
  if (!body.is_object() || !body.contains(key)) return std::nullopt;
  const Json& v = body[key];
  // None is kept apart from zero, so a caller can refuse an unreadable amount yet accept 0. Text
  // may have blanks around it: " 12.50 " reads as 12.5. Infinities and NaN count as unreadable.
  if (v.is_number()) return std::isfinite(v.get<double>()) ? std::optional<double>(v.get<double>()) : std::nullopt;
  if (!v.is_string()) return std::nullopt;
  bool ok = false;
  const double n = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
  return ok && std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

// Rounds to whole cents after each sum, so that binary fractions do not pile up: 0.1 + 0.2 becomes
// 0.3 again.
double toCents(double x) { return std::round(x * 100) / 100; }
}  // namespace

// Builds the rows afresh on each call, the desk's orders in the order they were stored and then
// the added ones.
Json FakeOrderHistory::rows(const OrderDesk& desk) {
  Json orders = Json::array();
  for (const QString& client : desk.clientIdsInOrder()) {
    const OrderDesk::Order* o = desk.find(client);
    if (!o) continue;
    // The time is noted once and reused, so an order without a date of its own keeps the same
    // "order_date" in later listings. A lookup through find() sets it as well.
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
    // the tip, its payee and what each tender took, as the checkout carried them
    row["staff_tip"] = pick(b, {"staff_tip"}, 0);
    // what a cash price took off a sale
    if (b.is_object() && b.contains("cash_discount")) row["cash_discount"] = b["cash_discount"];
    for (const char* key : {"tip_staff_id", "tip_staff_name"})
      if (b.is_object() && b.contains(key)) row[key] = b[key];
    if (b.is_object() && b.contains("tenders") && b["tenders"].is_array()) {
      Json tenders = Json::array();
      // Tenders without a payment type or a readable amount are left out, and the member is added
      // only when at least one remains.
      for (const Json& t : b["tenders"]) {
        const std::optional<double> amount = moneyIn(t, "amount");
        if (!t.is_object() || !t.contains("payment_type") || !amount) continue;
        tenders.push_back({{"payment_type", t["payment_type"]}, {"amount", toCents(*amount)}});
      }
      if (!tenders.empty()) row["tenders"] = tenders;
    }
    orders.push_back(row);
  }
  // Works on a copy, so the added rows stay as the test gave them. Their own "pos_status" stands
  // until a void or refund has been recorded for that id.
  for (Json row : extra) {
    if (row.contains("orderid") && row["orderid"].is_number_integer()) {
      const qint64 id = row["orderid"].get<qint64>();
      if (statusById.contains(id)) row["pos_status"] = statusOf(id).toStdString();
    }
    orders.push_back(row);
  }
  return orders;
}

Json FakeOrderHistory::list(const OrderDesk& desk) {
  Json orders = rows(desk);
  for (Json& row : orders) {
    if (!row.contains("orderid") || !row["orderid"].is_number_integer()) continue;
    // Rows without an integer id, or with no settlement record, stay as rows() made them.
    const auto it = settledById.constFind(row["orderid"].get<qint64>());
    if (it == settledById.constEnd()) continue;
    // listed with what was taken: a cart that grew after the server had it is paid at the new sum
    const Settled& s = *it;
    // The row's total is still the checkout's here, so tips and surcharges are counted once. A
    // 20.00 order with a 3.00 tip is due 23.00; if 25.00 was taken and it is paid in full, it is
    // listed at 25.00.
    const double due = toCents(moneyIn(row, "total").value_or(0) + s.tips + s.surcharges);
    if (s.paidInFull) {
      row["payment_type"] = s.paymentType.toStdString();
      row["total"] = std::max(due, toCents(s.paid));
    } else {
      row["total"] = due;
    }
    row["paid"] = toCents(s.paid);
    row["pay_status"] = s.paidInFull ? "paid" : "open";
    // Adds the tips of the settlements to the one the checkout carried.
    row["staff_tip"] = toCents(moneyIn(row, "staff_tip").value_or(0) + s.tips);
    if (!s.tipMethod.isEmpty()) row["tip_method"] = s.tipMethod.toStdString();
    if (s.surcharges != 0) row["card_differential"] = toCents(s.surcharges);
    if (s.cashDiscount != 0) row["cash_discount"] = toCents(s.cashDiscount);
    // what each settlement took, by tender: an open check's too, paid in part
    if (!s.tenders.empty()) row["tenders"] = s.tenders;
    // These come from the latest settlement only, while the tenders above gather those of all
    // settlements.
    for (const char* key : {"transaction_id", "tran_no"})
      if (s.last.contains(key)) row[key] = s.last[key];
  }
  // Newest first. The dates are compared as text, which follows time as long as they share one ISO
  // form. Rows of the same time keep their earlier sequence.
  std::stable_sort(orders.begin(), orders.end(), [](const Json& a, const Json& b) {
    return a.value("order_date", "") > b.value("order_date", "");
  });
  return orders;
}

// Returns a copy of the row, so changing it has no effect on the history.
std::optional<Json> FakeOrderHistory::find(const OrderDesk& desk, const Json& body) {
  const std::optional<qint64> byId = idIn(body);
  const std::string client = body.is_object() && body.contains("client_order_id") && body["client_order_id"].is_string()
                                 ? body["client_order_id"].get<std::string>()
                                 : std::string();
  for (const Json& row : rows(desk)) {
    if (!row.contains("orderid") || !row["orderid"].is_number_integer()) continue;
    // A readable id decides alone: if it matches no row, the client order id is not tried. An
    // empty client id matches nothing.
    if (byId ? row["orderid"].get<qint64>() == *byId : !client.empty() && row.value("client_order_id", "") == client)
      return row;
  }
  return std::nullopt;
}

// The desk is taken by value, but the copy shares its state with the caller's, so orders posted
// later are listed too.
std::shared_ptr<FakeOrderHistory> installOrderHistoryRoutes(FakeBackOffice& server, OrderDesk desk) {
  auto history = std::make_shared<FakeOrderHistory>();
  server.route(QStringLiteral("orders"), [history, desk](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    int limit = 200;
    if (body.is_object() && body.contains("limit") && body["limit"].is_number_integer()) limit = body["limit"].get<int>();
    Json orders = history->list(desk);
    // Cut after sorting, so the oldest orders are the ones dropped.
    if (int(orders.size()) > limit) orders.erase(orders.begin() + limit, orders.end());
    return Reply::json({{"success", 1}, {"orders", orders}});
  });

  // Finds the order a void or refund names; the desk's orders first, then the added ones.
  const auto change = [history, desk](const FakeBackOffice::Request& req, const QString& status) {
    const std::optional<Json> row = history->find(desk, req.json());
    if (!row) return Reply::json({{"success", 0}, {"message", "Order not found"}}, 404);
    const qint64 found = (*row)["orderid"].get<qint64>();
    const QString current = history->statusOf(found);
    // Only an active order can change. Voiding an order twice, or refunding a voided one, gets 422
    // and leaves the first status in place.
    if (current != QStringLiteral("active")) {
      return Reply::json({{"success", 0}, {"message", ("Order is already " + current).toStdString()}}, 422);
    }
    history->statusById.insert(found, status);
    return Reply::json({{"success", 1}, {"message", ("Order " + status).toStdString()}});
  };
  // Each handler holds its own copy of `change`, and with it the shared history and desk, so both
  // outlive this function.
  server.route(QStringLiteral("order/void"),
               [change](const FakeBackOffice::Request& req) { return change(req, QStringLiteral("voided")); });
  server.route(QStringLiteral("order/refund"),
               [change](const FakeBackOffice::Request& req) { return change(req, QStringLiteral("refunded")); });
  return history;
}

void installOrderSettleRoute(FakeBackOffice& server, OrderDesk desk, std::shared_ptr<FakeOrderHistory> history) {
  server.route(QStringLiteral("order/settle"), orderSettleHandler(std::move(desk), std::move(history)));
}

// Checks a settlement first and adds it to the order's sums last, so a refused one leaves the
// amounts as they were. An order may be paid in several settlements, until what was paid and the
// cash discount cover what is due.
FakeBackOffice::Handler orderSettleHandler(OrderDesk desk, std::shared_ptr<FakeOrderHistory> history) {
  return [history, desk](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    const auto refused = [](const char* message, int status = 422) {
      return Reply::json({{"success", 0}, {"message", message}}, status);
    };
    if (!body.is_object()) return refused("Invalid settlement");
    const std::string paymentType = body.contains("payment_type") && body["payment_type"].is_string()
                                        ? body["payment_type"].get<std::string>()
                                        : std::string();
    if (paymentType.empty()) return refused("The payment type is required.");
    const std::optional<Json> row = history->find(desk, body);
    if (!row) return refused("Order not found", 404);
    const qint64 id = (*row)["orderid"].get<qint64>();
    // the till's key: a settlement sent again after its answer was lost is applied once
    const QString key = body.contains("client_settlement_id") && body["client_settlement_id"].is_string()
                            ? QString::fromStdString(body["client_settlement_id"].get<std::string>())
                            : QString();
    // Comes before the status and paid checks, so a repeat gets its first answer even if the order
    // has been paid or voided since. The contains() test keeps the lookup from creating a record.
    if (!key.isEmpty() && history->settledById.contains(id)) {
      const FakeOrderHistory::Settled& before = history->settledById[id];
      if (const auto it = before.answers.constFind(key); it != before.answers.constEnd()) return Reply::json(*it);
    }
    if (const QString status = history->statusOf(id); status != QStringLiteral("active"))
      return Reply::json({{"success", 0}, {"message", ("Order is already " + status).toStdString()}}, 422);
    // Creates an empty record at the first settlement. The reference stays good below because
    // nothing else is inserted into settledById there.
    FakeOrderHistory::Settled& s = history->settledById[id];
    // Covers settlements sent without a key: the whole body must equal the last one taken. Any
    // other body for a paid order is refused.
    if (s.paidInFull) {
      // the settlement that paid it, sent again after its answer was lost, is taken once
      if (body == s.last) return Reply::json({{"success", 1}, {"message", "Order settled"}});
      return refused("Order is already paid");
    }
    const double tip = moneyIn(body, "staff_tip").value_or(0);
    const double surcharge = moneyIn(body, "card_differential").value_or(0);
    const double discount = moneyIn(body, "cash_discount").value_or(0);
    // each tender taken: the settlement's list when it has one, else its payment type
    Json tenders = Json::array();
    double tendered = 0;
    if (body.contains("tenders") && body["tenders"].is_array()) {
      // One bad tender refuses the whole settlement; the list is gathered locally, so the ones
      // before it have not been recorded.
      for (const Json& t : body["tenders"]) {
        const std::optional<double> amount = moneyIn(t, "amount");
        if (!t.is_object() || !t.contains("payment_type") || !t["payment_type"].is_string() || !amount || *amount < 0)
          return refused("A tender needs a payment type and an amount.");
        tenders.push_back({{"payment_type", t["payment_type"]}, {"amount", toCents(*amount)}});
        tendered += *amount;
      }
    }
    // What the order comes to with this settlement included: a total of 20.00, a 3.00 tip and a
    // 0.50 surcharge make 23.50.
    const double due = toCents(moneyIn(*row, "total").value_or(0) + s.tips + tip + s.surcharges + surcharge);
    // None stands both for no amount and for an unreadable one, so contains() tells them apart and
    // only the second is refused. With neither amount nor tenders the rest is taken: 23.50 due and
    // 10.00 already paid give 13.50, never less than zero.
    std::optional<double> amount = moneyIn(body, "amount");
    if (body.contains("amount") && (!amount || *amount < 0)) return refused("The amount must be a number.");
    // without an amount the settlement takes its tenders, or what the order still owes
    if (!amount) amount = tenders.empty() ? std::max(0.0, due - s.paid - s.cashDiscount - discount) : tendered;
    // Has to follow the choice of amount, because the single tender carries it.
    if (tenders.empty()) tenders.push_back({{"payment_type", paymentType}, {"amount", toCents(*amount)}});

    s.paid = toCents(s.paid + *amount);
    s.tips = toCents(s.tips + tip);
    s.surcharges = toCents(s.surcharges + surcharge);
    s.cashDiscount = toCents(s.cashDiscount + discount);
    s.paymentType = QString::fromStdString(paymentType);
    // A later payment without a tip does not wipe the method of an earlier one.
    if (tip > 0 || s.tipMethod.isEmpty())
      s.tipMethod = QString::fromStdString(body.contains("tip_method") && body["tip_method"].is_string() ? body["tip_method"].get<std::string>() : "");
    for (const Json& t : tenders) s.tenders.push_back(t);
    // Kept for the comparison with a repeated body above and for the transaction members in
    // list().
    s.last = body;
    ++s.count;
    // A cash discount counts towards the sum: 19.00 paid and 1.00 off settle 20.00. The half cent
    // allows for binary rounding, so an order is not left open by a tiny fraction.
    s.paidInFull = toCents(s.paid + s.cashDiscount) >= due - 0.005;
    const Json answer = {{"success", 1}, {"message", s.paidInFull ? "Order settled" : "Payment recorded"}};
    // Only a settlement that was taken is kept under its key; after a refusal the same key can be
    // sent again and is judged anew.
    if (!key.isEmpty()) s.answers.insert(key, answer);
    return Reply::json(answer);
  };
}
