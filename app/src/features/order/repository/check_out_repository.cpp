#include "features/order/repository/check_out_repository.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include "core/bloc.h"
#include "core/clock.h"
#include "core/outside_json.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/order_tenders.h"
#include "features/order/models/total_cart_model.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_tenders.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/order/repository/total_cart_repository.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/order/models/card_sale_context.h"
#include "tables/setting_table.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/split_store.h"
#include "services/custom_exception.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/staff/service/staff_identity.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/pos_device_identity.h"
#include "services/session_cleanup.h"
#include "services/sync_engine.h"
#include "tables/order_table.h"
#include "tables/phone_order_table.h"

using Json = nlohmann::ordered_json;

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
std::string utf8(const QString& text) { return text.toStdString(); }

void addStaffKeys(Json& payload, const std::optional<StaffRef>& staff, const StaffRef& payee) {
  if (staff) {
    payload["staff_id"] = staff->id;
    payload["staff_name"] = utf8(staff->name);
  }
  payload["tip_staff_id"] = payee.id;
  payload["tip_staff_name"] = utf8(payee.name);
}

// What each tender of a sale took: a card sale approved for less with the rest taken in another
// tender took both; otherwise its one tender took the total (less a cash price's discount), or
// less when the card approved less.
std::vector<OrderTender> tenderedFor(const CheckOutPress& sale, double total) {
  if (std::vector<OrderTender> tenders = CheckOutRepository::tendersOf(sale); !tenders.empty()) return tenders;
  // cash at the cash price took the total less its discount
  return {{sale.paymentType, sale.paid ? std::min(*sale.paid, total) : toPrecision(total - sale.cashDiscount, 2)}};
}

// The row columns both recordings share.
OrderTableCompanion baseRow(const QString& cart, const TotalCartModel& totals, const Json& payload,
                            const std::optional<StaffRef>& staff, const StaffRef& payee) {
  OrderTableCompanion row;
  row.clientOrderId = std::optional<QString>(QString::fromStdString(payload["client_order_id"].get<std::string>()));
  row.order = cart;
  row.subtotal = totals.subTotal;
  row.total = totals.toPay();
  row.tax = totals.tax;
  row.serviceFee = totals.serviceFee;
  row.change = 0.0;
  row.discountPercent = totals.discountPercent;
  row.staffId = staff ? std::optional<qint64>(staff->id) : std::nullopt;
  row.staffName = staff ? std::optional<QString>(staff->name) : std::nullopt;
  row.tipStaffId = std::optional<qint64>(payee.id);
  row.tipStaffName = std::optional<QString>(payee.name);
  row.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
  return row;
}

// The open checks of `account`, by ascending id.
std::vector<OrderTableData> openChecksOf(AppDatabase& db, tables::Session& s, const QString& account) {
  const std::function<bool(qint64)> theirs = SessionCleanup::ordersOf(s, account);
  std::vector<OrderTableData> out;
  for (OrderTableData& row : db.select(db.orderTable).where(OrderRecords::settleable(db.orderTable)).orderBy({db.orderTable.id.asc()}).get(s))
    if (theirs(row.id)) out.push_back(std::move(row));
  return out;
}

