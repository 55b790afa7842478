#include "features/order/repository/check_out_repository.h"

#include <QUuid>

#include "core/bloc.h"
#include "core/clock.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/total_cart_model.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/staff/service/staff_identity.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/pos_device_identity.h"
#include "services/sync_engine.h"
#include "tables/order_table.h"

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

}  // namespace

CheckOutRepository::CheckOutRepository()
    : CheckOutRepository(DbHelper::instance().database(), SyncEngine::instance(), PosDeviceIdentity::instance()) {}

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
  payload["client_order_id"] = utf8(clientOrderId);
  payload["device_uuid"] = utf8(deviceUuid);
}

QCoro::Task<CheckoutModel> CheckOutRepository::checkOut(CheckOutPress sale) const {
  const QList<CartItem> items = readCartText(sale.cart);
  const SaleTypeState type = SaleTypeCubit::current;
  const TotalCartOptions options{.customerName = type.customerName,
                                 .customerPhone = type.customerPhone,
                                 .orderSource = type.orderSourceString(),
                                 .orderType = type.orderTypeString(),
                                 .tableNo = type.tableNo};
  QCoro::Task<TotalCartModel> totalling = TotalCartModel::fromCartItem(items, options);
  TotalCartModel totals = co_await std::move(totalling);
  const TotalCartChanges tip{.tip = sale.tip, .tipMethod = sale.tipMethod, .tipPercent = sale.tipPercent};
  totals = totals.copyWith(tip);
  if (sale.ebt) totals = totals.withoutTax();

  const std::optional<StaffRef> staff = StaffIdentity::activeStaff();
  const StaffRef payee = StaffIdentity::tipPayee();
  // read before the first wait below: the payment screen clears it once the sale is paid
  const QString clientOrderId = activeSubCheck ? activeSubCheck->clientOrderId : newUuid();
  QCoro::Task<QString> deviceRead = device_.uuid();
  const QString device = co_await std::move(deviceRead);

  Json payload = totals.toMap();
  addCheckoutKeys(payload, sale, staff, payee, clientOrderId, device);

  OrderTableCompanion row = baseRow(sale.cart, totals, payload, staff, payee);
  row.paid = totals.toPay();
  row.paymentType = std::optional<QString>(sale.paymentType);
  row.tipAmount = sale.tip;
  row.tipMethod = sale.tipMethod;
  row.syncStatus = OrderSync::pending;
  // the invoice number is drawn in the insert's transaction: never two sales with one number
  QCoro::Task<RecordedOrder> insert = OrderRecords(db_).insertOrder(std::move(row));
  const RecordedOrder recorded = co_await std::move(insert);

  QCoro::Task<std::optional<QString>> push = pushWithin(engine_, clientOrderId);
  const std::optional<QString> number = co_await std::move(push);
  StateHolder::launch(engine_.flush());
  co_return CheckoutModel{QString::number(recorded.invoiceNo), number.value_or(QString())};
}

QCoro::Task<CheckoutModel> CheckOutRepository::fireOpenCheck(QString cart) const {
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
  QCoro::Task<QString> deviceRead = device_.uuid();
  const QString device = co_await std::move(deviceRead);

  Json payload = totals.toMap();
  payload["payment_type"] = "open";
  payload["table_no"] = "";
  addStaffKeys(payload, staff, payee);
  payload["client_order_id"] = utf8(newUuid());
  payload["device_uuid"] = utf8(device);

  OrderTableCompanion row = baseRow(cart, totals, payload, staff, payee);
  QCoro::Task<RecordedOrder> insert = OrderRecords(db_).insertOpenCheck(std::move(row));
  const RecordedOrder recorded = co_await std::move(insert);
  StateHolder::launch(engine_.flush());
  co_return CheckoutModel{QString::number(recorded.invoiceNo), QString()};
}

QCoro::Task<CheckoutModel> CheckOutRepository::settleOpenCheck(qint64 id, QString paymentType, QString tipMethod,
                                                               double tipAmount, double cardDifferential, QString tranNo,
                                                               QString transactionId) const {
  Json report;
  report["payment_type"] = utf8(paymentType);
  report["staff_tip"] = tipAmount;
  report["tip_method"] = utf8(tipMethod);
  if (!transactionId.isEmpty()) report["transaction_id"] = utf8(transactionId);
  if (!tranNo.isEmpty()) report["tran_no"] = utf8(tranNo);
  if (cardDifferential != 0) report["card_differential"] = utf8(toFixed(cardDifferential, 2));

  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  // the payment and the report to send are written together: neither is kept without the other,
  // and a check that is no longer open is never settled a second time
  std::function<std::optional<qint64>(tables::Session&)> body = [db, id, paymentType, tipMethod, tipAmount,
                                                                 cardDifferential, now, report](tables::Session& s) {
    const OrderTableTable& t = db->orderTable;
    const auto row = db->select(t).where(t.id.equals(id) && t.payStatus.equals(QStringLiteral("open"))).getSingleOrNull(s);
    if (!row) return std::optional<qint64>();
    const double total = row->total + tipAmount + cardDifferential;
    OrderTableCompanion change;
    change.paymentType = std::optional<QString>(paymentType);
    change.total = total;
    change.paid = total;
    change.tipAmount = tipAmount;
    change.tipMethod = tipMethod;
    change.payStatus = QStringLiteral("paid");
    change.updatedAt = now;
    db->update(t).where(t.id.equals(id) && t.payStatus.equals(QStringLiteral("open"))).write(s, change);
    OpenCheckSettlements::keep(*db, s, id, report);
    return std::optional<qint64>(row->invoiceNo);
  };
  const std::optional<qint64> invoice = co_await db_.transaction<std::optional<qint64>>(std::move(body));
  if (!invoice) co_return CheckoutModel{};

  // the open check first, when it is still unsent; then its settlement
  try {
    QCoro::Task<void> flush = engine_.flush();
    co_await std::move(flush);
    QCoro::Task<void> settlements = engine_.flushSettlements();
    co_await std::move(settlements);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Open check settlement send failed: ") + QString::fromUtf8(e.what()));
  }
  co_return CheckoutModel{QString::number(*invoice), QString()};
}

QCoro::Task<std::vector<OrderTableData>> CheckOutRepository::openChecks() const { return OrderRecords(db_).openChecks(); }
