#include "features/order/repository/check_tenders.h"

#include <QUuid>

#include "core/outside_json.h"
#include "core/outside_number.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/total_cart_model.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/open_check_settlements.h"
#include "services/money.h"
#include "tables/order_table.h"
#include "tables/phone_order_table.h"
#include "tables/setting_table.h"

using Json = nlohmann::ordered_json;

namespace CheckTenders {

std::vector<OrderTender> of(const OrderTableData& row) {
  std::vector<OrderTender> tenders = OrderTenders::ofPayload(row.payloadJson);
  if (tenders.empty() && row.paid > 0) tenders.push_back({row.paymentType.value_or(QString()), row.paid});
  return tenders;
}

double sum(const std::vector<OrderTender>& tenders) {
  double total = 0;
  for (const OrderTender& t : tenders) total += t.amount;
  return toPrecision(total, 2);
}

double cartTotal(const OrderTableData& row) {
  const double discount = toPrecision(row.subtotal * row.discountPercent / 100, 2);
  return toPrecision(row.subtotal + row.serviceFee + row.tax - discount, 2);
}

double extrasOf(const OrderTableData& row) { return std::max(0.0, toPrecision(row.total - cartTotal(row), 2)); }

namespace {
// The payload text with the list of tenders written in; the text as it was when it is no object.
std::optional<QString> withTenders(const std::optional<QString>& payloadJson, const std::vector<OrderTender>& tenders) {
  Json payload = outside_json::tryParse(payloadJson.value_or(QString()));
  if (!payload.is_object()) return payloadJson;
  payload[OrderTenders::kKey] = OrderTenders::toJson(tenders);
  return QString::fromStdString(payload.dump());
}
// Whether the server, settling its copy of the check in full, takes what the tenders took: its
// copy comes to the total it was sent with (a phone order held again once the server had it
// keeps its first cart there), plus the settlement's tip and surcharge.
bool serverCopyComesTo(const OrderTableData& check, const Json& settlement, double took) {
  const Json payload = outside_json::tryParse(check.payloadJson.value_or(QString()));
  if (!payload.is_object() || !payload.contains("total")) return true;
  const std::optional<double> sent = outside_number::decimal(payload["total"]);
  if (!sent) return true;
  const auto extra = [&settlement](const char* key) {
    return settlement.contains(key) ? outside_number::decimal(settlement[key]).value_or(0) : 0.0;
  };
  return toPrecision(*sent + extra("staff_tip") + extra("card_differential"), 2) == toPrecision(took, 2);
}
// Whether the server's copy of `check`, held again for a larger cart (`cart`, tips apart), would be
// paid in full by what the check took so far (`taken`, this part included) while it still owes:
// the server closes its copy then and refuses the rest.
bool paysServerCopyEarly(const OrderTableData& check, double cart, double taken) {
  const std::optional<double> copy = serverCopyCart(check);
  return copy && wholeCents(cart) > wholeCents(*copy) && wholeCents(taken) >= wholeCents(*copy);
}
// Whether the server may hold a copy of the check: it was delivered, or its post went out.
bool mayBeThere(const OrderTableData& check) {
  const bool delivered = check.serverOrderId || check.lastSyncAt;
  return delivered || check.mayBeOnServer || check.syncStatus == OrderSync::syncing;
}

// Worker side. The server's copy of `check` leaves it: voided there once its word comes (withdrawn
// when it never reached it), keeping the cart and figures it was held at and nothing taken on it,
// its unsent settlements gone. Its goods are the row that takes its place: should the server
// refuse the void and keep the copy open, nothing is collected on it again.
void withdrawCopy(AppDatabase& db, tables::Session& s, const OrderTableData& check, const QDateTime& now) {
  const OrderTableTable& orders = db.orderTable;
  OrderTableCompanion copy = check.toCompanion();
  copy.id = tables::Value<qint64>::absent();
  copy.orderStatus = QStringLiteral("voided");
  copy.payStatus = OrderPay::withdrawn;
  copy.paid = 0.0;
  Json copyPayload = outside_json::tryParse(check.payloadJson.value_or(QString()));
  if (copyPayload.is_object() && copyPayload.erase(OrderTenders::kKey) > 0)
    copy.payloadJson = std::optional<QString>(QString::fromStdString(copyPayload.dump()));
  copy.updatedAt = now;
  // the settlements kept for what the check took so far: the new row reports those tenders itself
  const QString base = OpenCheckSettlements::prefix + QString::number(check.id);
  const SettingTableTable& st = db.settingTable;
  for (const SettingTableData& row : db.select(st).where(st.name.like(base + QStringLiteral("%"))).get(s)) {
    if (row.name == base || row.name.startsWith(base + QLatin1Char('_'))) db.deleteFrom(st).where(st.id.equals(row.id)).go(s);
  }
  if (!mayBeThere(check)) {
    copy.syncStatus = OrderSync::synced;  // never there: nothing to void
  } else if (check.syncStatus == OrderSync::synced) {
    copy.syncStatus = OrderSync::pending;  // delivered: the outbox owes the server its void
  }
  db.update(orders).where(orders.id.equals(check.id)).write(s, copy);
}

// Worker side. A new row in the place of the withdrawn `check`, as `now` (the check as just written)
// holds it, under an id, invoice number and client order id of its own, to be sent as a checkout
// of its own at `sentTotal` with `sentTip`: `paymentType` names it ("open" for a check still
// owed); `settlement` (a paid sale's) gives the card's keys.
qint64 insertInPlaceOf(AppDatabase& db, tables::Session& s, const OrderTableData& check, const OrderTableData& now,
                       const std::string& paymentType, double sentTotal, double sentTip,
                       const std::vector<OrderTender>& tenders, const Json& settlement, const QDateTime& at) {
  Json payload = outside_json::tryParse(check.payloadJson.value_or(QString()));
  if (!payload.is_object()) payload = Json::object();
  const QString clientOrderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  payload["cart"] = serializedCartLines(readCartText(now.order)).toStdString();
  payload["payment_type"] = paymentType;
  payload["totalAmount"] = now.subtotal;
  payload["sub_total"] = now.subtotal;
  payload["item_total"] = now.subtotal;
  payload["total"] = sentTotal;
  payload["staff_tip"] = sentTip;
  payload["tip_method"] = now.tipMethod.toStdString();
  payload["tax"] = now.tax;
  payload["service_fee"] = now.serviceFee;
  payload["discountPercent"] = now.discountPercent;
  for (const char* key : {"transaction_id", "tran_no", "card_differential", "cash_discount"}) {
    payload.erase(key);
    if (settlement.is_object() && settlement.contains(key)) payload[key] = settlement[key];
  }
  payload.erase(OrderTenders::kKey);
  // an open check keeps its list of what it took, as one held before it was sent does
  if (tenders.size() > 1 || (paymentType == "open" && !tenders.empty())) payload[OrderTenders::kKey] = OrderTenders::toJson(tenders);
  payload["client_order_id"] = clientOrderId.toStdString();

  OrderTableCompanion row = now.toCompanion();
  asNewOrder(db, s, row, clientOrderId);
  row.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
  row.orderStatus = QStringLiteral("active");
  row.createdAt = at;
  row.updatedAt = at;
  return db.into(db.orderTable).insert(s, row);
}

// Worker side. The check `paid` (as just written over `check`) took less than the server's copy
// of it asks, which a settlement cannot lower: the copy leaves the server and the paid sale goes
// as a checkout of its own, with every tender the check took, each recorded once on its new row.
Written asSaleOfItsOwn(AppDatabase& db, tables::Session& s, const OrderTableData& check, const OrderTableData& paid,
                       const std::vector<OrderTender>& tenders, const Json& settlement, const QDateTime& now) {
  withdrawCopy(db, s, check, now);
  const qint64 id = insertInPlaceOf(db, s, check, paid, paid.paymentType.value_or(QString()).toStdString(), paid.total,
                                    paid.tipAmount, tenders, settlement, now);
  const auto sale = db.select(db.orderTable).where(db.orderTable.id.equals(id)).getSingle(s);
  return Written{id, sale.invoiceNo, true, std::nullopt};
}

// Worker side. The check `open` (as just written over `check`, its first part taken) is held for
// less than the server's copy of it asks, which a settlement cannot lower: the copy leaves the
// server, and the check goes as an open check of its own at its cart, its phone order held on it,
// the part settled on it as any part is. Both ends then hold what was taken while it stays open.
Written asOpenCheckOfItsOwn(AppDatabase& db, tables::Session& s, const OrderTableData& check, const OrderTableData& open,
                            const std::vector<OrderTender>& tenders, const Json& part, const QDateTime& now) {
  withdrawCopy(db, s, check, now);
  // it goes out without the tip and surcharge the part took: the part's settlement carries them,
  // and the server adds a settlement's to what the order owes
  const double tip = toPrecision(open.tipAmount - check.tipAmount, 2);
  const double surcharge = part.contains("card_differential") ? outside_number::decimal(part["card_differential"]).value_or(0) : 0.0;
  const qint64 id = insertInPlaceOf(db, s, check, open, "open", toPrecision(open.total - tip - surcharge, 2), check.tipAmount, tenders,
                                    Json(), now);
  const auto row = db.select(db.orderTable).where(db.orderTable.id.equals(id)).getSingle(s);
  const PhoneOrderTableTable& phones = db.phoneOrderTable;
  db.update(phones)
      .where(phones.status.equals(PhoneOrderQueries::heldStatus(check.id)))
      .write(s, PhoneOrderTableCompanion{.status = PhoneOrderQueries::heldStatus(id), .updatedAt = now});
  return Written{id, row.invoiceNo, false, std::nullopt};
}
}  // namespace

void asNewOrder(AppDatabase& db, tables::Session& s, OrderTableCompanion& row, const QString& clientOrderId) {
  row.id = tables::Value<qint64>::absent();
  row.invoiceNo = OrderRecords::drawInvoiceNumber(db, s);
  row.clientOrderId = std::optional<QString>(clientOrderId);
  row.syncStatus = OrderSync::pending;
  row.retryCount = qint64(0);
  row.lastError = std::optional<QString>();
  row.serverOrderId = std::optional<qint64>();
  row.orderNumber = std::optional<QString>();
  row.lastSyncAt = std::optional<QDateTime>();
  row.mayBeOnServer = false;
}

std::optional<double> serverCopyCart(const OrderTableData& check) {
  const Json payload = outside_json::tryParse(check.payloadJson.value_or(QString()));
  if (!payload.is_object() || !payload.contains("total")) return std::nullopt;
  const std::optional<double> sent = outside_number::decimal(payload["total"]);
  if (!sent) return std::nullopt;
  const double tip = payload.contains("staff_tip") ? outside_number::decimal(payload["staff_tip"]).value_or(0) : 0.0;
  return toPrecision(*sent - tip, 2);
}

bool belowServerCopy(const OrderTableData& check, const OrderTableData& sent) {
  const std::optional<double> copy = serverCopyCart(sent);
  // what the check is paid at for its cart: its total less its tips (a surcharge only adds)
  return copy && wholeCents(*copy) > wholeCents(toPrecision(check.total - check.tipAmount, 2));
}

bool belowServerCopy(const OrderTableData& check) { return belowServerCopy(check, check); }

Written record(AppDatabase& db, tables::Session& s, const OrderTableData& check, OrderTableCompanion change,
               const std::vector<OrderTender>& taken, const Json& settlement, const QDateTime& now, double discount) {
  std::vector<OrderTender> tenders = of(check);
  double took = 0;
  for (const OrderTender& t : taken) {
    if (!(t.amount > 0)) continue;
    tenders.push_back({t.paymentType, toPrecision(t.amount, 2)});
    took += t.amount;
  }
  const double total = change.total.present() ? change.total.value() : check.total;
  const double paid = sum(tenders);
  const bool covered = CheckDue::covers(toPrecision(paid + discount, 2), total);
  change.paid = paid;
  change.payStatus = covered ? QStringLiteral("paid") : QStringLiteral("open");
  if (covered && !change.paymentType.present() && !taken.empty()) {
    // the type the settling report names, as the server lists the paid check (a sale of several
    // tenders names its first); a tip follows it in the tips report
    const bool named = settlement.is_object() && settlement.contains("payment_type") && settlement["payment_type"].is_string() &&
                       !settlement["payment_type"].get<std::string>().empty();
    change.paymentType = std::optional<QString>(named ? QString::fromStdString(settlement["payment_type"].get<std::string>())
                                                      : taken.back().paymentType);
  }
  change.updatedAt = now;
  // a check paid in part, or in more than one tender, keeps its list; one tender in full needs none
  if (tenders.size() > 1 || (!covered && !tenders.empty()))
    change.payloadJson = withTenders(change.payloadJson.present() ? change.payloadJson.value() : check.payloadJson, tenders);
  const OrderTableTable& orders = db.orderTable;
  db.update(orders).where(orders.id.equals(check.id) && OrderRecords::settleable(orders)).write(s, change);
  Written written{check.id, check.invoiceNo, covered, std::nullopt};
  const auto after = settlement.is_object() ? db.select(orders).where(orders.id.equals(check.id)).getSingleOrNull(s) : std::nullopt;
  const bool below = after && belowServerCopy(*after, check);
  if (covered && below) {
    // paid for less than the server's copy asks (held again smaller, or by EBT Food without tax)
    written = asSaleOfItsOwn(db, s, check, *after, tenders, settlement, now);
  } else if (settlement.is_object()) {
    // a check paid in more than one write, or for another sum than the server's copy (its cart
    // changed after the server took it): the settlement says what its tenders took
    Json sent = settlement;
    if (!covered || check.paid > 0 || !serverCopyComesTo(check, settlement, took)) sent["amount"] = toFixed(toPrecision(took, 2), 2).toStdString();
    // the first part taken on a check held again with another cart than the server's copy: settled
    // on a smaller copy, it would be held there twice once the check is paid as a sale of its own;
    // on a larger one, the server closes the copy once paid what it asks and refuses the rest
    const std::optional<double> copyCart = after ? serverCopyCart(check) : std::nullopt;
    const bool larger = copyCart && wholeCents(cartTotal(*after)) > wholeCents(*copyCart);
    const double tips = change.tipAmount.present() ? change.tipAmount.value() : check.tipAmount;
    if (covered) {
      sent = OpenCheckSettlements::withWaitingParts(db, s, check.id, sent);
    } else if ((below || larger) && of(check).empty() &&
               (mayBeThere(check) || check.retryCount > 0 || check.syncStatus != OrderSync::pending)) {
      written = asOpenCheckOfItsOwn(db, s, check, *after, tenders, sent, now);
    } else if (paysServerCopyEarly(check, toPrecision(total - tips, 2), toPrecision(check.paid + took + discount, 2))) {
      // a part taken before the check was held larger may be on the copy: this one waits for the rest
      sent[OpenCheckSettlements::kWaits] = true;
    }
    OpenCheckSettlements::keep(db, s, written.orderId, sent);
  }
  if (covered) {
    // a phone order held for pickup ends with its check, once it is paid in full
    const PhoneOrderTableTable& phones = db.phoneOrderTable;
    const QString held = PhoneOrderQueries::heldStatus(check.id);
    if (const auto phone = db.select(phones).where(phones.status.equals(held)).getSingleOrNull(s)) {
      written.closedPhoneOrder = phone->id;
      db.deleteFrom(phones).where(phones.id.equals(phone->id)).go(s);
    }
  }
  return written;
}

bool fill(OrderTableCompanion& row, const std::vector<OrderTender>& tenders, double discount) {
  const double total = row.total.present() ? row.total.value() : 0.0;
  const double paid = sum(tenders);
  const bool covered = CheckDue::covers(toPrecision(paid + discount, 2), total);
  row.paid = paid;
  row.payStatus = covered ? QStringLiteral("paid") : QStringLiteral("open");
  if (row.payloadJson.present()) {
    if (tenders.size() > 1) {
      row.payloadJson = withTenders(row.payloadJson.value(), tenders);
    } else {
      // a new row's tenders are these alone: a payload copied from its check drops the check's list
      Json payload = outside_json::tryParse(row.payloadJson.value().value_or(QString()));
      if (payload.is_object() && payload.erase(OrderTenders::kKey) > 0)
        row.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
    }
  }
  return covered;
}

}  // namespace CheckTenders