// The push, waiting at most the limit; a failure of any kind is no number.
QCoro::Task<std::optional<QString>> pushWithin(SyncEngine& engine, QString clientOrderId) {
  try {
    QCoro::Task<std::optional<QString>> push = engine.pushNow(std::move(clientOrderId), CheckOutRepository::kPushLimitMs);
    co_return co_await std::move(push);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Checkout push failed: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

// The orders first (an open check the server has not taken yet), then the checks' settlements,
// which the server takes only for orders it has. One run of the engine's: a settlement on its
// way when the engine goes touches nothing of it (the settlement is kept until the server took
// it, and goes with the next run when this one is abandoned).
QCoro::Task<void> sendThenSettle(QPointer<SyncEngine> engine) {
  if (!engine) co_return;
  try {
    QCoro::Task<void> sending = engine->flushThenSettlements();
    co_await std::move(sending);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open check settlement send failed: ") + QString::fromUtf8(e.what()));
  }
}

// A flush nobody waits for, when the engine is still there (a row it does not send waits for the
// next run).
void launchFlush(const QPointer<SyncEngine>& engine) {
  if (engine) StateHolder::launch(engine->flush());
}

// Worker side: closes what the recorded cart came from and gives what is left on its dining check. What the sale paid leaves the dining
// check, as it was asked (a late card approval may pay less than the check holds now); an emptied
// check goes with its fired rounds and split.
std::optional<QString> closeSource(AppDatabase& db, tables::Session& s, const SaleSource& source,
                                   const QString& paidCart, const QDateTime& now) {
  std::optional<qint64> checkId;
  if (source.subCheck && source.subCheckTableId) {
    checkId = source.subCheckTableId;
    SplitStore::markPaidIn(db, s, *checkId, source.subCheck->id);
  } else if (source.saleType.type == SaleType::dineIn && source.saleType.diningCheckId) {
    checkId = source.saleType.diningCheckId;
  } else if (source.saleType.type == SaleType::phone && source.saleType.phoneOrderId) {
    db.deleteFrom(db.phoneOrderTable).where(db.phoneOrderTable.id.equals(*source.saleType.phoneOrderId)).go(s);
    return std::nullopt;
  }
  if (!checkId) return std::nullopt;
  const auto& t = db.diningTableTable;
  const auto check = db.select(t).where(t.id.equals(*checkId)).getSingleOrNull(s);
  if (!check) return std::nullopt;
  // the lines paid as they were asked (a part's share holds its units of them): a line changed on
  // the check since is not what was paid, and stays due
  QString rest;
  try {
    rest = SplitCartMath::subtractAsked(check->cart, paidCart);
  } catch (const std::exception&) {
    rest = SplitCartMath::subtractUnits(check->cart, source.subCheck ? source.subCheck->units : SplitCartMath::unitsOfCart(paidCart));
  }
  if (QString(rest).remove(QRegularExpression(QStringLiteral("\\s"))) == QLatin1String("[]")) {
    DiningTableRepository::removeTableIn(db, s, *checkId);
    return QStringLiteral("[]");
  }
  DiningTableRepository::writeCartIn(db, s, *checkId, rest, now);
  return rest;
}

}  // namespace

CheckOutRepository::CheckOutRepository()
    : CheckOutRepository(DbHelper::instance().database(), SyncEngine::instance(), PosDeviceIdentity::instance()) {}

std::vector<OrderTender> CheckOutRepository::tendersOf(const CheckOutPress& sale) {
  if (sale.restTender.isEmpty() || !sale.paid) return {};
  return {{sale.paymentType, *sale.paid}, {sale.restTender, sale.restPaid}};
}

void CheckOutRepository::addCheckoutKeys(Json& payload, const CheckOutPress& sale, const std::optional<StaffRef>& staff,
                                         const StaffRef& tipPayee, const QString& clientOrderId,
                                         const QString& deviceUuid) {
  payload["payment_type"] = utf8(sale.paymentType);
  addStaffKeys(payload, staff, tipPayee);
  const bool terminal = sale.paymentType == QLatin1String("valor") || sale.paymentType == QLatin1String("ebt");
  if (terminal && !sale.transactionId.isEmpty()) payload["transaction_id"] = utf8(sale.transactionId);
  if (terminal && !sale.tranNo.isEmpty()) payload["tran_no"] = utf8(sale.tranNo);
  if (sale.cardDifferential != 0) payload["card_differential"] = utf8(toFixed(sale.cardDifferential, 2));
  if (sale.cashDiscount != 0) payload["cash_discount"] = utf8(toFixed(sale.cashDiscount, 2));
  if (const std::vector<OrderTender> tenders = tendersOf(sale); !tenders.empty())
    payload[OrderTenders::kKey] = OrderTenders::toJson(tenders);
  payload["client_order_id"] = utf8(clientOrderId);
  payload["device_uuid"] = utf8(deviceUuid);
}

namespace {

// The server's settlement keys of a sale, as the open-checks screen sends them. The server adds a
// settlement's card difference to what the check owes, as Open Checks adds it to its row; a sale's
// record keeps its card difference apart from its total and tenders, so it is not sent: the server
// would hold the check short of it. What a cash price took off is sent: the tenders cover the rest.
Json settlementReport(const CheckOutPress& sale) {
  Json report;
  report["payment_type"] = utf8(sale.paymentType);
  report["staff_tip"] = sale.tip;
  report["tip_method"] = utf8(sale.tipMethod);
  if (!sale.transactionId.isEmpty()) report["transaction_id"] = utf8(sale.transactionId);
  if (!sale.tranNo.isEmpty()) report["tran_no"] = utf8(sale.tranNo);
  if (sale.cashDiscount != 0) report["cash_discount"] = utf8(toFixed(sale.cashDiscount, 2));
  if (const std::vector<OrderTender> tenders = CheckOutRepository::tendersOf(sale); !tenders.empty())
    report[OrderTenders::kKey] = OrderTenders::toJson(tenders);
  return report;
}

// An open check the server has not taken and is not being sent: what it is sent can still change.
bool unseenByServer(const OrderTableData& check) {
  return (check.syncStatus == OrderSync::pending || check.syncStatus == OrderSync::failed) && !check.serverOrderId &&
         !check.lastSyncAt;
}

// An open check whose payload was never put on its way to the server: it can still be sent as
// the paid sale. A send that failed or was cut short may have reached the server, which then
// keeps the open check under its client id and would answer a paid sale with it: such a check
// is settled instead.
bool neverSent(const OrderTableData& check) {
  return unseenByServer(check) && check.syncStatus == OrderSync::pending && check.retryCount == 0;
}

// Worker side of paying a phone order held for pickup: its open check takes the sale's cart and
// tenders (the phone order goes once they cover it); none when it has no such check.
std::optional<CheckTenders::Written> payHeldPhoneOrder(AppDatabase& db, tables::Session& s, qint64 phoneId,
                                                       const OrderTableCompanion& row, const Json& payload,
                                                       const Json& report, const std::vector<OrderTender>& taken,
                                                       double discount, const QDateTime& now, const QString& account,
                                                       bool cardSale) {
  const PhoneOrderTableTable& phones = db.phoneOrderTable;
  const OrderTableTable& orders = db.orderTable;
  const auto phone = db.select(phones).where(phones.id.equals(phoneId)).getSingleOrNull(s);
  std::optional<OrderTableData> held;
  if (const std::optional<qint64> heldId = phone ? PhoneOrderQueries::heldOrderOf(*phone) : std::nullopt)
    held = db.select(orders).where(orders.id.equals(*heldId) && OrderRecords::settleable(orders)).getSingleOrNull(s);
  if (!held) return std::nullopt;
  // the cashier's tender only on this account's own check (a card sale stays with the check it charged)
  if (!cardSale && !SessionCleanup::ordersOf(s, account)(held->id))
    throw CheckOutRepository::CheckNotHere(CheckOutRepository::kOthersHeldOrder);
  OrderTableCompanion change = row;
  change.clientOrderId = tables::Value<std::optional<QString>>::absent();
  change.syncStatus = tables::Value<QString>::absent();
  change.createdAt = tables::Value<QDateTime>::absent();
  change.paymentType = tables::Value<std::optional<QString>>::absent();
  change.payloadJson = tables::Value<std::optional<QString>>::absent();
  // tips and surcharges an earlier tender added stay owed with the cart
  change.total = toPrecision(row.total.value() + CheckTenders::extrasOf(*held), 2);
  change.tipAmount = toPrecision(held->tipAmount + row.tipAmount.value(), 2);
  Json settlement = report;
  const bool covers = CheckDue::covers(toPrecision(CheckTenders::sum(taken) + discount, 2), change.total.value());
  if (held->paid == 0 && covers && neverSent(*held)) {
    // the server has not seen the open check: it is sent once, as the paid sale
    Json paid = payload;
    paid["client_order_id"] = utf8(held->clientOrderId.value_or(QString()));
    change.payloadJson = std::optional<QString>(QString::fromStdString(paid.dump()));
    change.paymentType = row.paymentType;
    settlement = Json();
  }
  return CheckTenders::record(db, s, *held, change, taken, settlement, now, discount);
}

// What a sale's transaction wrote.
struct SaleWritten {
  qint64 orderId = 0;
  qint64 invoiceNo = 0;
  std::optional<QString> checkRest;
  bool onHeldCheck = false;  // a phone order's open check took it
  bool covered = true;
  std::optional<qint64> closedPhoneOrder;
};

// Worker side of recording a sale as a new row, with its invoice number: paid when its tenders
// cover it; a card approved for less and never paid up (the till stopped before the rest was
// taken) leaves an open check with the rest due, whose card part is settled like any other. What
// the sale came from is closed with it.
SaleWritten insertSale(AppDatabase& db, tables::Session& s, OrderTableCompanion row, const Json& payload,
                       const Json& report, const std::vector<OrderTender>& taken, double discount,
                       const SaleSource& source, const QString& paidCart, const QDateTime& now) {
  row.invoiceNo = OrderRecords::drawInvoiceNumber(db, s);
  row.createdAt = now;
  row.updatedAt = now;
  SaleWritten written;
  written.invoiceNo = row.invoiceNo.value();
  written.covered = CheckTenders::fill(row, taken, discount);
  if (written.covered) {
    written.orderId = db.into(db.orderTable).insert(s, row);
  } else {
    Json open = payload;
    open["payment_type"] = "open";
    open.erase(OrderTenders::kKey);  // the list is written below, from what was taken
    row.payloadJson = std::optional<QString>(QString::fromStdString(open.dump()));
    row.paymentType = std::optional<QString>(QStringLiteral("open"));
    row.paid = 0.0;
    row.payStatus = QStringLiteral("open");
    written.orderId = db.into(db.orderTable).insert(s, row);
    const auto check = db.select(db.orderTable).where(db.orderTable.id.equals(written.orderId)).getSingleOrNull(s);
    if (!check) throw CustomException(QStringLiteral("The sale could not be recorded."));
    // the open check goes out with the tip in its total: the server adds a settlement's tip to
    // what the order owes, so the card's part adds none
    Json cardPart = report;
    cardPart["staff_tip"] = 0.0;
    CheckTenders::record(db, s, *check, OrderTableCompanion{}, taken, cardPart, now);
  }
  written.checkRest = closeSource(db, s, source, paidCart, now);
  return written;
}

// Worker side: a card charge for an open check that was paid meanwhile is recorded as a sale of
// its own (the check's cart, paid by card), so it is in the order history and can be refunded.
qint64 recordChargeOfItsOwn(AppDatabase& db, tables::Session& s, const OrderTableData& check, double tip,
                            const QString& tipMethod, double cardDifferential, const QString& tranNo,
                            const QString& transactionId, std::optional<double> approved, const QDateTime& now) {
  const double charged = toPrecision(approved.value_or(check.total + tip + cardDifferential), 2);
  const QString clientOrderId = newUuid();
  Json payload = outside_json::tryParse(check.payloadJson.value_or(QString()).toStdString());
  if (!payload.is_object()) payload = Json::object();
  payload["payment_type"] = "valor";
  if (!transactionId.isEmpty()) payload["transaction_id"] = utf8(transactionId);
  if (!tranNo.isEmpty()) payload["tran_no"] = utf8(tranNo);
  if (cardDifferential != 0) payload["card_differential"] = utf8(toFixed(cardDifferential, 2));
  payload["client_order_id"] = utf8(clientOrderId);
  OrderTableCompanion row = check.toCompanion();
  CheckTenders::asNewOrder(db, s, row, clientOrderId);
  row.payloadJson = std::optional<QString>(QString::fromStdString(payload.dump()));
  row.paymentType = std::optional<QString>(QStringLiteral("valor"));
  row.total = charged;
  row.tipAmount = tip;
  row.tipMethod = tipMethod;
  CheckTenders::fill(row, {{QStringLiteral("valor"), charged}});
  row.orderStatus = QStringLiteral("active");
  row.createdAt = now;
  row.updatedAt = now;
  db.into(db.orderTable).insert(s, row);
  return row.invoiceNo.value();
}

// Worker side of holding a phone order whose open check is still unpaid: that check takes the
// cart and its figures, and gives its invoice number; none when the phone order has no such check.
// The server is sent one order for the check: an open check it has not seen yet is sent with the
// new cart; one it has (or is being sent) keeps the cart it was held with there, and is settled
// with the payment alone.
std::optional<qint64> holdAgain(AppDatabase& db, tables::Session& s, qint64 phoneId, const QString& cart,
                                const OrderTableCompanion& row, const Json& payload, const QDateTime& now,
                                const QString& account) {
  const PhoneOrderTableTable& phones = db.phoneOrderTable;
  const OrderTableTable& orders = db.orderTable;
  const auto phone = db.select(phones).where(phones.id.equals(phoneId)).getSingleOrNull(s);
  const std::optional<qint64> heldId = phone ? PhoneOrderQueries::heldOrderOf(*phone) : std::nullopt;
  if (!heldId) return std::nullopt;
  const auto held = db.select(orders).where(orders.id.equals(*heldId) && OrderRecords::settleable(orders)).getSingleOrNull(s);
  if (!held) return std::nullopt;
  if (!SessionCleanup::ordersOf(s, account)(held->id)) throw CustomException(CheckOutRepository::kOthersHeldOrder);
  // what the check took already stays, and the tips and surcharges it took with it stay owed:
  // something must still be owed on the new cart
  const double total = toPrecision(row.total.value() + CheckTenders::extrasOf(*held), 2);
  if (held->paid > 0 && CheckDue::covers(held->paid, total)) throw CustomException(CheckOutRepository::kPaidBeyondCart);
  // a part taken may be on the server's copy already (it goes out as soon as it is taken): held
  // for less than that copy, the check would be paid as a sale of its own beside it
  if (held->paid > 0 && !neverSent(*held)) {
    const std::optional<double> copy = CheckTenders::serverCopyCart(*held);
    if (copy && wholeCents(*copy) > wholeCents(row.total.value())) throw CustomException(CheckOutRepository::kHeldBelowPaidCopy);
  }
  OrderTableCompanion change;
  change.order = cart;
  change.subtotal = row.subtotal;
  change.total = total;
  change.tax = row.tax;
  change.serviceFee = row.serviceFee;
  change.discountPercent = row.discountPercent;
  change.updatedAt = now;
  // a check whose post may have reached the server keeps the payload the server may hold: a
  // resend is answered with that first copy, and its settlement then says what was taken
  if (neverSent(*held)) {
    Json open = payload;
    open["payment_type"] = "open";
    open["table_no"] = "";
    open["client_order_id"] = utf8(held->clientOrderId.value_or(QString()));
    // what the check took stays on its list of tenders
    if (const std::vector<OrderTender> tenders = CheckTenders::of(*held); !tenders.empty())
      open[OrderTenders::kKey] = OrderTenders::toJson(tenders);
    change.payloadJson = std::optional<QString>(QString::fromStdString(open.dump()));
  }
  db.update(orders).where(orders.id.equals(held->id) && OrderRecords::settleable(orders)).write(s, change);
  db.update(phones).where(phones.id.equals(phoneId)).write(s, PhoneOrderTableCompanion{.cart = cart, .updatedAt = now});
  return held->invoiceNo;
}

}  // namespace

QCoro::Task<CheckoutModel> CheckOutRepository::checkOut(CheckOutPress sale) const {
  // taken before the first wait: nothing of the repository is touched after it (it may go
  // meanwhile), and the engine only while it is still there
  AppDatabase& database = db_;
  PosDeviceIdentity& identity = device_;
  const QPointer<SyncEngine> engine(&engine_);
  const QList<CartItem> items = readCartText(sale.cart);
  // read before the first wait below: the payment screen clears the sub-check once paid
  const SaleSource source = sale.source.value_or(SaleSource::current());
  const SaleTypeState type = source.saleType;
  const TotalCartOptions options{.customerName = type.customerName,
                                 .customerPhone = type.customerPhone,
                                 .orderSource = type.orderSourceString(),
                                 .orderType = type.orderTypeString(),
                                 .tableNo = type.tableNo};
  TotalCartOptions partOptions = options;
  partOptions.discountPercent = sale.discountPercent;
  partOptions.taxRate = sale.taxRate;
  if (source.subCheck && source.subCheckTableId) {
    // a part of a split check is recorded with its share of the check as it was asked: another
    // part paid meanwhile leaves the check smaller, and its rounding with it
    if (sale.checkCart) {
      partOptions.checkCart = sale.checkCart;
    } else {
      QCoro::Task<std::optional<QString>> reading = TotalCartRepository::checkCartOf(*source.subCheckTableId, &database);
      partOptions.checkCart = co_await std::move(reading);
    }
  }
  QCoro::Task<TotalCartModel> totalling = TotalCartModel::fromCartItem(items, partOptions);
  TotalCartModel totals = co_await std::move(totalling);
  const TotalCartChanges tip{.tip = sale.tip, .tipMethod = sale.tipMethod, .tipPercent = sale.tipPercent};
  totals = totals.copyWith(tip);
  // EBT is charged without tax; a rest taken (or still due) in another tender is asked with it
  if (sale.ebt && sale.restTender.isEmpty() && (!sale.paid || CheckDue::covers(*sale.paid, totals.withoutTax().toPay())))
    totals = totals.withoutTax();

  const SaleStaff rungBy = sale.rungBy.value_or(StaffIdentity::atTill());
  const std::optional<StaffRef> staff = rungBy.staff;
  const StaffRef payee = rungBy.payee;
  const QString clientOrderId = !sale.clientOrderId.isEmpty() ? sale.clientOrderId
                                : source.subCheck         ? source.subCheck->clientOrderId
                                                          : newUuid();
  QCoro::Task<QString> deviceRead = identity.uuid();
  const QString device = co_await std::move(deviceRead);

  Json payload = totals.toMap();
  addCheckoutKeys(payload, sale, staff, payee, clientOrderId, device);

  OrderTableCompanion row = baseRow(sale.cart, totals, payload, staff, payee);
  row.paymentType = std::optional<QString>(sale.paymentType);
  row.tipAmount = sale.tip;
  row.tipMethod = sale.tipMethod;
  row.syncStatus = OrderSync::pending;
  const std::vector<OrderTender> taken = tenderedFor(sale, totals.toPay());
  const double discount = sale.cashDiscount;
  const Json report = settlementReport(sale);
  AppDatabase* db = &database;
  const QString cardSale = sale.cardSale;
  const QString paidCart = sale.cart;
  const QDateTime now = Clock::instance().now();
  const std::optional<qint64> phoneId =
      !source.subCheck && type.type == SaleType::phone ? type.phoneOrderId : std::optional<qint64>();
  // one transaction: the card sale leaves its book, the tenders are written (on the phone order's
  // open check, or on a new row with its invoice number), and the source is closed
  const QString account = SessionCleanup::signedInAccount();
  std::function<SaleWritten(tables::Session&)> body = [db, cardSale, phoneId, row, payload, report, taken, discount,
                                                        source, paidCart, now, account](tables::Session& s) {
    if (!cardSale.isEmpty()) {
      if (!CardSaleBook::heldIn(*db, s, cardSale)) throw CustomException(kAlreadyRecorded);
      CardSaleBook::dropIn(*db, s, cardSale, now.toMSecsSinceEpoch());
    }
    if (phoneId) {
      if (const std::optional<CheckTenders::Written> held =
              payHeldPhoneOrder(*db, s, *phoneId, row, payload, report, taken, discount, now, account,
                                !cardSale.isEmpty())) {
        return SaleWritten{held->orderId, held->invoiceNo, std::nullopt, true, held->covered, held->closedPhoneOrder};
      }
    }
    return insertSale(*db, s, row, payload, report, taken, discount, source, paidCart, now);
  };
  const SaleWritten written = co_await database.transaction<SaleWritten>(std::move(body));
  QString pushed = clientOrderId;
  if (written.onHeldCheck) {
    QCoro::Task<std::optional<OrderTableData>> read = OrderRecords(database).byId(written.orderId);
    const std::optional<OrderTableData> settledRow = co_await std::move(read);
    pushed = settledRow && settledRow->clientOrderId ? *settledRow->clientOrderId : QString();
  }
  std::optional<QString> number;
  if (engine) {
    QCoro::Task<std::optional<QString>> push = pushWithin(*engine, pushed);
    number = co_await std::move(push);
  }
  if (written.onHeldCheck || !written.covered) StateHolder::launch(sendThenSettle(engine));
  else launchFlush(engine);
  CheckoutModel model{QString::number(written.invoiceNo), number.value_or(QString()), written.checkRest};
  model.closedPhoneOrder = written.closedPhoneOrder;
  co_return model;
}

QCoro::Task<CheckoutModel> CheckOutRepository::fireOpenCheck(QString cart, std::optional<qint64> phoneOrderId) const {
  // taken before the first wait, as in checkOut
  AppDatabase& database = db_;
  PosDeviceIdentity& identity = device_;
  const QPointer<SyncEngine> engine(&engine_);
  const QList<CartItem> items = readCartText(cart);
  const SaleTypeState type = SaleTypeCubit::current;
  const TotalCartOptions options{.customerName = type.customerName,
                                 .customerPhone = type.customerPhone,
                                 .orderSource = type.orderSourceString(),
                                 .orderType = type.orderTypeString(),
                                 .tableNo = std::nullopt};
  QCoro::Task<TotalCartModel> totalling = TotalCartModel::fromCartItem(items, options);
  const TotalCartModel totals = co_await std::move(totalling);
  const std::optional<StaffRef> staff = StaffIdentity::activeStaff();
  const StaffRef payee = StaffIdentity::tipPayee();
  QCoro::Task<QString> deviceRead = identity.uuid();
  const QString device = co_await std::move(deviceRead);

  Json payload = totals.toMap();
  payload["payment_type"] = "open";
  payload["table_no"] = "";
  addStaffKeys(payload, staff, payee);
  payload["client_order_id"] = utf8(newUuid());
  payload["device_uuid"] = utf8(device);

  OrderTableCompanion row = baseRow(cart, totals, payload, staff, payee);
  if (phoneOrderId) {
    // a phone order has one open check: held again, that check takes the cart
    AppDatabase* db = &database;
    const qint64 phoneId = *phoneOrderId;
    const QDateTime now = Clock::instance().now();
    const QString account = SessionCleanup::signedInAccount();
    std::function<std::optional<qint64>(tables::Session&)> rehold = [db, phoneId, cart, row, payload, now,
                                                                      account](tables::Session& s) {
      return holdAgain(*db, s, phoneId, cart, row, payload, now, account);
    };
    const std::optional<qint64> invoice = co_await database.transaction<std::optional<qint64>>(std::move(rehold));
    if (invoice) {
      launchFlush(engine);
      co_return CheckoutModel{QString::number(*invoice), QString()};
    }
  }
  OrderRecords::AlsoInTransaction link;
  if (phoneOrderId) {
    AppDatabase* db = &database;
    const qint64 phoneId = *phoneOrderId;
    const QDateTime now = Clock::instance().now();
    link = [db, phoneId, cart, now](tables::Session& s, const RecordedOrder& recorded) {
      const PhoneOrderTableTable& t = db->phoneOrderTable;
      db->update(t).where(t.id.equals(phoneId)).write(
          s, PhoneOrderTableCompanion{.cart = cart, .status = PhoneOrderQueries::heldStatus(recorded.id), .updatedAt = now});
    };
  }
  QCoro::Task<RecordedOrder> insert = OrderRecords(database).insertOpenCheck(std::move(row), std::move(link));
  const RecordedOrder recorded = co_await std::move(insert);
  launchFlush(engine);
  co_return CheckoutModel{QString::number(recorded.invoiceNo), QString()};
}

QCoro::Task<std::optional<QString>> CheckOutRepository::cancelPhoneOrder(qint64 phoneOrderId) const {
  AppDatabase* db = &db_;
  const QPointer<SyncEngine> engine(&engine_);
  const QDateTime now = Clock::instance().now();
  const QString account = SessionCleanup::signedInAccount();
  std::function<std::optional<QString>(tables::Session&)> body = [db, phoneOrderId, now,
                                                                  account](tables::Session& s) -> std::optional<QString> {
    const PhoneOrderTableTable& phones = db->phoneOrderTable;
    const auto phone = db->select(phones).where(phones.id.equals(phoneOrderId)).getSingleOrNull(s);
    if (!phone) return std::nullopt;
    // its open check goes with it: nothing is left to collect for cancelled goods, and the order
    // stays while its check cannot be ended here
    if (const std::optional<qint64> held = PhoneOrderQueries::heldOrderOf(*phone)) {
      const OrderTableTable& orders = db->orderTable;
      if (db->select(orders).where(orders.id.equals(*held)).count(s) > 0 && !SessionCleanup::ordersOf(s, account)(*held))
        return kOthersHeldOrder;
      // a card sale for the check that may still charge, or charged and is not recorded yet, would
      // be recorded on cancelled goods
      const SettingTableTable& st = db->settingTable;
      for (const SettingTableData& kept : db->select(st).where(st.name.like(CardSaleBook::prefix + QStringLiteral("%"))).get(s)) {
        const std::optional<CardSale> sale = CardSale::fromJson(kept.value);
        const std::optional<OpenCheckCardSale> on = sale ? OpenCheckCardSale::fromJson(sale->context) : std::nullopt;
        if (on && on->orderId == *held) return kCheckCardSaleOpen;
      }
      switch (OrderRecords::cancelOpenCheck(*db, s, *held, now)) {
        case OrderRecords::CheckCancel::paidInPart:
          return kPaidInPart;
        case OrderRecords::CheckCancel::gone:
          // went aside with its account's rows at another account's sign-in: it comes back with them
          return kCheckNotHere;
        case OrderRecords::CheckCancel::ended:
        case OrderRecords::CheckCancel::cancelled:
          break;
      }
    }
    db->deleteFrom(phones).where(phones.id.equals(phoneOrderId)).go(s);
    return std::nullopt;
  };
  const std::optional<QString> refusal = co_await db->transaction<std::optional<QString>>(std::move(body));
  if (!refusal) launchFlush(engine);
  co_return refusal;
}

CheckOutRepository::DueChanged::DueChanged(double shown, double owed)
    : CustomException(QStringLiteral("$%1 is due now, not $%2. Nothing was taken.").arg(toFixed(owed, 2), toFixed(shown, 2))),
      shown(shown),
      owed(owed) {}

QCoro::Task<CheckoutModel> CheckOutRepository::settleOpenCheck(qint64 id, QString paymentType, QString tipMethod,
                                                               double tipAmount, double cardDifferential, QString tranNo,
                                                               QString transactionId, QString cardSale,
                                                               std::optional<double> paid,
                                                               std::optional<double> shownDue) const {
  Json report;
  report["payment_type"] = utf8(paymentType);
  report["staff_tip"] = tipAmount;
  report["tip_method"] = utf8(tipMethod);
  if (!transactionId.isEmpty()) report["transaction_id"] = utf8(transactionId);
  if (!tranNo.isEmpty()) report["tran_no"] = utf8(tranNo);
  if (cardDifferential != 0) report["card_differential"] = utf8(toFixed(cardDifferential, 2));

  // taken before the first wait, as in checkOut
  AppDatabase* db = &db_;
  const QPointer<SyncEngine> engine(&engine_);
  const QDateTime now = Clock::instance().now();
  const QString account = SessionCleanup::signedInAccount();
  // the payment and the report to send are written together: neither is kept without the other,
  // and a check that is no longer open is never settled a second time
  std::function<std::optional<CheckTenders::Written>(tables::Session&)> body =
      [db, id, paymentType, tipMethod, tipAmount, cardDifferential, now, report, cardSale, paid, tranNo, transactionId,
       shownDue, account](tables::Session& s) -> std::optional<CheckTenders::Written> {
    const OrderTableTable& t = db->orderTable;
    if (!cardSale.isEmpty() && !CardSaleBook::heldIn(*db, s, cardSale)) return std::nullopt;  // recorded already
    const auto row = db->select(t).where(t.id.equals(id)).getSingleOrNull(s);
    // the cashier's tender, only on this account's own check: one taken on another's would leave
    // the till with that check at the hand-over (a card sale stays with the check it charged)
    if (cardSale.isEmpty() && row && !SessionCleanup::ordersOf(s, account)(row->id)) throw CheckNotHere(kOthersCheck);
    const bool open = row && OrderRecords::settleable(*row);
    if (!open) {
      // the cashier holds what the sheet showed due: told that nothing was recorded
      if (cardSale.isEmpty() && shownDue) throw CheckNotHere(row ? kCheckClosed : kCheckGone);
      if (cardSale.isEmpty()) return std::nullopt;
      // the card charged a check that is gone: kept in the book rather than lost
      if (!row) throw CustomException(QStringLiteral("The card sale's open check is gone."));
      CardSaleBook::dropIn(*db, s, cardSale, now.toMSecsSinceEpoch());
      const qint64 invoice = recordChargeOfItsOwn(*db, s, *row, tipAmount, tipMethod, cardDifferential, tranNo,
                                                  transactionId, paid, now);
      return CheckTenders::Written{row->id, invoice, true, std::nullopt};
    }
    // what the cashier took is what was shown due: a card sale recorded meanwhile changed it
    if (shownDue && wholeCents(CheckDue::owed(*row)) != wholeCents(*shownDue)) throw DueChanged(*shownDue, CheckDue::owed(*row));
    if (!cardSale.isEmpty()) CardSaleBook::dropIn(*db, s, cardSale, now.toMSecsSinceEpoch());
    // never more than the terminal approved, nor more than the check still owes
    const double extra = toPrecision(tipAmount + cardDifferential, 2);
    const double owed = toPrecision(CheckDue::owed(*row) + extra, 2);
    const double taken = toPrecision(paid ? std::min(*paid, owed) : owed, 2);
    OrderTableCompanion change;
    change.total = toPrecision(row->total + extra, 2);
    change.tipAmount = toPrecision(row->tipAmount + tipAmount, 2);
    if (tipAmount > 0 || !(row->tipAmount > 0)) change.tipMethod = tipMethod;
    return CheckTenders::record(*db, s, *row, change, {{paymentType, taken}}, report, now);
  };
  const std::optional<CheckTenders::Written> written =
      co_await db->transaction<std::optional<CheckTenders::Written>>(std::move(body));
  if (!written) co_return CheckoutModel{};

  // the open check first, when it is still unsent; then its settlement
  QCoro::Task<void> sending = sendThenSettle(engine);
  co_await std::move(sending);
  CheckoutModel model{QString::number(written->invoiceNo), QString()};
  model.closedPhoneOrder = written->closedPhoneOrder;
  co_return model;
}

QCoro::Task<std::vector<OrderTableData>> CheckOutRepository::openChecks() const {
  AppDatabase* db = &db_;
  const QString account = SessionCleanup::signedInAccount();
  std::function<std::vector<OrderTableData>(tables::Session&)> read = [db, account](tables::Session& s) {
    return openChecksOf(*db, s, account);
  };
  return db_.transaction<std::vector<OrderTableData>>(std::move(read));
}

std::shared_ptr<tables::WatchedQuery<std::vector<OrderTableData>>> CheckOutRepository::watchOpenChecks() const {
  AppDatabase* db = &db_;
  const QString account = SessionCleanup::signedInAccount();
  return std::make_shared<tables::WatchedQuery<std::vector<OrderTableData>>>(
      db->connection(), QSet<QString>{db->orderTable.actualTableName(), db->settingTable.actualTableName()},
      [db, account](tables::Session& s) { return openChecksOf(*db, s, account); });
}

QCoro::Task<std::optional<OrderTableData>> CheckOutRepository::openCheck(qint64 id) const {
  AppDatabase* db = &db_;
  const QString account = SessionCleanup::signedInAccount();
  std::function<std::optional<OrderTableData>(tables::Session&)> read = [db, id, account](tables::Session& s) -> std::optional<OrderTableData> {
    const auto row = db->select(db->orderTable).where(db->orderTable.id.equals(id)).getSingleOrNull(s);
    if (!row || !OrderRecords::settleable(*row) || !SessionCleanup::ordersOf(s, account)(row->id)) return std::nullopt;
    return *row;
  };
  return db_.transaction<std::optional<OrderTableData>>(std::move(read));
}
