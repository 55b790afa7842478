#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <map>

#include "features/find_printer/repository/find_printer_repository.h"
#include "features/find_printer/screen/receipt_preview_dialog.h"
#include "features/home/screen/qm_discount_dialog.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_tenders.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/tables/models/cart_lines.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/split_store.h"
#include "features/find_printer/service/printer_platform.h"
#include "qm_method_codec.h"
#include "features/tables/screen/split_bill_dialog.h"
#include "features/tables/service/table_check_actions.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/repository/tip_report_repository.h"
#include "services/api_provider.h"
#include "services/sync_engine.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/models/user_model.h"
#include "features/auth/repository/session_record.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/staff/service/staff_identity.h"
#include "services/money.h"
#include "register_sale_support.h"
#include "support/card_sale_run.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "support/fake_back_office/report_routes.h"
#include "support/loopback_printer.h"
#include "tables/order_table.h"

using namespace register_test;

// Money on open, resumed and split checks, through the register's screens against the fake
// back office and the fake terminal.
namespace check_money_test {

// The register on the program's database with a menu of five drinks, the back office's order
// desk and history, and the card terminal.
class CheckMoneyTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}, {"Bun", 1.05}, {"Pop", 1.0}});
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    savedPrices = CashDiscountConfigRepository::current;
  }
  void TearDown() override {
    CashDiscountConfigRepository::current = savedPrices;
    delete historyScreen;
    delete checksScreen;
    RegisterSaleTest::TearDown();
  }

  // The order history over the register's window.
  OrdersHistoryScreen* openHistory() {
    delete historyScreen;
    historyScreen = new OrdersHistoryScreen(tdb(), std::nullopt);
    historyScreen->resize(1280, 720);
    historyScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return historyScreen->bodyKind() == QLatin1String("list"); }, 10000));
    return historyScreen;
  }
  int historyRow(const QString& invoice) const {
    for (int i = 0; i < historyScreen->model()->rowCount(); ++i)
      if (historyScreen->model()->index(i).data(OrdersHistoryModel::InvoiceRole).toString() == invoice) return i;
    return -1;
  }
  QString historyStatus(const QString& invoice) const {
    return historyScreen->model()->index(historyRow(invoice)).data(OrdersHistoryModel::StatusRole).toString();
  }
  static QAction* entry(QMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
      if (a->text() == QLatin1String(text)) return a;
    return nullptr;
  }
  // Gives the register's cart `percent` off through the discount dialog (5 % steps).
  void discount(int percent) {
    QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
    ASSERT_NE(d, nullptr);
    d->stepButtons()[percent / 5]->click();
    d->applyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return totals()->model() && totals()->model()->discountPercent == percent; }, 10000));
  }
  OpenChecksScreen* openChecks() {
    delete checksScreen;
    checksScreen = new OpenChecksScreen(std::make_shared<CheckOutRepository>());
    checksScreen->resize(1280, 720);
    checksScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() != QLatin1String("loading"); }, 10000));
    return checksScreen;
  }

  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  QPointer<OrdersHistoryScreen> historyScreen;
  QPointer<OpenChecksScreen> checksScreen;
  CashDiscountConfig savedPrices;
};

// ---- void and refund are for paid sales

TEST_F(CheckMoneyTest, AnOpenCheckIsShownOpenAndCannotBeVoidedRefundedOrSettledOnceVoided) {
  openRegister();
  pickNewCaller(QStringLiteral("555-0199"), QStringLiteral("Omar"));
  tapDrink(2);  // Juice
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
  ASSERT_EQ(orders().size(), 1u);
  const OrderTableData held = orders()[0];
  ASSERT_EQ(held.payStatus, QStringLiteral("open"));
  const QString invoice = QStringLiteral("#") + QString::number(held.invoiceNo);

  // the history shows the unpaid check as open and offers neither void nor refund
  openHistory();
  ASSERT_GE(historyRow(invoice), 0);
  EXPECT_EQ(historyStatus(invoice), QStringLiteral("OPEN"));
  QMenu* menu = historyScreen->openActions(historyRow(invoice));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(entry(menu, "Void")->isEnabled());
  EXPECT_FALSE(entry(menu, "Refund")->isEnabled());
  menu->close();
  // nor does its holder, whatever asks it
  const UnifiedOrder row = UnifiedOrder::fromLocal(held);
  EXPECT_EQ(waitTask(historyScreen->cubit()->voidOrder(row)), OrdersHistoryRepository::kNotPaid);
  EXPECT_EQ(waitTask(historyScreen->cubit()->refundOrder(row)), OrdersHistoryRepository::kNotPaid);
  EXPECT_EQ(orders()[0].orderStatus, QStringLiteral("active"));

  // a check voided before (an older till did so) is open nowhere and is never settled
  waitTask(OrderRecords(tdb()).setOrderStatus(held.id, QStringLiteral("voided"), true));
  openChecks();
  for (const OrderTableData& shown : checksScreen->shownRows()) EXPECT_NE(shown.id, held.id);
  const CheckoutModel settled = waitTask(CheckOutRepository().settleOpenCheck(held.id, QStringLiteral("cash"), QStringLiteral("none"), 0.0));
  EXPECT_TRUE(settled.invoiceNo.isEmpty());
  EXPECT_FALSE(waitTask(OrderRecords(tdb()).settle(held.id, OrderSettlement{})));

  // paid on the register, the phone order becomes a sale of its own that reaches the server
  resumeCaller(QStringLiteral("Omar"));
  ASSERT_TRUE(registerCartJson.contains("Juice"));
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  payCash(screen);
  done(screen);
  const std::vector<OrderTableData> after = orders();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].payStatus, QStringLiteral("open"));
  EXPECT_EQ(after[0].orderStatus, QStringLiteral("voided"));
  EXPECT_EQ(after[1].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(after[1].orderStatus, QStringLiteral("active"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find(after[1].clientOrderId.value_or(QString())) != nullptr; }, 10000));

  // the history shows it voided, never refunded for more than was paid
  waitTask(OrderRecords(tdb()).setOrderStatus(held.id, QStringLiteral("refunded"), true));
  openHistory();
  EXPECT_EQ(historyStatus(invoice), QStringLiteral("REFUNDED"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<OrdersHistoryLoaded>(historyScreen->cubit()->state()); }, 10000));
  const OrdersSummary summary = std::get<OrdersHistoryLoaded>(historyScreen->cubit()->state()).summary;
  EXPECT_EQ(summary.refunded, 1);
  EXPECT_EQ(summary.refundedTotal, 0.0);
}

// ---- a discount belongs to its cart

TEST_F(CheckMoneyTest, ADiscountStaysWithItsCheckThroughParksResumesAndPayments) {
  openRegister();
  pickNewTable(QStringLiteral("12"));
  tapDrink(2);  // Juice 4.00
  pickNewTable(QStringLiteral("14"));
  tapDrink(0);  // Tea 2.50
  tapDrink(1);  // Coffee 3.00
  discount(10);
  EXPECT_EQ(settledTotals()->discountAmount(), 0.55);

  // table 12 resumed from the picker is totalled without table 14's discount
  resumeTable(QStringLiteral("12"));
  ASSERT_TRUE(registerCartJson.contains("Juice"));
  EXPECT_EQ(settledTotals()->discountPercent, 0.0);
  EXPECT_EQ(settledTotals()->toPay(), 4.35);
  // and a phone order started meanwhile has none either
  pickNewCaller(QStringLiteral("555-0142"), QStringLiteral("Sarah"));
  tapDrink(4);  // Pop 1.00
  EXPECT_EQ(settledTotals()->discountPercent, 0.0);

  // table 14 keeps its own after the park and the resume
  resumeTable(QStringLiteral("14"));
  EXPECT_EQ(settledTotals()->discountPercent, 10.0);
  EXPECT_EQ(settledTotals()->toPay(), 5.43);  // 5.50 + 0.48 tax - 0.55
  press(QStringLiteral("PAY"));
  PopUpPayment* fourteen = payment();
  payCash(fourteen);
  done(fourteen);

  resumeTable(QStringLiteral("12"));
  EXPECT_EQ(settledTotals()->discountPercent, 0.0);
  press(QStringLiteral("PAY"));
  PopUpPayment* twelve = payment();
  payCash(twelve);
  done(twelve);

  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].discountPercent, 10.0);
  EXPECT_EQ(recorded[0].total, 5.43);
  EXPECT_EQ(recorded[1].discountPercent, 0.0);
  EXPECT_EQ(recorded[1].total, 4.35);
}

TEST_F(CheckMoneyTest, TheRegisterStartsWithoutADiscountAfterARestart) {
  openRegister();
  tapDrink(2);  // Juice 4.00, to go
  discount(20);
  const QString cart = registerCartJson;

  // the next run: the cart is still stored, the discount of the last run is not applied
  TotalCartBloc fresh;
  GetCartBloc lines;
  SaleTypeCubit saleType;
  fresh.add(TotalCartPress{cart});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fresh.model() && fresh.runningHandlers() == 0; }, 10000));
  EXPECT_EQ(fresh.model()->discountPercent, 0.0);
  EXPECT_EQ(fresh.discountPercent(), 0.0);
  auto* screen = new PopUpPayment({}, window, PopUpPayment::Holders{&fresh, &lines, nullptr, &saleType});
  screen->resize(1280, 720);
  screen->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueOfTender() > 0 && fresh.runningHandlers() == 0; }, 10000));
  EXPECT_EQ(screen->dueOfTender(), 4.35);
  payCash(screen);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].discountPercent, 0.0);
  EXPECT_EQ(recorded[0].total, 4.35);
  delete screen;
}

// ---- the parts of a split check add up to the check

struct SplitCase {
  const char* name;
  const char* account;             // the signed-in account: tax rate and cash prices
  int discount;                    // percent off the check
  std::vector<int> taps;           // tiles tapped: 0 Tea 2.50, 1 Coffee 3.00, 2 Juice 4.00, 3 Bun 1.05, 4 Pop 1.00
  std::vector<std::vector<std::pair<int, int>>> parts;  // per check: (cart line, units)
  std::vector<int> payOrder;       // the checks in the order they are paid
  std::vector<bool> byCard;        // per payment, in that order
  double wholeToPay = 0;           // what the whole check comes to, when the case names it
  double wholeCash = 0;            // what the whole check costs in cash, when the case names it
};

class SplitCheckSumTest : public CheckMoneyTest, public ::testing::WithParamInterface<SplitCase> {};

// A table is split on the split dialog and its parts paid on the payment screen, in the case's
// order and tenders: the recorded parts add up to the whole check to the cent.
TEST_P(SplitCheckSumTest, RecordedPartsAddUpToTheWholeCheck) {
  const SplitCase& c = GetParam();
  signIn(c.account);
  openRegister();
  pickNewTable(QStringLiteral("7"));
  for (int tile : c.taps) tapDrink(tile);
  if (c.discount > 0) discount(c.discount);
  // the check's row holds the register's cart: the parts are reckoned against it
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
  const TotalCartModel whole = *settledTotals();
  const CashDiscountConfig prices = CashDiscountConfig::fromUser(Storage().getLoginUserSync<UserModel>());
  if (c.wholeToPay > 0) EXPECT_EQ(whole.toPay(), c.wholeToPay);
  if (c.wholeCash > 0) EXPECT_EQ(prices.cashPrice(whole.toPay()), c.wholeCash);
  const QStringList keys = lineKeys();

  // every check filled at once in the dialog, then "Done for now"
  SplitBillDialog* dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  for (size_t p = 0; p < c.parts.size(); ++p) {
    if (p > 0) dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    for (const auto& [line, units] : c.parts[p]) take(dialog, keys.at(line), units);
  }
  const QString label = QStringLiteral("Check %1").arg(c.payOrder.front() + 1);
  dialog->findChild<QPushButton*>(QStringLiteral("chip:") + label)->click();
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();

  for (size_t step = 0; step < c.payOrder.size(); ++step) {
    if (step > 0) {
      dialog = openSplit();
      ASSERT_NE(dialog, nullptr);
      dialog->findChild<QPushButton*>(QStringLiteral("chip:Check %1").arg(c.payOrder[step] + 1))->click();
      dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    }
    PopUpPayment* screen = payment();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && screen->dueOfTender() > 0 && totals()->runningHandlers() == 0; }, 10000));
    settledTotals();
    if (c.byCard[step]) payCard(screen);
    else payCash(screen);
    done(screen);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo; }, 10000));
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))));

  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), c.payOrder.size());
  qint64 total = 0, tax = 0, cashOff = 0, cashPaid = 0;
  bool allCash = true;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const OrderTableData& row = recorded[i];
    total += *wholeCents(row.total);
    tax += *wholeCents(row.tax);
    const Json payload = Json::parse(row.payloadJson.value_or(QString()).toStdString());
    const qint64 off = payload.contains("cash_discount") ? *wholeCents(QString::fromStdString(payload["cash_discount"].get<std::string>()).toDouble()) : 0;
    cashOff += off;
    cashPaid += *wholeCents(row.total) - off;
    allCash = allCash && row.paymentType == QStringLiteral("cash");
    EXPECT_EQ(*wholeCents(payload["total"].get<double>()), *wholeCents(row.total));
  }
  EXPECT_EQ(total, *wholeCents(whole.toPay())) << "the parts' totals against the whole check's";
  EXPECT_EQ(tax, *wholeCents(whole.tax)) << "the parts' tax against the whole check's";
  if (allCash) {
    EXPECT_EQ(cashOff, *wholeCents(prices.cashDiscountAmount(whole.toPay())));
    EXPECT_EQ(cashPaid, *wholeCents(prices.cashPrice(whole.toPay())));
  }
}

const char* const kTax10 = R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax"})";
const char* const kTax8875 = R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax"})";
const char* const kNoTaxCash4 =
    R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})";
const char* const kTax10Cash4 =
    R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})";
const char* const kTax8875Cash4 =
    R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})";

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCheckSumTest,
    ::testing::Values(
        SplitCase{"three_buns_at_10_percent_last_first", kTax10, 0, {3, 3, 3}, {{{0, 1}}, {{0, 1}}, {{0, 1}}}, {2, 0, 1},
                  {false, false, false}, 3.46},
        SplitCase{"three_dollars_at_8875_by_card", kTax8875, 0, {4, 4, 4}, {{{0, 1}}, {{0, 1}}, {{0, 1}}}, {0, 1, 2},
                  {true, true, true}, 3.26},
        SplitCase{"ten_percent_off_in_two_parts", kTax8875, 10, {3, 3, 3}, {{{0, 2}}, {{0, 1}}}, {1, 0}, {false, true}},
        SplitCase{"cash_price_in_three_parts", kNoTaxCash4, 0, {3, 3, 3}, {{{0, 1}}, {{0, 1}}, {{0, 1}}}, {1, 2, 0},
                  {false, false, false}, 3.15, 3.02},
        SplitCase{"everything_in_four_parts_any_order", kTax8875Cash4, 10, {0, 1, 3, 3, 4, 4, 4},
                  {{{0, 1}, {3, 1}}, {{1, 1}}, {{2, 1}, {3, 1}}, {{2, 1}, {3, 1}}}, {3, 0, 2, 1}, {false, true, false, true}},
        SplitCase{"two_parts_in_cash_at_10_percent", kTax10Cash4, 10, {3, 3, 4, 4, 4}, {{{0, 1}, {1, 2}}, {{0, 1}, {1, 1}}},
                  {1, 0}, {false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what a sign-out and the next sign-in keep and what they do not

// The register's sign-out and sign-in as the program runs them: the screens closed, the session
// ended, the next account signed in and the register opened again.
class SignInAgainTest : public CheckMoneyTest {
 protected:
  AuthenticationBloc* auth() {
    if (!scope->exists<AuthenticationBloc>())
      scope->provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    return scope->read<AuthenticationBloc>();
  }
  void signInAs(const char* account) {
    auth()->add(AuthenticationStarted{QString::fromUtf8(account)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth()->state()); }, 10000));
  }
  void signOutAndIn(const char* account) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != window && (qobject_cast<QDialog*>(top) || top->inherits("PopUpPayment"))) delete top;
    delete window;
    window = nullptr;
    home = nullptr;
    settle(10);
    auth()->add(LogoutPressed{});
    ASSERT_TRUE(QTest::qWaitFor([&] {
      clock.advance(500);
      return std::holds_alternative<NotAuthenticated>(auth()->state());
    }, 10000));
    ASSERT_NO_FATAL_FAILURE(signInAs(account));
    // sign-out emptied the menu; the next sign-in brings it again
    waitTask(tdb().deleteFrom(tdb().categoryTable).go());
    waitTask(tdb().deleteFrom(tdb().productTable).go());
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}, {"Bun", 1.05}, {"Pop", 1.0}});
    openRegister();
  }
};

// Another account signs in: the first payment screen it opens asks that account's cash price,
// not the one the last account's screens read.
TEST_F(SignInAgainTest, ThePaymentScreenAsksTheSignedInAccountsCashPrice) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kTax10Cash4));
  openRegister();
  tapDrink(2);  // Juice 4.00: 4.40, 4.22 in cash
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> first = payment();
  ASSERT_TRUE(first);
  first->chooseTender(QStringLiteral("cash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->dueOfTender() == 4.22; }, 10000));

  ASSERT_NO_FATAL_FAILURE(signOutAndIn(R"({"userid":"77","username":"Blue Spoon","tax":10,"tax_label":"Tax"})"));
  tapDrink(2);
  settledTotals();
  // what a cashier's first taps see, before the screen has read anything itself
  auto* screen = new PopUpPayment({}, window, PopUpPayment::Holders{totals(), scope->read<GetCartBloc>(), nullptr, scope->read<SaleTypeCubit>()});
  screen->chooseTender(QStringLiteral("cash"));
  EXPECT_EQ(screen->dueOfTender(), 4.40) << "the last account's cash price";
  screen->resize(1280, 720);
  screen->show();
  payCash(screen);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.back().paid, 4.40);
  EXPECT_FALSE(Json::parse(recorded.back().payloadJson.value_or(QString()).toStdString()).contains("cash_discount"));
  delete screen;
}

// A table at 10 % off is split and one part paid; the till signs out and in again with the table
// kept: the rest of it is still 10 % off, and the parts add up to the check.
TEST_F(SignInAgainTest, ASplitChecksDiscountStaysWithItThroughASignOut) {
  ASSERT_NO_FATAL_FAILURE(signInAs(kTax10));
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(0);  // Tea 2.50
  tapDrink(1);  // Coffee 3.00
  discount(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
  const TotalCartModel whole = *settledTotals();
  const QStringList keys = lineKeys();
  SplitBillDialog* dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
  take(dialog, keys.at(1), 1);
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 2"))->click();
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
  PopUpPayment* part = payment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && part->dueOfTender() > 0 && totals()->runningHandlers() == 0; }, 10000));
  payCash(part);
  done(part);
  ASSERT_EQ(orders().size(), 1u);
  const OrderTableData first = orders().front();
  EXPECT_EQ(first.discountPercent, 10.0);

  ASSERT_NO_FATAL_FAILURE(signOutAndIn(kTax10));
  resumeTable(QStringLiteral("7"));
  EXPECT_EQ(settledTotals()->discountPercent, 10.0) << "the rest of the check priced without its discount";
  press(QStringLiteral("PAY"));
  part = payment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return part->dueOfTender() > 0 && totals()->runningHandlers() == 0; }, 10000));
  payCash(part);
  done(part);
  std::vector<OrderTableData> recorded = orders();
  ASSERT_FALSE(recorded.empty());
  const OrderTableData last = recorded.back();
  EXPECT_EQ(last.discountPercent, 10.0);
  EXPECT_EQ(*wholeCents(first.total) + *wholeCents(last.total), *wholeCents(whole.toPay()))
      << "the parts " << first.total << " and " << last.total << " against the check's " << whole.toPay();
}

TEST_F(SignInAgainTest, ADiscountedToGoCartCarriedToANewCheckKeepsItsDiscountThroughASignOut) {
  for (const bool toTable : {true, false}) {
    SCOPED_TRACE(toTable ? "to a new table" : "to a new phone order");
    ASSERT_NO_FATAL_FAILURE(signInAs(kTax10));
    openRegister();
    tapDrink(0);  // Tea 2.50, to go
    tapDrink(1);  // Coffee 3.00
    discount(10);
    if (toTable) ASSERT_NO_FATAL_FAILURE(pickNewTable(QStringLiteral("8")));
    else ASSERT_NO_FATAL_FAILURE(pickNewCaller(QStringLiteral("555-0188"), QStringLiteral("Pat")));
    ASSERT_EQ(settledTotals()->discountPercent, 10.0);
    const SaleTypeState carried = SaleTypeCubit::current;
    EXPECT_EQ(TotalCartBloc::parkedDiscount(carried), 10.0) << "the new check does not keep the discount it was carried with";
    ASSERT_NO_FATAL_FAILURE(signOutAndIn(kTax10));
    EXPECT_EQ(TotalCartBloc::parkedDiscount(carried), 10.0) << "the carried check's discount went at the sign-out";
    if (toTable) {
      resumeTable(QStringLiteral("8"));
      EXPECT_EQ(settledTotals()->discountPercent, 10.0) << "the rest of the check priced without its discount";
    }
    ASSERT_NO_FATAL_FAILURE(signOutAndIn(kTax10));
  }
}

// A discounted to-go cart carried to a new check, then its last line removed: the discount ends
// there as on the register, so the lines rung next are not priced with it after a sign-out.
TEST_F(SignInAgainTest, ACarriedChecksDiscountEndsWithItsLastLineThroughASignOut) {
  for (const bool toTable : {true, false}) {
    SCOPED_TRACE(toTable ? "a new table" : "a new phone order");
    ASSERT_NO_FATAL_FAILURE(signInAs(kTax10));
    openRegister();
    tapDrink(0);  // Tea 2.50, to go
    discount(10);
    if (toTable) ASSERT_NO_FATAL_FAILURE(pickNewTable(QStringLiteral("8")));
    else ASSERT_NO_FATAL_FAILURE(pickNewCaller(QStringLiteral("555-0188"), QStringLiteral("Pat")));
    ASSERT_EQ(settledTotals()->discountPercent, 10.0);
    GetCart* list = home->orderPart()->cartList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    DetailProduct* edit = window->findChild<DetailProduct*>();
    ASSERT_TRUE(edit);
    edit->deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->lineCount() == 0 && registerCartJson == "[]"; }, 10000));
    tapDrink(1);  // Coffee 3.00, rung with no discount shown
    ASSERT_EQ(settledTotals()->discountPercent, 0.0);
    waitTask(RegisterCartWriteThrough::allWritten());
    const SaleTypeState check = SaleTypeCubit::current;
    ASSERT_NO_FATAL_FAILURE(signOutAndIn(kTax10));
    EXPECT_EQ(TotalCartBloc::parkedDiscount(check), 0.0) << "the check kept the discount its emptied cart had";
    if (toTable) resumeTable(QStringLiteral("8"));
    else resumeCaller(QStringLiteral("Pat"));
    EXPECT_EQ(settledTotals()->discountPercent, 0.0) << "the lines rung after the discount ended are priced with it";
    ASSERT_NO_FATAL_FAILURE(signOutAndIn(kTax10));
  }
}

// ---- a part's receipt shows what the part was charged

// The money lines of a receipt, printed or previewed, in cents by label; "DISCOUNT (10%)" is
// "DISCOUNT" and its amount is taken without the minus.
std::map<std::string, qint64> receiptFigures(const QString& text) {
  static const QRegularExpression line(
      QStringLiteral(R"((?<![A-Z])(SUBTOTAL|TAX|DISCOUNT|TIP|TOTAL)(?: \(\d+%\))?: -?\$([0-9,]+\.[0-9]{2}))"));
  std::map<std::string, qint64> figures;
  for (auto it = line.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    figures[m.captured(1).toStdString()] = *wholeCents(m.captured(2).remove(QLatin1Char(',')).toDouble());
  }
  return figures;
}

// The lines the payment screen's preview shows.
QString previewed(PopUpPayment* screen) {
  screen->findChild<QPushButton*>(QStringLiteral("previewReceipt"))->click();
  ReceiptPreviewDialog* dialog = nullptr;
  (void)QTest::qWaitFor([&] { return (dialog = screen->findChild<ReceiptPreviewDialog*>()) && dialog->isVisible(); },
                        10000);
  if (!dialog) return {};
  const QString text = dialog->lines().join(QLatin1Char('\n'));
  delete dialog;
  return text;
}

// The receipt "Print Receipt" sends to the loopback printer.
QString printed(PopUpPayment* screen, const LoopbackPrinter& printer) {
  const qsizetype before = printer.jobs().size();
  screen->findChild<QPushButton*>(QStringLiteral("printReceipt"))->click();
  QString receipt;
  (void)QTest::qWaitFor(
      [&] {
        for (qsizetype i = before; i < printer.jobs().size(); ++i)
          if (printer.jobs().at(i).contains("SUBTOTAL")) receipt = QString::fromLatin1(printer.jobs().at(i));
        return !receipt.isEmpty();
      },
      10000);
  return receipt;
}

// Three buns (1.05 each) at 10 % tax and 10 % off, a bun on each check, paid check 1, 2, 3: the
// whole check's 0.32 off is shared 0.11, 0.11, 0.10, while a bun's own 10 % is 0.10. Each part's
// receipt, previewed before and after payment and printed, shows the part's share and adds up
// to what the part was charged.
TEST_F(CheckMoneyTest, APartsReceiptShowsTheDiscountItWasChargedAndAddsUpToItsTotal) {
  struct Part {
    int check;
    double subtotal, tax, discount, total;
  };
  const Part parts[] = {{1, 1.05, 0.10, 0.11, 1.04}, {2, 1.05, 0.11, 0.11, 1.05}, {3, 1.05, 0.10, 0.10, 1.05}};
  signIn(kTax10);
  LoopbackPrinter printer;
  waitTask(FindPrinterRepository().saveIdentifier(QStringLiteral("ip|Bar|Network|127.0.0.1:%1").arg(printer.port())));
  openRegister();
  pickNewTable(QStringLiteral("7"));
  for (int i = 0; i < 3; ++i) tapDrink(3);
  discount(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
  const QString bun = decodeCartLines(registerCartJson).at(0).key;
  SplitBillDialog* dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  for (int check = 1; check <= 3; ++check) {
    if (check > 1) dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    take(dialog, bun, 1);
  }

  for (const Part& part : parts) {
    SCOPED_TRACE(QStringLiteral("check %1").arg(part.check).toStdString());
    if (part.check > 1) {
      dialog = openSplit();
      ASSERT_NE(dialog, nullptr);
    }
    dialog->findChild<QPushButton*>(QStringLiteral("chip:Check %1").arg(part.check))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    PopUpPayment* screen = payment();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && screen->dueOfTender() > 0 && totals()->runningHandlers() == 0; }, 10000));
    settledTotals();
    const std::map<std::string, qint64> charged = {{"SUBTOTAL", *wholeCents(part.subtotal)},
                                                   {"TAX", *wholeCents(part.tax)},
                                                   {"DISCOUNT", *wholeCents(part.discount)},
                                                   {"TOTAL", *wholeCents(part.total)}};
    const auto expectReceipt = [&](const QString& text, const char* which) {
      std::map<std::string, qint64> shown = receiptFigures(text);
      EXPECT_EQ(shown, charged) << which;
      EXPECT_EQ(shown["SUBTOTAL"] + shown["TAX"] - shown["DISCOUNT"], shown["TOTAL"]) << which << ": the lines do not add up";
    };
    expectReceipt(previewed(screen), "previewed before payment");
    payCash(screen);
    const OrderTableData row = orders().back();
    EXPECT_EQ(*wholeCents(row.total), *wholeCents(part.total));
    EXPECT_EQ(*wholeCents(row.subtotal + row.tax - row.total), *wholeCents(part.discount)) << "the discount the part was charged";
    expectReceipt(previewed(screen), "previewed once paid");
    expectReceipt(printed(screen, printer), "printed");
    done(screen);
  }
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))));
}


// ---- every door of a check asks what it still owes

// Platters of 40.00, untaxed, sixth in the first category, for round sums; the server's
// settle route answers 200.
class CheckDoorsTest : public CheckMoneyTest {
 protected:
  void SetUp() override {
    CheckMoneyTest::SetUp();
    addUntaxedPlate(30, "Platter", 40.0, 5);
    server.route(QStringLiteral("order/settle"), FakeBackOffice::Reply::json({{"success", 1}}));
  }
  static constexpr int kPlatter = 5;

  bool splitDialogShown() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (SplitBillDialog* d : top->findChildren<SplitBillDialog*>())
        if (d->isVisible()) return true;
    return false;
  }
  // A phone order of two platters (80.00) held for pickup; its order row id.
  qint64 holdEightyForPickup() {
    pickNewCaller(QStringLiteral("555-0180"), QStringLiteral("Omar"));
    tapDrink(kPlatter);
    tapDrink(kPlatter);
    press(QStringLiteral("HOLD FOR PICKUP"));
    EXPECT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
    const std::vector<OrderTableData> rows = orders();
    EXPECT_EQ(rows.size(), 1u);
    if (rows.empty()) return 0;
    EXPECT_EQ(rows.back().total, 80.0);
    return rows.back().id;
  }
  // Table `number` opened on the register with two platters (80.00), its check's row written.
  void openEightyTable(const QString& number) {
    pickNewTable(number);
    tapDrink(kPlatter);
    tapDrink(kPlatter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(number))->cart == registerCartJson; }, 10000));
  }
  OrderTableData row(qint64 id) { return waitTask(OrderRecords(tdb()).byId(id)).value_or(OrderTableData{}); }
  // The register's 80.00 table split in two checks of one platter each; check 1's payment screen
  // open on its 40.00.
  void openFirstOfTwoParts(QPointer<PopUpPayment>& part) {
    const QString platter = lineKeys().at(0);
    SplitBillDialog* dialog = openSplit();
    ASSERT_NE(dialog, nullptr);
    take(dialog, platter, 1);
    dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    take(dialog, platter, 1);
    dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    part = payment();
    ASSERT_TRUE(part);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && part->dueOfTender() == 40.0 && !part->busy(); }, 10000));
  }
  // Sets the quantity of the register's first line on its edit dialog.
  void setFirstLineQuantity(int quantity) {
    const QList<CartItem> lines = readCartText(registerCartJson);
    ASSERT_FALSE(lines.isEmpty());
    QPointer<DetailProduct> edit = DetailProduct::openForLine(window, lines[0]);
    ASSERT_NE(edit, nullptr);
    edit->quantityStepper()->setValue(quantity);
    edit->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit || !edit->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readCartText(registerCartJson).isEmpty() && readCartText(registerCartJson)[0].quantity == quantity; }, 10000));
    settledTotals();
  }
  // Resumes Omar's held phone order from the phone picker.
  void resumeOmar() {
    ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
    settledTotals();
  }
  // Omar's order resumed, a pop more (1.00 and its tax), held again; `cart` takes what the
  // register asked for the new cart.
  void holdOmarAgainWithAPop(double* cart = nullptr) {
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
    tapDrink(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() > 80.0; }, 10000));
    if (cart) *cart = totals()->model()->toPay();
    const QString held = registerCartJson;
    press(QStringLiteral("HOLD FOR PICKUP"));
    ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
    // the snack of the first hold may still show: the check itself says when it holds the new cart
    ASSERT_TRUE(QTest::qWaitFor([&] { return !orders().empty() && orders().front().order == held; }, 10000));
  }
  QString checksSnack() const {
    SnackBar* bar = checksScreen ? SnackBar::of(checksScreen) : nullptr;
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  // Moves the fake clock on, one status poll at a time, until `done`.
  void runUntil(const std::function<bool()>& done) {
    runPollsUntil(clock, done);
    ASSERT_TRUE(QTest::qWaitFor(done, 10000));
  }
  // Moves the clock on until Open Checks lists one check, with `paid` taken, neither it nor the
  // check `was` busy; its id (a check held with another cart than the back office's copy is a row
  // of its own once a part is taken).
  qint64 openCheckWith(double paid, qint64 was) {
    qint64 open = 0;
    runUntil([&] {
      const std::vector<OrderTableData> listed = waitTask(CheckOutRepository().openChecks());
      open = listed.size() == 1 && listed.front().paid == paid ? listed.front().id : 0;
      return open != 0 && !checksScreen->isLocked(open) && !checksScreen->isLocked(was);
    });
    return open;
  }
  // Taps the check on Open Checks; its settle sheet.
  void openSheet(qint64 id, QDialog*& sheet) {
    checksScreen->settle(id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("settleSheet")))
        if (d->isVisible()) sheet = d;
      return sheet != nullptr;
    }, 10000));
  }
  // Taps the check on Open Checks and chooses `tender` ("settleCash" or "settleCard").
  void settleOn(qint64 id, const char* tender) {
    QDialog* sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));
    sheet->findChild<QPushButton*>(QString::fromLatin1(tender))->click();
  }
  // Omar's 80.00 held for pickup and settled by card on Open Checks, the terminal keeping the sale
  // (it approves 50.00 once told to) and ignoring its cancel: the check is listed again, unpaid,
  // with a sale that may still charge it.
  void settleEightyOnACardThatKeepsIt(qint64& id) {
    openRegister();
    id = holdEightyForPickup();
    openChecks();
    terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true, .approvedAmount = 50.0});
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
    runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1 && terminal.sales().front().polls > 0 &&
                          checksScreen->bodyKind() == QLatin1String("list"); });
    ASSERT_EQ(row(id).paid, 0.0);
  }
  // The settlements the server received: payment type and amount.
  std::vector<std::pair<std::string, std::string>> settlements() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& request : server.requestsTo(QStringLiteral("order/settle"))) {
      const Json body = request.json();
      out.emplace_back(body.value("payment_type", ""), body.value("amount", ""));
    }
    return out;
  }
};

// SPLIT BILL closes the screen no more than the close button does, and is gone once paid.
TEST_F(CheckDoorsTest, SplitBillLeavesAScreenThatTookMoneyAsItWas) {
  struct Case {
    const char* name;
    QString table;
    std::function<void(PopUpPayment*)> reach;   // brings the screen where SPLIT BILL is tapped
    std::function<void(PopUpPayment*)> finish;  // pays what is left
  };
  const std::vector<Case> cases = {
      {"paid", QStringLiteral("4"), [&](PopUpPayment* s) { payCash(s); }, [](PopUpPayment*) {}},
      {"partly paid", QStringLiteral("5"),
       [&](PopUpPayment* s) {
         terminal.queue(ValorTerminal::Plan{.approvedAmount = 70.0});
         chargeCard(s);
         ASSERT_TRUE(QTest::qWaitFor([&] { return s->partlyPaid().has_value() && !s->busy(); }, 10000));
       },
       [&](PopUpPayment* s) {
         s->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
         EXPECT_EQ(s->dueOfTender(), 50.0);
         payCash(s);
       }},
      {"card running", QStringLiteral("6"),
       [&](PopUpPayment* s) {
         terminal.queue(ValorTerminal::Plan{.pendingPolls = 3});
         s->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
         s->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
         ASSERT_TRUE(QTest::qWaitFor([&] { return s->valorBloc()->saleLive(); }, 10000));
       },
       [&](PopUpPayment* s) {
         runUntil([&] { return s->isPaid(); });
       }},
  };
  openRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = orders().size();
    pickNewTable(c.table);
    for (int i = 0; i < 3; ++i) tapDrink(kPlatter);  // a 120.00 table
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 120.0; }, 10000));
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    ASSERT_TRUE(screen);
    auto* split = screen->findChild<QPushButton*>(QStringLiteral("tender_split"));
    ASSERT_NE(split, nullptr);
    ASSERT_NO_FATAL_FAILURE(c.reach(screen));
    const PaymentSaleState state = screen->saleHolder()->state();
    const QString cart = registerCartJson;
    if (state.isPaid()) EXPECT_FALSE(split->isVisible()) << "offered once paid";
    split->click();
    settle(30);
    ASSERT_TRUE(screen) << "SPLIT BILL closed the screen";
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(splitDialogShown());
    EXPECT_EQ(screen->saleHolder()->state(), state);
    EXPECT_EQ(registerCartJson, cart);
    ASSERT_NO_FATAL_FAILURE(c.finish(screen));
    ASSERT_TRUE(screen->isPaid());
    done(screen);
    // one order for the whole table, paid in full
    const std::vector<OrderTableData> recorded = orders();
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(recorded.back().total, 120.0);
    EXPECT_EQ(recorded.back().paid, 120.0);
    EXPECT_TRUE(registerCartJson.isEmpty() || registerCartJson == QLatin1String("[]"));
  }
  EXPECT_EQ(terminal.charges(), 2);
}

// An 80.00 check the card paid 50.00 of stays on Open Checks with 30.00 due, and cash then
// settles it: one settlement per tender, adding up to the check. The same when that approval
// comes late and is recorded at launch.
class PartlyPaidCheckTest : public CheckDoorsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PartlyPaidCheckTest, StaysOpenUntilWhatWasTakenCoversIt) {
  const bool late = GetParam();
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  terminal.queue(late ? ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true, .approvedAmount = 50.0}
                      : ValorTerminal::Plan{.approvedAmount = 50.0});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1 && terminal.sales().front().polls > 0 &&
                        checksScreen->bodyKind() != QLatin1String("loading"); });
  if (late) {
    EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
    terminal.finish(terminal.sales().front().reqTxnId, ValorTerminal::Outcome::approve);
    waitTask(CardSaleRecorder::settleAtLaunch());
    checksScreen->refresh();
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).paid == 50.0 && checksScreen->bodyKind() == QLatin1String("list"); }, 10000));
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  ASSERT_EQ(checksScreen->shownRows().size(), 1u);
  EXPECT_EQ(checksScreen->shownRows().front().id, id);
  const QModelIndex shown = checksScreen->listView()->model()->index(0, 0);
  EXPECT_TRUE(shown.data(Qt::UserRole + 1).toString().contains(QStringLiteral("Omar")));
  EXPECT_EQ(shown.data(Qt::UserRole + 3).toDouble(), 30.0) << "the list shows what is still due";

  // the register does not take the whole order again for the phone order of that check
  ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && exact && exact->isVisible() && screen->dueOfTender() > 0; }, 10000));
  exact->click();
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  EXPECT_TRUE(waitSnack(PopUpPayment::kCheckPartlyPaid));
  EXPECT_FALSE(screen->isPaid());
  screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  settle(20);
  EXPECT_EQ(snack(), PopUpPayment::kCheckPartlyPaid);
  EXPECT_EQ(terminal.sales().size(), 1) << "no card sale for the whole order";
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  EXPECT_EQ(row(id).paid, 50.0);

  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paid, 80.0);
  EXPECT_EQ(row(id).total, 80.0);
  EXPECT_EQ(orders().size(), 1u);
  EXPECT_TRUE(checksScreen->shownRows().empty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return settlements().size() == 2; }, 10000));
  EXPECT_EQ(settlements(), (std::vector<std::pair<std::string, std::string>>{{"valor", "50.00"}, {"cod", "30.00"}}));
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

INSTANTIATE_TEST_SUITE_P(Card, PartlyPaidCheckTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("ApprovedLate") : std::string("Approved"); });

// Omar's 80.00 check has a card sale the terminal approves for 50.00 after it gave up. Its settle
// sheet on Open Checks shows 80.00 due when a sign-in records that approval in the background:
// the list follows it, and a tender tapped on the sheet takes nothing at a due other than the one
// shown (the terminal is not asked for another amount); it is refused with what is due now,
// which the next tap takes.
class SheetDueTest : public CheckDoorsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SheetDueTest, OpenChecksTakesNoTenderAtADueOtherThanTheSheetShowed) {
  const char* tender = GetParam();
  qint64 id = 0;
  ASSERT_NO_FATAL_FAILURE(settleEightyOnACardThatKeepsIt(id));

  // the sheet opens at 80.00; the approval is recorded behind it
  QDialog* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));
  ASSERT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("settleTitle"))->text().contains(QStringLiteral("$80.00")));
  terminal.finish(terminal.sales().back().reqTxnId, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  ASSERT_EQ(row(id).paid, 50.0);
  const int charges = terminal.charges();
  sheet->findChild<QPushButton*>(QString::fromLatin1(tender))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(id); }, 10000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return checksSnack().contains(QStringLiteral("$30.00 is due now, not $80.00")); }, 10000))
      << checksSnack().toStdString();
  EXPECT_EQ(row(id).paid, 50.0) << "a tender was taken at another due than the sheet showed";
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(terminal.charges(), charges) << "the terminal was asked for another amount than the sheet showed";

  // the list shows what is due now, and that is what the next tap takes
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return checksScreen->shownRows().size() == 1u &&
           checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble() == 30.0;
  }, 10000));
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paid, 80.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settlements().size() == 2; }, 10000));
  EXPECT_EQ(settlements(), (std::vector<std::pair<std::string, std::string>>{{"valor", "50.00"}, {"cod", "30.00"}}));
}

INSTANTIATE_TEST_SUITE_P(Tenders, SheetDueTest, ::testing::Values("settleCash", "settleCard"),
                         [](const auto& info) { return std::string(info.param).substr(6); });

// As above, but the sign-in's run is still asking the terminal about the approval when Card is
// tapped: the door reads the check at the 80.00 the sheet showed, then waits for that run, which
// records the 50.00. The door charges nothing and says what is due now: the terminal was about to
// be asked for 80.00 on a check that owes 30.00.
TEST_F(CheckDoorsTest, OpenChecksCardDoorChargesNothingOnceARunItWaitedForChangedTheDue) {
  qint64 id = 0;
  ASSERT_NO_FATAL_FAILURE(settleEightyOnACardThatKeepsIt(id));

  // the door's charger, reached once the door has read the check
  struct Charger {
    OpenChecksScreen::CardCharger kept = OpenChecksScreen::cardCharger();
    ~Charger() { OpenChecksScreen::cardCharger() = kept; }
  } charger;
  int reached = 0;
  OpenChecksScreen::cardCharger() = [&reached, real = charger.kept](QWidget* screen, std::shared_ptr<CheckOutRepository> repository,
                                                                     OrderTableData check, double tip, bool terminalTip) {
    ++reached;
    return real(screen, std::move(repository), std::move(check), tip, terminalTip);
  };

  QDialog* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));
  // the terminal approves; a sign-in's run asks it about the sale, and its answer waits
  terminal.finish(terminal.sales().back().reqTxnId, ValorTerminal::Outcome::approve);
  server.hold(QStringLiteral("valor/sale/status"));
  const auto recorded = std::make_shared<bool>(false);
  QCoro::Task<void> run = [](std::shared_ptr<bool> done) -> QCoro::Task<void> {
    QCoro::Task<void> settling = CardSaleRecorder::settleAtLaunch();
    co_await std::move(settling);
    *done = true;
  }(recorded);
  StateHolder::launch(std::move(run));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/status")) == 1; }, 10000));
  const qsizetype sales = terminal.sales().size();
  sheet->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reached == 1; }, 10000));
  server.release(QStringLiteral("valor/sale/status"));
  // the door ends, or asks the terminal
  ASSERT_TRUE(QTest::qWaitFor([&] { return *recorded && (!checksScreen->isLocked(id) || terminal.sales().size() > sales); }, 10000));
  ASSERT_EQ(terminal.sales().size(), sales) << "the terminal was asked for " << terminal.sales().back().amount
                                            << " on a check that owes 30.00";
  EXPECT_TRUE(QTest::qWaitFor([&] { return checksSnack().contains(QStringLiteral("$30.00 is due now, not $80.00")); }, 10000))
      << checksSnack().toStdString();
  EXPECT_EQ(row(id).paid, 50.0);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
}

// Omar's held order gets a card start on the register's payment screen that gets no answer. Open
// Checks refuses cash and a new card sale for it, naming the door that ends such a sale: PAY on
// the register, then "Terminal shows no sale".
TEST_F(CheckDoorsTest, OpenChecksNamesTheDoorThatEndsAStartWithoutAnAnswer) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_NO_FATAL_FAILURE(resumeCaller(QStringLiteral("Omar")));
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(screen));

  const qsizetype started = terminal.sales().size();
  openChecks();
  for (const auto& [tender, expected] : {std::pair{"settleCash", OpenChecksScreen::kCheckUnanswered},
                                         std::pair{"settleCard", OpenChecksScreen::kEarlierUnanswered}}) {
    const QString said = expected;
    ASSERT_NO_FATAL_FAILURE(settleOn(id, tender));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(id) && checksSnack() == said; }, 10000))
        << tender << ": " << checksSnack().toStdString();
  }
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(terminal.sales().size(), started) << "a card sale reached the terminal while another may be asking";
  server.release(QStringLiteral("valor/sale"));
}

// The list follows a card sale recorded in the background, without a refresh.
TEST_F(CheckDoorsTest, OpenChecksFollowsACardSaleRecordedInTheBackground) {
  qint64 id = 0;
  ASSERT_NO_FATAL_FAILURE(settleEightyOnACardThatKeepsIt(id));
  const auto listed = [&] { return checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble(); };
  ASSERT_EQ(listed(), 80.0);
  terminal.finish(terminal.sales().front().reqTxnId, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == 30.0; }, 10000)) << "the list still shows " << listed();
}

// A card sale without a final status for a held phone order stops cash on the other screen;
// its approval is recorded once it comes, also when the check was paid meanwhile elsewhere.
TEST_F(CheckDoorsTest, OpenChecksCardSaleWithoutAFinalStatusStopsCashOnTheRegister) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1; });
  const QString late = terminal.sales().front().reqTxnId;

  // the register resumes the phone order: cash is refused while that sale may still charge
  ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && exact && exact->isVisible() && screen->dueOfTender() > 0; }, 10000));
  exact->click();
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
  settle(20);
  EXPECT_FALSE(screen->isPaid());
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(orders().size(), 1u);
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();

  // the check is paid meanwhile on another till; then the terminal approves: the charge is
  // recorded as a sale of its own, which the history shows paid and refundable
  waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  ASSERT_EQ(row(id).payStatus, QStringLiteral("paid"));
  terminal.finish(late, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(recorded[1].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(recorded[1].paid, 80.0);
  EXPECT_EQ(recorded[1].order, recorded[0].order);
  EXPECT_NE(recorded[1].clientOrderId, recorded[0].clientOrderId);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  openHistory();
  const QString invoice = QStringLiteral("#") + QString::number(recorded[1].invoiceNo);
  ASSERT_GE(historyRow(invoice), 0);
  EXPECT_EQ(historyStatus(invoice), QStringLiteral("PAID"));
  QMenu* menu = historyScreen->openActions(historyRow(invoice));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(entry(menu, "Refund")->isEnabled());
  menu->close();
  EXPECT_EQ(terminal.charges(), 1);
}

TEST_F(CheckDoorsTest, TheRegistersCardSaleWithoutAFinalStatusStopsCashOnOpenChecks) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
  chargeCard(screen);
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(screen->valorBloc()->state()));
  const QString late = terminal.sales().front().reqTxnId;
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));

  // Open Checks refuses cash for that check while the register's sale may still charge
  openChecks();
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(checksSnack(), OpenChecksScreen::kCheckOnTerminal);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));

  // the approval is recorded at launch: it pays the held check, once
  terminal.finish(late, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row(id).paymentType, QStringLiteral("valor"));
  EXPECT_EQ(row(id).paid, 80.0);
  EXPECT_EQ(orders().size(), 1u);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

// A card sale for a held phone order without a final status, started on Open Checks or on the
// register: holding the order again is refused, so the check keeps the cart the card may still
// charge, and the approval pays that check once, in full.
class HoldWaitsTest : public CheckDoorsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HoldWaitsTest, HoldForPickupWaitsForACardSaleOfItsPhoneOrder) {
  const bool onOpenChecks = GetParam();
  openRegister();
  const qint64 id = holdEightyForPickup();
  const OrderTableData held = row(id);
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
  if (onOpenChecks) {
    openChecks();
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
    runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1; });
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
  } else {
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    ASSERT_TRUE(screen);
    chargeCard(screen);
    ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(screen->valorBloc()->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  }
  const QString late = terminal.sales().back().reqTxnId;

  // one platter off, then held again: refused while that sale may still charge 80.00
  ASSERT_NO_FATAL_FAILURE(setFirstLineQuantity(1));
  press(QStringLiteral("HOLD FOR PICKUP"));
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterOnTerminal));
  EXPECT_EQ(row(id).total, 80.0) << "the check being charged took another cart";
  EXPECT_EQ(row(id).order, held.order);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::phone) << "the register let the order go";

  // the approval pays the check it was asked for, once and in full
  terminal.finish(late, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row(id).paid, 80.0);
  EXPECT_EQ(row(id).total, 80.0);
  EXPECT_EQ(orders().size(), 1u);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

INSTANTIATE_TEST_SUITE_P(Card, HoldWaitsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("OnOpenChecks") : std::string("OnTheRegister"); });

// A held phone order whose check is paid in part, held again: the check keeps what it took and
// owes the rest of its new cart; a cart that comes to no more than was paid is refused.
TEST_F(CheckDoorsTest, HoldingAPartlyPaidPhoneOrderAgainKeepsWhatItTook) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  terminal.queue(ValorTerminal::Plan{.approvedAmount = 50.0});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return row(id).paid == 50.0 && !checksScreen->isLocked(id); });

  // a pop more (1.00 and its tax): what was paid stays, the rest of the new cart is due
  double grown = 0;
  ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop(&grown));
  ASSERT_LT(grown, 82.0);
  EXPECT_EQ(row(id).total, grown);
  EXPECT_EQ(row(id).paid, 50.0);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  openChecks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() == QLatin1String("list"); }, 10000));
  EXPECT_EQ(checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble(), toPrecision(grown - 50.0, 2));

  // down to one platter and the pop, less than the 50.00 paid: refused, the check as it was
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  ASSERT_NO_FATAL_FAILURE(setFirstLineQuantity(1));
  press(QStringLiteral("HOLD FOR PICKUP"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return snack().contains(CheckOutRepository::kPaidBeyondCart); }, 10000)) << snack().toStdString();
  EXPECT_EQ(row(id).total, grown);
  EXPECT_EQ(row(id).paid, 50.0);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("open"));
  EXPECT_EQ(orders().size(), 1u);

  // the rest in cash on Open Checks: one settlement per tender, adding up to the check
  openChecks();
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paid, grown);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settlements().size() == 2; }, 10000));
  EXPECT_EQ(settlements(), (std::vector<std::pair<std::string, std::string>>{{"valor", "50.00"}, {"cod", toFixed(grown - 50.0, 2).toStdString()}}));
  EXPECT_EQ(terminal.charges(), 1);
}

// A part's card sale without a final status: SPLIT BILL does not open the split dialog, where
// its units could be moved onto another part and paid again; the approval pays the part once.
TEST_F(CheckDoorsTest, SplitBillWaitsForAPartsCardSaleWithoutAFinalStatus) {
  openRegister();
  ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("9")));
  QPointer<PopUpPayment> part;
  ASSERT_NO_FATAL_FAILURE(openFirstOfTwoParts(part));

  // check 1's card sale times out; its screen is closed and the table comes back
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true});
  chargeCard(part);
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(part->valorBloc()->state()));
  const QString late = terminal.sales().front().reqTxnId;
  part->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !part && !activeSubCheck; }, 10000));

  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->dueOfTender() == 80.0; }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_split"))->click();
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartOnTerminal));
  settle(30);
  ASSERT_FALSE(splitDialogShown()) << "the split dialog opened while a part's card sale may still charge";
  ASSERT_TRUE(screen && screen->isVisible());
  EXPECT_FALSE(screen->openCardSales().empty()) << "the sale is named where its status can be checked";

  // the approval pays check 1; the register and its screen take the other 40.00, paid in cash
  terminal.finish(late, ValorTerminal::Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->dueOfTender() > 0 && screen->dueOfTender() < 80.0 && !screen->busy(); }, 10000));
  settle(30);  // its keypad is built anew for what is left
  payCash(screen);
  done(screen);
  const std::vector<OrderTableData> recorded = orders();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(recorded[0].total + recorded[1].total, 80.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("9"))));
}

// A part's payment screen that goes without closing (destroyed, not finished) still gives the
// register back the whole table: the part's share is never parked as the table's cart.
TEST_F(CheckDoorsTest, APartsScreenGoneWithoutClosingGivesTheWholeTableBack) {
  openRegister();
  ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("9")));
  const QString whole = registerCartJson;
  QPointer<PopUpPayment> part;
  ASSERT_NO_FATAL_FAILURE(openFirstOfTwoParts(part));

  delete part.data();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activeSubCheck && registerCartJson == whole; }, 10000))
      << "the register still holds the part";
  pickNewTable(QStringLiteral("10"));  // table 9 is parked
  settle(20);
  const auto nine = waitTask(DiningTableRepository().getByTableNo(QStringLiteral("9")));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->cart, whole) << "table 9 was parked with its part's share";
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> next = payment();
  EXPECT_TRUE(next) << "the register is still waiting on the part's screen";
  if (next) next->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
}

// ---- what a check took is one list of tenders, written in one place

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

// The order history's figures, merged with the server's copy as the sales report shows them.
class CheckWritesTest : public CheckDoorsTest {
 protected:
  OrdersHistoryLoaded loadedHistory() {
    openHistory();
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<OrdersHistoryLoaded>(historyScreen->cubit()->state()); }, 10000));
    const auto* loaded = std::get_if<OrdersHistoryLoaded>(&historyScreen->cubit()->state());
    return loaded ? *loaded : OrdersHistoryLoaded{};
  }
  // Every sale and check the till holds, as the sales report sums them.
  OrdersSummary localSummary() {
    std::vector<UnifiedOrder> all;
    for (const OrderTableData& r : orders()) all.push_back(UnifiedOrder::fromLocal(r));
    return OrdersSummary::of(all);
  }
  // Settles `id` by card on Open Checks with a custom tip of `tip` asked at the till.
  void settleByCardWithTip(qint64 id, const QString& tip) {
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("tipDialog")))
        if (d->isVisible()) dialog = d;
      return dialog != nullptr;
    }, 10000));
    dialog->findChild<QLineEdit*>(QStringLiteral("customTip"))->setText(tip);
    dialog->findChild<QPushButton*>(QStringLiteral("addTip"))->click();
  }
  // PAY on the register and the card asked for the whole due, approved for `approved`.
  QPointer<PopUpPayment> cardApprovedFor(double approved) {
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> screen = payment();
    EXPECT_TRUE(screen);
    if (!screen) return screen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
    terminal.queue(Plan{.approvedAmount = approved});
    chargeCard(screen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
    return screen;
  }
};

// A phone order paid on Open Checks while the register still holds it is taken nowhere again:
// neither in cash, nor by a hold, on the register or its payment screen.
struct PaidElsewhereCase {
  const char* name;
  bool byLateCard;  // else in cash; a card sale without a final status approved later, recorded by the register
};
class PaidElsewhereTest : public CheckWritesTest, public ::testing::WithParamInterface<PaidElsewhereCase> {};

TEST_P(PaidElsewhereTest, APhoneOrderPaidOnOpenChecksIsNotTakenAgainOnTheRegister) {
  const PaidElsewhereCase c = GetParam();
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  openChecks();
  if (c.byLateCard) {
    terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
    runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1; });
    terminal.finish(terminal.sales().front().reqTxnId, Outcome::approve);
  } else {
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  }
  delete checksScreen;

  // PAY in cash on the register (its screen records the late approval first), where the
  // register still offers it
  if (actions()->button(QStringLiteral("PAY"))) press(QStringLiteral("PAY"));
  if (QPointer<PopUpPayment> screen = actions()->button(QStringLiteral("PAY")) ? payment() : nullptr) {
    if (c.byLateCard) ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(CardSaleBook(tdb()).all()).empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    settle(30);
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    if (exact && exact->isVisible() && exact->isEnabled()) exact->click();
    screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
    settle(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy(); }, 10000));
    EXPECT_FALSE(screen->isPaid()) << "the plates were taken again";
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  }
  // HOLD FOR PICKUP makes no second check for the plates
  if (actions()->button(QStringLiteral("HOLD FOR PICKUP"))) press(QStringLiteral("HOLD FOR PICKUP"));
  settle(50);

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u) << "a second sale or check for one phone order";
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(rows[0].paid, 80.0);
  EXPECT_TRUE(waitTask(tdb().select(tdb().phoneOrderTable).get()).empty());
  EXPECT_EQ(terminal.charges(), c.byLateCard ? 1 : 0);
  EXPECT_NE(SaleTypeCubit::current.phoneOrderId, std::optional<qint64>(rows[0].id)) << "the register still holds a paid order";
}

INSTANTIATE_TEST_SUITE_P(Cases, PaidElsewhereTest,
                         ::testing::Values(PaidElsewhereCase{"InCash", false}, PaidElsewhereCase{"ByALateCard", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A card approved for less, then the till dies before the rest is taken: the approval is
// recorded at the next start as what it took, and the rest stays due on Open Checks.
// What the register holds: a table's check, or a held phone order resumed.
struct RegisterCheckCase {
  const char* name;
  bool table;  // else a held phone order, resumed
};
class KilledAfterPartTest : public CheckWritesTest, public ::testing::WithParamInterface<RegisterCheckCase> {};

TEST_P(KilledAfterPartTest, ThePartTakenBeforeAKillLeavesTheRestDue) {
  const RegisterCheckCase c = GetParam();
  openRegister();
  if (c.table) {
    ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("7")));
  } else {
    holdEightyForPickup();
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
  }
  QPointer<PopUpPayment> screen = cardApprovedFor(50.0);
  ASSERT_TRUE(screen);
  ASSERT_EQ(screen->dueOfTender(), 30.0);
  // the till dies: the screen goes without a word; the next start records what the card took
  delete screen.data();
  waitTask(CardSaleRecorder::settleAtLaunch());

  std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  const qint64 id = rows[0].id;
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("open")) << "closed with 30.00 never asked";
  EXPECT_EQ(rows[0].paid, 50.0);
  EXPECT_EQ(rows[0].total, 80.0);
  openChecks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() == QLatin1String("list"); }, 10000));
  ASSERT_EQ(checksScreen->shownRows().size(), 1u);
  EXPECT_EQ(checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble(), 30.0);

  // the rest in cash there: one settlement per tender, the check paid once
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paid, 80.0);
  // on a loaded machine the check's own post may have timed out: the outbox sends it again after
  // its gap, and the settlements follow it
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (settlements().size() < 2) {
      clock.advance(OrderOutbox::kRetryGapMs);
      waitTask(SyncEngine::instance().flush());
      waitTask(SyncEngine::instance().flushSettlements());
    }
    return settlements().size() == 2;
  }, 10000));
  EXPECT_EQ(settlements(), (std::vector<std::pair<std::string, std::string>>{{"valor", "50.00"}, {"cod", "30.00"}}));
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.card, 50.0);
  EXPECT_DOUBLE_EQ(summary.cash, 30.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_EQ(orders().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledAfterPartTest,
                         ::testing::Values(RegisterCheckCase{"Table", true}, RegisterCheckCase{"HeldPhoneOrder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same, but the approval is recorded while the register still holds what it was asked for:
// by the next payment screen's own asking (PAY tapped again), or by a recorder with no screen
// open (at a sign-in). The sale is recorded once, open for the rest; no screen calls it paid and
// the register lets go of what was recorded, so nothing charges its cart again.
struct PartRecordedLaterCase {
  const char* name;
  enum { table, phone, toGo } holds;
  bool payAgain;  // else recorded with no screen open
};
class PartRecordedLaterTest : public CheckWritesTest, public ::testing::WithParamInterface<PartRecordedLaterCase> {};

TEST_P(PartRecordedLaterTest, ThePartIsRecordedOnceAndItsCartIsNotSoldAgain) {
  const PartRecordedLaterCase c = GetParam();
  openRegister();
  if (c.holds == PartRecordedLaterCase::table) {
    ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("7")));
  } else if (c.holds == PartRecordedLaterCase::phone) {
    holdEightyForPickup();
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
  } else {
    tapDrink(kPlatter);
    tapDrink(kPlatter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
  }
  QPointer<PopUpPayment> first = cardApprovedFor(50.0);
  ASSERT_TRUE(first);
  delete first.data();  // gone without a word, its approval still in the book
  settle(20);

  QPointer<PopUpPayment> screen;
  if (c.payAgain) {
    press(QStringLiteral("PAY"));
    screen = payment();
    ASSERT_TRUE(screen);
    // its opening asks the terminal about the earlier sale and records what the card took
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return waitTask(CardSaleBook(tdb()).all()).empty() && orders().size() == 1 && orders()[0].paid == 50.0 &&
             (!screen || !screen->busy());
    }, 10000));
    settle(30);
    EXPECT_FALSE(screen && screen->isPaid()) << "a sale the card paid 50.00 of is shown paid";
    // told in words that stay until read, not in a passing toast
    if (screen) {
      QString words;
      for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("lateShortfall")))
        if (box->isVisible()) words = box->text() + QLatin1Char(' ') + box->informativeText();
      EXPECT_TRUE(words.contains(QStringLiteral("Open Checks"))) << words.toStdString();
    }
  } else {
    waitTask(CardSaleRecorder::settleAtLaunch());
    settle(30);
  }
  EXPECT_TRUE(TotalCartBloc::isEmptyCart(registerCartJson)) << "the register still holds a cart that was recorded";
  if (!c.payAgain) {
    press(QStringLiteral("PAY"));
    settle(30);
    for (PopUpPayment* open : window->findChildren<PopUpPayment*>())
      if (open->isVisible()) screen = open;
  }
  // cash for whatever the screen in front of the cashier asks makes no second sale
  if (screen) {
    screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
    auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
    if (QTest::qWaitFor([&] { return screen && !screen->busy() && exact->isVisible() && screen->dueOfTender() > 0; }, 2000)) {
      exact->click();
      screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
      settle(50);
    }
  }
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u) << "the cart was sold again";
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("open"));
  EXPECT_EQ(rows[0].paid, 50.0);
  EXPECT_EQ(rows[0].total, 80.0);
  EXPECT_EQ(terminal.charges(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PartRecordedLaterTest,
                         ::testing::Values(PartRecordedLaterCase{"TablePayAgain", PartRecordedLaterCase::table, true},
                                           PartRecordedLaterCase{"PhoneOrderPayAgain", PartRecordedLaterCase::phone, true},
                                           PartRecordedLaterCase{"ToGoPayAgain", PartRecordedLaterCase::toGo, true},
                                           PartRecordedLaterCase{"TableNoScreen", PartRecordedLaterCase::table, false},
                                           PartRecordedLaterCase{"PhoneOrderNoScreen", PartRecordedLaterCase::phone, false},
                                           PartRecordedLaterCase{"ToGoNoScreen", PartRecordedLaterCase::toGo, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A to-go cart whose card sale is not recorded yet is not carried over to a new table or phone
// order: the approval, recorded later, would find no cart of its own and the lines would be sold
// again on the new check.
struct CarriedCase {
  const char* name;
  bool table;  // else a new caller's phone order
};
class CarriedCartTest : public CheckWritesTest, public ::testing::WithParamInterface<CarriedCase> {};

TEST_P(CarriedCartTest, ACartWhoseCardSaleIsNotRecordedStaysToGo) {
  openRegister();
  tapDrink(kPlatter);
  tapDrink(kPlatter);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
  const QString cart = registerCartJson;
  QPointer<PopUpPayment> first = cardApprovedFor(50.0);
  ASSERT_TRUE(first);
  delete first.data();  // gone without a word, its approval still in the book
  settle(20);

  if (GetParam().table) {
    ASSERT_NO_FATAL_FAILURE(enterNewTable(QStringLiteral("7")));
  } else {
    bar()->segment(2)->click();
    auto* sheet = waitFor<PhonePickerSheet>("PhonePickerSheet");
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->phoneField(), QStringLiteral("5550100"));
    sheet->nameField()->setText(QStringLiteral("Lena"));
    sheet->startButton()->click();
  }
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterOnTerminal)) << snack().toStdString();
  settle(30);
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_EQ(registerCartJson, cart);
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))).has_value());
  EXPECT_TRUE(waitTask(tdb().select(tdb().phoneOrderTable).get()).empty());

  // PAY records the approval for its own cart, which the register then lets go of
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(CardSaleBook(tdb()).all()).empty() && (!screen || !screen->busy()); }, 10000));
  settle(30);
  EXPECT_FALSE(screen && screen->isPaid());
  EXPECT_TRUE(TotalCartBloc::isEmptyCart(registerCartJson));
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paid, 50.0);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("open"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CarriedCartTest,
                         ::testing::Values(CarriedCase{"ToANewTable", true}, CarriedCase{"ToANewPhoneOrder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A check paid 50.00 by card and 30.00 in cash is reported as such, wherever it was paid.
struct TwoTendersCase {
  const char* name;
  bool onOpenChecks;  // else on the register, its phone order's hold still on its way to the server
};
class TwoTendersTest : public CheckWritesTest, public ::testing::WithParamInterface<TwoTendersCase> {};

TEST_P(TwoTendersTest, ACheckPaidByCardAndCashIsReportedByTender) {
  const TwoTendersCase c = GetParam();
  openRegister();
  if (!c.onOpenChecks) server.hold(QStringLiteral("checkout"));
  const qint64 id = holdEightyForPickup();
  if (c.onOpenChecks) {
    openChecks();
    terminal.queue(Plan{.approvedAmount = 50.0});
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
    runUntil([&] { return row(id).paid == 50.0 && !checksScreen->isLocked(id); });
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  } else {
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
    QPointer<PopUpPayment> screen = cardApprovedFor(50.0);
    ASSERT_TRUE(screen);
    screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
    ASSERT_EQ(screen->dueOfTender(), 30.0);
    payCash(screen);
    done(screen);
    server.release(QStringLiteral("checkout"));
  }
  ASSERT_EQ(orders().size(), 1u);
  EXPECT_EQ(row(id).paid, 80.0);
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.card, 50.0);
  EXPECT_DOUBLE_EQ(summary.cash, 30.0);
  EXPECT_DOUBLE_EQ(summary.netSales, 80.0);
  EXPECT_EQ(terminal.charges(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoTendersTest,
                         ::testing::Values(TwoTendersCase{"OnOpenChecks", true}, TwoTendersCase{"OnTheRegisterHoldUnanswered", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A partly paid phone order held again owes the tip its card took with the plates.
// A card approval recorded after its check was paid in full elsewhere is a charge of its own: it
// took what the terminal approved, and none of the tenders of the check it was started for.
TEST_F(CheckWritesTest, ACardChargeOnACheckPaidMeanwhileTakesOnlyItsOwnTender) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  CheckOutRepository repository;
  waitTask(repository.settleOpenCheck(id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0, QString(), QString(),
                                      QString(), 50.0));
  ASSERT_EQ(row(id).paid, 50.0);
  // a card sale for the 30.00 due is approved but not recorded yet, while cash pays those 30.00
  const ValorSaleResult approval = terminalApproval(QStringLiteral("tx-30"), 30.0);
  waitTask(CardSaleBook(tdb()).keep(
      CardSale{.reqTxnId = QStringLiteral("r-30"), .amount = 30, .context = OpenCheckCardSale{id}.toJson(), .approval = approval}));
  waitTask(repository.settleOpenCheck(id, QStringLiteral("cod"), QStringLiteral("none"), 0.0));
  ASSERT_EQ(row(id).payStatus, QStringLiteral("paid"));

  waitTask(CardSaleRecorder::settleAtLaunch());
  const std::vector<OrderTableData> all = orders();
  ASSERT_EQ(all.size(), 2u);
  const std::vector<OrderTender> own = CheckTenders::of(all[1]);
  ASSERT_EQ(own.size(), 1u) << "the charge took the check's tenders too";
  EXPECT_EQ(own.front().paymentType, QStringLiteral("valor"));
  EXPECT_DOUBLE_EQ(own.front().amount, 30.0);
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.card, 80.0);
  EXPECT_DOUBLE_EQ(summary.cash, 30.0);
}

// A card sale that the recorder asks about while another door records its approval: the
// recorder's answer comes after, and the sale is recorded once, not put back to be recorded again.
TEST_F(CheckWritesTest, AnApprovalRecordedByAnotherDoorWhileTheRecorderAsksIsRecordedOnce) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1; });
  const QString late = terminal.sales().front().reqTxnId;
  terminal.finish(late, Outcome::approve);

  server.hold(QStringLiteral("valor/sale/status"));
  QCoro::Task<void> asking = CardSaleRecorder::settleAtLaunch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale/status")) > 0; }, 10000));
  // meanwhile Open Checks records the approval it was given
  const ValorTerminal::Sale* sale = terminal.find(late);
  ASSERT_NE(sale, nullptr);
  const std::vector<CardSale> book = waitTask(CardSaleBook(tdb()).all());
  ASSERT_EQ(book.size(), 1u);
  ASSERT_EQ(book[0].serverId(), late);
  waitTask(CheckOutRepository().settleOpenCheck(id, QStringLiteral("valor"), QStringLiteral("none"), 0.0, 0.0, QString(),
                                                sale->transactionId, book[0].reqTxnId, 80.0));
  ASSERT_EQ(row(id).payStatus, QStringLiteral("paid"));
  server.release(QStringLiteral("valor/sale/status"));
  waitTask(std::move(asking));

  EXPECT_EQ(orders().size(), 1u) << "the approval was recorded a second time, as a charge of its own";
  EXPECT_EQ(CheckTenders::of(row(id)).size(), 1u);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  EXPECT_EQ(terminal.charges(), 1);
}

// A sale one door dropped as taking nothing (its cancel confirmed) whose approval another door
// then sees is kept again and recorded: the card took the money.
TEST_F(CheckWritesTest, AnApprovalAfterItsSaleWasDroppedAsTakingNothingIsRecorded) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  CardSaleBook book(tdb());
  CardSale sale{.reqTxnId = QStringLiteral("r-80"), .amount = 80, .context = OpenCheckCardSale{id}.toJson()};
  waitTask(book.keep(sale));
  waitTask(book.drop(sale.reqTxnId));
  const ValorSaleResult approval = terminalApproval(QStringLiteral("tx-80"), 80.0);
  sale.approval = approval;
  EXPECT_TRUE(waitTask(book.keepApproval(sale)));
  waitTask(CardSaleRecorder::settleAtLaunch());
  EXPECT_EQ(row(id).payStatus, QStringLiteral("paid"));
  EXPECT_EQ(row(id).paid, 80.0);
  // once recorded, a late word about it puts nothing back
  EXPECT_FALSE(waitTask(book.keepApproval(sale)));
  EXPECT_TRUE(waitTask(book.all()).empty());
}

TEST_F(CheckWritesTest, HoldingAPartlyPaidPhoneOrderAgainKeepsItsTipOwed) {
  const TipConfig saved = TipConfigRepository::current;
  TipConfigRepository::current = TipConfig{.enabled = true, .askOnTerminal = false};
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  terminal.queue(Plan{.approvedAmount = 50.0});
  ASSERT_NO_FATAL_FAILURE(settleByCardWithTip(id, QStringLiteral("10")));
  runUntil([&] { return row(id).paid == 50.0 && !checksScreen->isLocked(id); });
  ASSERT_EQ(terminal.sales().front().body.value("amount", Json()), Json("90.00"));
  ASSERT_EQ(row(id).total, 90.0);
  ASSERT_EQ(row(id).tipAmount, 10.0);

  // a pop more, held again: the plates, the pop and the tip, less the 50.00 taken
  double cart = 0;
  ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop(&cart));
  EXPECT_EQ(row(id).total, toPrecision(cart + 10.0, 2));
  EXPECT_EQ(row(id).tipAmount, 10.0);
  openChecks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() == QLatin1String("list"); }, 10000));
  EXPECT_EQ(checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble(), toPrecision(cart + 10.0 - 50.0, 2));
  TipConfigRepository::current = saved;
}

// A held phone order the server may already have, whatever became of its hold, paid on the
// register: the server keeps the one open check and is told, in its settlement, what was taken.
struct ServerMayHaveCase {
  const char* name;
  enum class Hold { replyLost, postOutWhenRunsAbandoned, heldAgainLarger, replyLostThenHeldAgainLarger } hold;
};

class ServerMayHaveTest : public CheckWritesTest, public ::testing::WithParamInterface<ServerMayHaveCase> {};

TEST_P(ServerMayHaveTest, APaidHeldCheckIsSettledOnTheServerForWhatWasTaken) {
  using Hold = ServerMayHaveCase::Hold;
  const Hold hold = GetParam().hold;
  openRegister();
  if (hold == Hold::replyLost || hold == Hold::replyLostThenHeldAgainLarger)
    server.setFaults(FakeBackOffice::Faults{.lostAfterStore = 1, .paths = {QStringLiteral("checkout")}});
  if (hold == Hold::postOutWhenRunsAbandoned) server.hold(QStringLiteral("checkout"));
  const qint64 id = holdEightyForPickup();
  switch (hold) {
    case Hold::replyLost:
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::failed; }, 10000));
      server.clearFaults();
      break;
    case Hold::replyLostThenHeldAgainLarger:
      // the server stored the first cart; the till, without its answer, holds a larger one
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::failed; }, 10000));
      server.clearFaults();
      ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop());
      ASSERT_TRUE(QTest::qWaitFor([&] { return !registerCartJson.contains("Platter"); }, 10000));
      clock.advance(OrderOutbox::kRetryGapMs);
      waitTask(SyncEngine::instance().flush());
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
      break;
    case Hold::postOutWhenRunsAbandoned:
      // a kill or another account's sign-in while the server holds the answer: the run drops it
      ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
      SyncEngine::abandonRuns();
      server.release(QStringLiteral("checkout"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::pending && SyncEngine::runsUnderWay() == 0; }, 10000));
      break;
    case Hold::heldAgainLarger:
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
      ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop());
      ASSERT_TRUE(QTest::qWaitFor([&] { return !registerCartJson.contains("Platter"); }, 10000));
      break;
  }
  ASSERT_EQ(desk.stored(), 1);

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr) << snack().toStdString();
  payCash(screen);
  done(screen);
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(SyncEngine::instance().flush());
  waitTask(SyncEngine::instance().flushSettlements());
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
  waitTask(SyncEngine::instance().flushSettlements());
  const OrderTableData paid = row(id);
  ASSERT_EQ(paid.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(desk.stored(), 1);
  const OrderDesk::Order* order = desk.find(paid.clientOrderId.value_or(QString()));
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->body.value("payment_type", std::string()), "open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return settlements().size() == 1; }, 10000)) << "the server keeps the check open";
  const auto [tender, amount] = settlements().front();
  EXPECT_EQ(tender, "cash");
  // a settlement without an amount settles the server's copy at the total it holds
  const double told = amount.empty() ? order->body.value("total", 0.0) : QString::fromStdString(amount).toDouble();
  EXPECT_EQ(toFixed(told, 2).toStdString(), toFixed(paid.paid, 2).toStdString()) << "the server's open copy holds " << order->body.value("total", 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerMayHaveTest,
                         ::testing::Values(ServerMayHaveCase{"HoldReplyLost", ServerMayHaveCase::Hold::replyLost},
                                           ServerMayHaveCase{"HoldPostOutWhenRunsAbandoned",
                                                             ServerMayHaveCase::Hold::postOutWhenRunsAbandoned},
                                           ServerMayHaveCase{"HeldAgainLarger", ServerMayHaveCase::Hold::heldAgainLarger},
                                           ServerMayHaveCase{"HoldReplyLostThenHeldAgainLarger",
                                                             ServerMayHaveCase::Hold::replyLostThenHeldAgainLarger}),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone order held again after the server had its first cart, then paid on Open Checks, is
// recorded and reported at the cart that was paid.
TEST_F(CheckWritesTest, APhoneOrderHeldAgainIsReportedAtTheCartThatWasPaid) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
  double cart = 0;
  ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop(&cart));
  openChecks();
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000))
      << checksSnack().toStdString();
  EXPECT_EQ(row(id).paid, cart);

  const OrdersHistoryLoaded history = loadedHistory();
  ASSERT_EQ(history.orders.size(), 1u);
  EXPECT_EQ(history.orders[0].source, QStringLiteral("both"));
  EXPECT_DOUBLE_EQ(history.orders[0].total, cart);
  EXPECT_DOUBLE_EQ(history.summary.netSales, cart);
  EXPECT_DOUBLE_EQ(history.summary.cash, cart);
}

// The back-office simulator takes the settlement the till sends for a phone order held, held again
// with a pop more and paid: it lists one order, paid, at what was taken, and its sales report
// agrees with the till's own.
struct SimulatorSettleCase {
  const char* name;
  enum class Door { registerCash, openChecksCash, openChecksCardWithTip } door;
  const char* paymentType;
  double tip;
};

class SimulatorSettleTest : public CheckWritesTest, public ::testing::WithParamInterface<SimulatorSettleCase> {
 protected:
  void SetUp() override {
    CheckWritesTest::SetUp();
    installOrderSettleRoute(server, desk, history);
    installSalesReportRoute(server, desk, history);
    savedTips = TipConfigRepository::current;
  }
  void TearDown() override {
    TipConfigRepository::current = savedTips;
    CheckWritesTest::TearDown();
  }
  // What the simulator answers at `path`, asked over HTTP as the till asks it.
  Json ask(const char* path) {
    ApiProvider api;
    return waitTask(api.post(server.url(QString::fromLatin1(path)), Json::object())).data;
  }
  static std::string cents(const Json& v) {
    return toFixed(v.is_string() ? QString::fromStdString(v.get<std::string>()).toDouble() : v.get<double>(), 2).toStdString();
  }
  TipConfig savedTips;
};

TEST_P(SimulatorSettleTest, APhoneOrderHeldAgainAndPaidIsListedPaidAtWhatWasTaken) {
  using Door = SimulatorSettleCase::Door;
  const SimulatorSettleCase c = GetParam();
  if (c.tip > 0) TipConfigRepository::current = TipConfig{.enabled = true, .askOnTerminal = false};
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
  double cart = 0;
  ASSERT_NO_FATAL_FAILURE(holdOmarAgainWithAPop(&cart));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !registerCartJson.contains("Platter"); }, 10000));
  const Json held = ask("orders")["orders"];
  ASSERT_EQ(held.size(), 1u);
  ASSERT_EQ(held[0]["payment_type"], "open");
  ASSERT_EQ(cents(held[0]["total"]), "80.00") << "the server keeps the cart it was first sent";

  switch (c.door) {
    case Door::registerCash: {
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      press(QStringLiteral("PAY"));
      PopUpPayment* screen = payment();
      ASSERT_NE(screen, nullptr) << snack().toStdString();
      payCash(screen);
      done(screen);
      break;
    }
    case Door::openChecksCash:
      openChecks();
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
      break;
    case Door::openChecksCardWithTip:
      openChecks();
      ASSERT_NO_FATAL_FAILURE(settleByCardWithTip(id, QString::number(c.tip)));
      runUntil([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); });
      break;
  }
  const double taken = toPrecision(cart + c.tip, 2);
  ASSERT_EQ(row(id).paid, taken);
  // a run under way may have read the settlements before this one was kept: flushed again once it ends
  ASSERT_TRUE(QTest::qWaitFor([&] {
    if (SyncEngine::runsUnderWay() == 0) waitTask(SyncEngine::instance().flushSettlements());
    return waitTask(OpenCheckSettlements(tdb()).count()) == 0;
  }, 10000));
  ASSERT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 1);

  // one order, paid, with what was taken
  const Json listed = ask("orders")["orders"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  const Json& order = listed[0];
  EXPECT_EQ(order["payment_type"], std::string(c.paymentType)) << order.dump();
  EXPECT_EQ(order.value("pay_status", ""), "paid") << order.dump();
  EXPECT_EQ(cents(order["total"]), toFixed(taken, 2).toStdString()) << order.dump();
  EXPECT_EQ(cents(order.value("paid", Json(0))), toFixed(taken, 2).toStdString()) << order.dump();
  EXPECT_EQ(cents(order.value("staff_tip", Json(0))), toFixed(c.tip, 2).toStdString()) << order.dump();

  // its sales report counts it as the till does
  const Json report = ask("report/sales")["report"];
  EXPECT_EQ(cents(report["today"]), toFixed(taken, 2).toStdString()) << report.dump();
  const OrdersSummary tills = loadedHistory().summary;
  EXPECT_EQ(toFixed(tills.netSales, 2).toStdString(), cents(report["today"]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorSettleTest,
    ::testing::Values(SimulatorSettleCase{"CashOnTheRegister", SimulatorSettleCase::Door::registerCash, "cash", 0},
                      SimulatorSettleCase{"CashOnOpenChecks", SimulatorSettleCase::Door::openChecksCash, "cod", 0},
                      SimulatorSettleCase{"CardWithATipOnOpenChecks", SimulatorSettleCase::Door::openChecksCardWithTip,
                                          "valor", 5}),
    [](const auto& info) { return std::string(info.param.name); });

// A phone order of 80.00 the server holds open, paid on the register at another price than its
// plates: in cash at the cash price (4 % off, the drawer takes 76.80), by card with the terminal's
// surcharge (1.00, the card takes 81.00) or at the card's marked-up price (4 %, 83.20). The server
// holds it paid at what the till recorded paid, as the till does, not open with a difference due.
struct HeldPriceCase {
  const char* name;
  const char* account;
  bool card;
  double surcharge;
  double taken;
};

// A held phone order paid on the register, then its settlement sent: the server's copy of it.
class HeldSettleTest : public CheckWritesTest {
 protected:
  void SetUp() override {
    CheckWritesTest::SetUp();
    installOrderSettleRoute(server, desk, history);
  }

  // Closes the paid screen, sends the settlement and returns the server's one order.
  void settledOnTheServer(PopUpPayment* screen, qint64 id, Json& order) {
    ASSERT_NO_FATAL_FAILURE(done(screen));
    ASSERT_EQ(row(id).payStatus, QStringLiteral("paid"));
    // a run under way may have read the settlements before this one was kept: flushed again once it ends
    ASSERT_TRUE(QTest::qWaitFor([&] {
      if (SyncEngine::runsUnderWay() == 0) waitTask(SyncEngine::instance().flushSettlements());
      return waitTask(OpenCheckSettlements(tdb()).count()) == 0;
    }, 10000));
    ApiProvider api;
    const Json listed = waitTask(api.post(server.url(QStringLiteral("orders")), Json::object())).data["orders"];
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    order = listed[0];
  }
};

class HeldPriceSettleTest : public HeldSettleTest, public ::testing::WithParamInterface<HeldPriceCase> {};

TEST_P(HeldPriceSettleTest, AHeldPhoneOrderPaidAtAnotherPriceIsPaidOnTheServer) {
  const HeldPriceCase c = GetParam();
  signIn(c.account);
  openRegister();
  const qint64 id = holdEightyForPickup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr) << snack().toStdString();
  // the due of the tender at its price, once the account's prices are in
  const double due = toPrecision(c.taken - c.surcharge, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && (c.card ? screen->amounts().cardDue : screen->amounts().cashDue) == due; }, 10000));
  if (c.card) {
    terminal.queue(Plan{.surcharge = c.surcharge});
    ASSERT_NO_FATAL_FAILURE(payCard(screen));
    ASSERT_EQ(terminal.sales().front().approvedAmount, c.taken);
  } else {
    ASSERT_NO_FATAL_FAILURE(payCash(screen));
  }
  Json order;
  ASSERT_NO_FATAL_FAILURE(settledOnTheServer(screen, id, order));
  EXPECT_EQ(order.value("pay_status", ""), "paid") << "the server holds it open: " << order.dump();
  EXPECT_DOUBLE_EQ(order.value("paid", 0.0), row(id).paid) << order.dump();
  EXPECT_DOUBLE_EQ(order.value("total", 0.0), row(id).total) << order.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPriceSettleTest,
    ::testing::Values(
        HeldPriceCase{"CashAtTheCashPrice",
                      R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})",
                      false, 0, 76.8},
        HeldPriceCase{"CardWithASurcharge", R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax"})", true,
                      1.0, 81.0},
        HeldPriceCase{"CardAtTheMarkedUpPrice",
                      R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4,"cash_discount_markup_prices":1})",
                      true, 0, 83.2}),
    [](const auto& info) { return std::string(info.param.name); });

// A settlement cannot lower the total of the server's copy of a held check, which it was first
// sent with. Paid on the register for less than that copy (by EBT Food, without the pop's tax; or
// held again with a plate fewer), the copy is voided on the server and the paid sale sent as a
// checkout of its own: the server holds what was taken, once, and nothing open.
struct HeldLessCase {
  const char* name;
  bool ebt;  // else held again with a platter fewer
};

class HeldLessSettleTest : public HeldSettleTest, public ::testing::WithParamInterface<HeldLessCase> {};

TEST_P(HeldLessSettleTest, AHeldPhoneOrderPaidForLessThanTheServersCopyIsPaidOnTheServer) {
  const HeldLessCase c = GetParam();
  signIn(R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax","ebt_enabled":1})");
  openRegister();
  pickNewCaller(QStringLiteral("555-0180"), QStringLiteral("Omar"));
  tapDrink(kPlatter);
  tapDrink(c.ebt ? 4 : kPlatter);  // a pop (1.00 and its tax), or a second platter
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
  ASSERT_EQ(orders().size(), 1u);
  const qint64 id = orders().front().id;
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  if (!c.ebt) {
    // the platters' line down to one, held again: the server keeps the first cart
    const QString one = SplitCartMath::subtractUnits(registerCartJson, {{lineKeys().front(), 1}});
    registerCartJson = one;
    loadCartOnRegister(one);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 40.0; }, 10000));
    press(QStringLiteral("HOLD FOR PICKUP"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == one; }, 10000));
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
  }
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr) << snack().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
  if (c.ebt) {
    screen->findChild<QPushButton*>(QStringLiteral("tender_ebt"))->click();
    screen->findChild<QPushButton*>(QStringLiteral("ebtFood"))->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
  } else {
    ASSERT_NO_FATAL_FAILURE(payCash(screen));
  }
  ASSERT_NO_FATAL_FAILURE(done(screen));
  // the till: the copy voided, the sale paid, both sent
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(row(id).orderStatus, QStringLiteral("voided"));
  const OrderTableData sale = rows.back();
  EXPECT_EQ(sale.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(sale.orderStatus, QStringLiteral("active"));
  EXPECT_EQ(sale.paymentType, c.ebt ? std::optional<QString>(QStringLiteral("ebt")) : std::optional<QString>(QStringLiteral("cash")));
  EXPECT_DOUBLE_EQ(sale.paid, sale.total);
  // a run the payment started may be under way (a flush then returns at once): go on as the
  // sync's own timer would, until both are sent
  const auto bothSent = [&] { return row(id).syncStatus == OrderSync::synced && row(sale.id).syncStatus == OrderSync::synced; };
  for (int i = 0; i < 20 && !bothSent(); ++i) {
    waitTask(SyncEngine::instance().flushThenSettlements());
    (void)QTest::qWaitFor([&] { return SyncEngine::runsUnderWay() == 0; }, 5000);
    clock.advance(OrderOutbox::kRetryGapMs + 1000);
  }
  ASSERT_TRUE(bothSent()) << "copy " << row(id).syncStatus.toStdString() << " " << row(id).orderStatus.toStdString() << ", sale " << row(sale.id).syncStatus.toStdString();
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).size(), 0) << "a settlement cannot lower the copy";
  EXPECT_EQ(terminal.charges(), c.ebt ? 1 : 0);

  // the server: the copy voided, the sale paid at what was taken, nothing left open
  ApiProvider api;
  const Json listed = waitTask(api.post(server.url(QStringLiteral("orders")), Json::object())).data["orders"];
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  int active = 0;
  for (const Json& order : listed) {
    if (order.value("client_order_id", "") == row(id).clientOrderId.value_or(QString()).toStdString()) {
      EXPECT_EQ(order.value("pos_status", ""), "voided") << order.dump();
      continue;
    }
    ++active;
    EXPECT_EQ(order.value("client_order_id", ""), sale.clientOrderId.value_or(QString()).toStdString()) << order.dump();
    EXPECT_EQ(order.value("pos_status", ""), "active") << order.dump();
    EXPECT_NE(order.value("payment_type", ""), "open") << order.dump();
    EXPECT_DOUBLE_EQ(order.value("total", 0.0), sale.total) << order.dump();
  }
  EXPECT_EQ(active, 1) << listed.dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldLessSettleTest,
                         ::testing::Values(HeldLessCase{"EbtFood", true}, HeldLessCase{"HeldAgainSmaller", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A held phone order paid by EBT Food (without the pop's tax), the terminal keeping the sale past
// the screen's wait and approving it later for less: the words name the held check's invoice and
// what Open Checks asks on it (the pop's tax as well), not the sale's own shortfall.
TEST_F(HeldSettleTest, AHeldOrderPaidLateForLessByEbtNamesWhatItsCheckStillOwes) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax","ebt_enabled":1})");
  openRegister();
  pickNewCaller(QStringLiteral("555-0180"), QStringLiteral("Omar"));
  tapDrink(kPlatter);
  tapDrink(4);  // a pop: 1.00 and its tax
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
  ASSERT_EQ(orders().size(), 1u);
  const qint64 id = orders().front().id;
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen) << snack().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_ebt"))->click();
  screen->findChild<QPushButton*>(QStringLiteral("ebtFood"))->click();
  terminal.queue(ValorTerminal::Plan{.outcome = ValorTerminal::Outcome::never, .ignoreCancel = true, .approvedAmount = 30.0});
  ValorCloudBloc* bloc = screen->valorBloc();
  (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
  runCardSale(clock, bloc);
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
  ASSERT_FALSE(terminal.sales().isEmpty());
  const ValorTerminal::Sale asked = terminal.sales().back();
  ASSERT_LT(asked.amount, row(id).total) << "EBT Food asks without the pop's tax";

  terminal.finish(asked.reqTxnId, ValorTerminal::Outcome::approve);
  press(QStringLiteral("PAY"));
  screen = payment();
  ASSERT_TRUE(screen);
  auto* check = screen->findChild<QPushButton*>(QStringLiteral("checkCardSale"));
  QMessageBox* words = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("lateShortfall")))
      if (box->isVisible()) words = box;
    if (!words && screen && check && check->isVisible() && check->isEnabled() && !screen->busy()) check->click();
    return words != nullptr;
  }, 10000)) << snack().toStdString();
  const OrderTableData held = row(id);
  ASSERT_EQ(held.payStatus, QStringLiteral("open"));
  ASSERT_EQ(held.paid, 30.0);
  const QString text = words->text() + QLatin1Char('\n') + words->informativeText();
  EXPECT_TRUE(text.contains(QStringLiteral("#") + QString::number(held.invoiceNo))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("$") + QString::number(CheckDue::owed(held), 'f', 2) + QStringLiteral(" is still due")))
      << "Open Checks asks " << CheckDue::owed(held) << ": " << text.toStdString();
  EXPECT_EQ(terminal.charges(), 1);
}

// A held phone order held again smaller once the server had it, then paid: the copy the server
// holds leaves the till's checks for good, whatever the server answers to its void, and what was
// taken is recorded once, on the sale of its own.
class HeldLessCopyTest : public HeldSettleTest {
 protected:
  // Omar's two platters held and sent, then held again with one: the server's copy asks 80.00,
  // the check 40.00. Its order row id.
  qint64 heldAgainSmaller() {
    openRegister();
    const qint64 id = holdEightyForPickup();
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
    resumeOmar();
    const QString one = SplitCartMath::subtractUnits(registerCartJson, {{lineKeys().front(), 1}});
    registerCartJson = one;
    loadCartOnRegister(one);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 40.0; }, 10000));
    press(QStringLiteral("HOLD FOR PICKUP"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(id).order == one; }, 10000));
    return id;
  }
  // Sends everything owed, the retry gaps waited out. A run the payment started may be under way
  // (a flush then skips the orders): it is waited for, as the sync's own timer comes round again.
  void sendAll() {
    for (int i = 0; i < 10; ++i) {
      (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000);
      waitTask(SyncEngine::instance().flushThenSettlements());
      if (i >= 2 && waitTask(OpenCheckSettlements(tdb()).count()) == 0 && waitTask(OrderRecords(tdb()).outboxBatch()).empty()) return;
      clock.advance(OrderOutbox::kRetryGapMs + 1000);
    }
  }
};

struct RefusedCopyVoidCase {
  const char* name;
  bool onOpenChecks;  // else on the register
};
class RefusedCopyVoidTest : public HeldLessCopyTest, public ::testing::WithParamInterface<RefusedCopyVoidCase> {};

TEST_P(RefusedCopyVoidTest, ACopyWhoseVoidTheServerRefusesIsNotOfferedAgain) {
  const qint64 id = heldAgainSmaller();
  server.script(QStringLiteral("order/void"),
                FakeBackOffice::Reply::json({{"success", 0}, {"message", "This order can no longer be voided."}}, 422));
  if (GetParam().onOpenChecks) {
    openChecks();
    ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 2 && !checksScreen->isLocked(id); }, 10000)) << checksSnack().toStdString();
  } else {
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
    press(QStringLiteral("PAY"));
    PopUpPayment* screen = payment();
    ASSERT_NE(screen, nullptr) << snack().toStdString();
    ASSERT_NO_FATAL_FAILURE(payCash(screen));
    ASSERT_NO_FATAL_FAILURE(done(screen));
  }
  ASSERT_EQ(orders().size(), 2u);
  const OrderTableData sale = orders().back();
  ASSERT_EQ(sale.paid, 40.0);
  sendAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced && row(sale.id).syncStatus == OrderSync::synced; }, 10000));
  ASSERT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 1);
  // the server's word: its copy stays active there
  EXPECT_EQ(row(id).orderStatus, QStringLiteral("active"));

  // the 40.00 taken is not asked again: no check to settle, on the list or by its id
  EXPECT_TRUE(waitTask(OrderRecords(tdb()).openChecks()).empty());
  const CheckDue::Answer due = waitTask(CheckDue(tdb()).ask(CheckDue::Subject{{}, {}, id}));
  EXPECT_FALSE(due.mayTakeTender());
  EXPECT_TRUE(due.closed);
  openChecks();
  EXPECT_EQ(checksScreen->bodyKind(), QStringLiteral("empty"));
  // the sales report counts the 40.00 once, as the server holds it: the copy open, nothing on it
  const OrdersHistoryLoaded shown = loadedHistory();
  EXPECT_DOUBLE_EQ(shown.summary.cash, 40.0);
  EXPECT_DOUBLE_EQ(shown.summary.netSales, 40.0);
  EXPECT_EQ(shown.summary.voided, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedCopyVoidTest,
                         ::testing::Values(RefusedCopyVoidCase{"OnOpenChecks", true}, RefusedCopyVoidCase{"OnTheRegister", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Paid on Open Checks in part by a card approved for less, then the rest in cash: the card's part is recorded
// once, on the sale of its own with the cash, not also on the copy it leaves.
TEST_F(HeldLessCopyTest, APartTakenBeforeIsRecordedOnceOnTheSaleOfItsOwn) {
  const qint64 id = heldAgainSmaller();
  openChecks();
  terminal.queue(Plan{.approvedAmount = 25.0});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  const qint64 open = openCheckWith(25.0, id);
  ASSERT_NO_FATAL_FAILURE(settleOn(open, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(CheckOutRepository().openChecks()).empty() && !checksScreen->isLocked(open); }, 10000))
      << checksSnack().toStdString();

  ASSERT_EQ(orders().size(), 2u);
  const OrderTableData copy = row(id);
  const OrderTableData sale = orders().back();
  EXPECT_EQ(copy.orderStatus, QStringLiteral("voided"));
  EXPECT_TRUE(CheckTenders::of(copy).empty()) << "the copy keeps " << CheckTenders::sum(CheckTenders::of(copy));
  EXPECT_EQ(copy.paid, 0.0);
  EXPECT_EQ(sale.payStatus, QStringLiteral("paid"));
  EXPECT_EQ(CheckTenders::sum(CheckTenders::of(sale)), 40.0);
  double recorded = 0;
  for (const OrderTableData& r : orders()) recorded += CheckTenders::sum(CheckTenders::of(r));
  EXPECT_DOUBLE_EQ(recorded, 40.0) << "the terminal charged 25.00 and 15.00 was taken in cash";

  // the server: the copy voided, the sale paid at what was taken, once
  sendAll();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced && row(sale.id).syncStatus == OrderSync::synced; }, 10000));
  ApiProvider api;
  const Json listed = waitTask(api.post(server.url(QStringLiteral("orders")), Json::object())).data["orders"];
  double held = 0;
  for (const Json& order : listed) {
    if (order.value("pos_status", "") != "active") continue;
    for (const Json& tender : order.value("tenders", Json::array())) held += tender.value("amount", 0.0);
  }
  EXPECT_DOUBLE_EQ(held, 40.0) << listed.dump();
}

// ---- the till's reports beside the back office's, across a sign-out

// What the back office holds of the day's sales, by tender, from its own order list: an active
// order took what its tenders took (a check still open what its settlements took so far); a
// tip belongs to a paid order, in cash when that order was paid in cash.
struct DayByTender {
  double net = 0, cash = 0, card = 0, other = 0;
  double cashTips = 0, cardTips = 0;
  int voided = 0;
};

std::string cents(double v) { return toFixed(v, 2).toStdString(); }

std::string shown(const DayByTender& d) {
  return "net " + cents(d.net) + " cash " + cents(d.cash) + " card " + cents(d.card) + " other " + cents(d.other) +
         " cash tips " + cents(d.cashTips) + " card tips " + cents(d.cardTips) + " voided " + std::to_string(d.voided);
}

bool sameDay(const DayByTender& a, const DayByTender& b) { return shown(a) == shown(b); }

double listedNumber(const Json& order, const char* key) {
  if (!order.contains(key)) return 0;
  const Json& v = order[key];
  return v.is_string() ? QString::fromStdString(v.get<std::string>()).toDouble() : v.is_number() ? v.get<double>() : 0.0;
}

DayByTender backOfficesDay(const Json& listed) {
  DayByTender d;
  for (const Json& o : listed) {
    if (o.value("pos_status", "active") == "voided") ++d.voided;
    if (o.value("pos_status", "active") != "active") continue;
    const QString type = QString::fromStdString(o.value("payment_type", ""));
    const bool open = type == QStringLiteral("open") || o.value("pay_status", "paid") == "open";
    Json tenders = o.contains("tenders") ? o["tenders"] : Json::array();
    if (tenders.empty())
      tenders.push_back({{"payment_type", type.toStdString()}, {"amount", listedNumber(o, open ? "paid" : "total")}});
    for (const Json& t : tenders) {
      const double amount = listedNumber(t, "amount");
      const QString bucket = UnifiedOrder::bucketOf(QString::fromStdString(t.value("payment_type", "")));
      (bucket == QStringLiteral("cash") ? d.cash : bucket == QStringLiteral("card") ? d.card : d.other) += amount;
      d.net += amount;
    }
    const double tip = listedNumber(o, "staff_tip");
    if (open || !(tip > 0)) continue;
    (UnifiedOrder::bucketOf(type) == QStringLiteral("cash") ? d.cashTips : d.cardTips) += tip;
  }
  return d;
}

// One sale of the evening, through one door.
struct EveningCase {
  const char* name;
  enum class Sale {
    twoTendersOnOpenChecks,     // a held order paid 50.00 by card, the rest in cash, on Open Checks
    twoTendersOnTheRegister,    // a to-go sale paid the same way on the register
    partPaidStillOpen,          // a held order with 1.00 taken by card, the rest still due
    cardWithATipOnOpenChecks,   // a held order paid by card with a 5.00 tip on Open Checks
    heldAgainSmallerInCash,     // a held order held again a platter smaller, paid in cash
    heldAgainSmallerOnOpenChecks,  // the same, paid in cash on Open Checks
    ebtFood,                    // a held order with a taxed pop, paid by EBT Food
    heldAgainLargerOnOpenChecks,   // a held order held again a platter larger, paid in cash on Open Checks
    heldAgainLargerOnTheRegister,  // the same, paid in cash on the register
    heldTwoTendersOnTheRegister,   // a held order paid 50.00 by card, the rest in cash, on the register
    partPaidHeldAgainSmaller,      // a held order with 1.00 taken by card: its hold a platter smaller refused, the rest paid in cash
    heldAgainSmallerThenPartPaid,  // a held order held again a platter smaller, 1.00 taken by card, the rest in cash
    heldAgainSmallerPartPaidStillOpen,  // the same, left open with the 1.00 taken
    heldAgainLargerThenPartPaid,   // a held platter held again a platter larger, a card for 45.00, the rest in cash
    heldAgainLargerPaidInParts,    // a held order with 10.00 taken by card, held again a platter larger, a card for 35.00, the rest in cash
    heldCardWithATipOnTheRegister,  // a held order paid by card with a 15% tip on the register
    heldTipCardForLessThenCash,     // the same, the card approved for 50.00, the rest in cash
    toGoCashWithATip,               // a to-go sale paid in cash with a 15% tip
    cancelled,                  // a held order resumed and cancelled on the register
  } sale;
  bool otherAccountSignsIn = false;  // another account signs in and out before the same one again
};

class EveningReportsTest : public HeldSettleTest, public ::testing::WithParamInterface<EveningCase> {
 protected:
  static constexpr const char* kAccount = R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax","ebt_enabled":1})";
  static constexpr const char* kOtherAccount = R"({"userid":"77","username":"Blue Fork","tax":10,"tax_label":"Tax","ebt_enabled":1})";
  void SetUp() override {
    HeldSettleTest::SetUp();
    installSalesReportRoute(server, desk, history);
    savedTips = TipConfigRepository::current;
  }
  void TearDown() override {
    TipConfigRepository::current = savedTips;
    HeldSettleTest::TearDown();
  }
  AuthenticationBloc* auth() {
    if (!scope->exists<AuthenticationBloc>())
      scope->provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    return scope->read<AuthenticationBloc>();
  }
  // Sign-out as the program runs it (its clean-up included), then `account` signs in.
  void signOutAndIn(const char* account = kAccount) {
    delete historyScreen;
    delete checksScreen;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != window && (qobject_cast<QDialog*>(top) || top->inherits("PopUpPayment"))) delete top;
    delete window;
    window = nullptr;
    home = nullptr;
    settle(10);
    auth()->add(LogoutPressed{});
    ASSERT_TRUE(QTest::qWaitFor([&] {
      clock.advance(500);
      return std::holds_alternative<NotAuthenticated>(auth()->state());
    }, 10000));
    auth()->add(AuthenticationStarted{QString::fromUtf8(account)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth()->state()); }, 10000));
  }
  // Every order and settlement the till holds, sent.
  void sendEverything() {
    for (int i = 0; i < 5; ++i) {
      // a run under way makes a flush skip the orders: waited for, as the sync's timer would
      (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000);
      waitTask(SyncEngine::instance().flushThenSettlements());
      if (waitTask(OpenCheckSettlements(tdb()).count()) == 0 && waitTask(OrderRecords(tdb()).outboxBatch()).empty()) return;
      clock.advance(OrderOutbox::kRetryGapMs + 1000);
    }
    ADD_FAILURE() << "the till still holds orders or settlements to send";
  }
  // The till's day as its sales report (the orders summary) and tips report show it.
  DayByTender tillsDay() {
    const OrdersSummary summary = loadedHistory().summary;
    DayByTender d{summary.netSales, summary.cash, summary.card, summary.other, 0, 0, summary.voided};
    const TipReportRepository::Period today = TipReportRepository::periodOf(TipReportRepository::Range::today, clock.now());
    for (const TipReportRow& r : waitTask(TipReportRepository(tdb()).byStaff(today.start, today.end))) {
      d.cashTips += r.cashTips;
      d.cardTips += r.cardTips;
    }
    return d;
  }
  Json listed() {
    ApiProvider api;
    return waitTask(api.post(server.url(QStringLiteral("orders")), Json::object())).data["orders"];
  }
  double reportedToday() {
    ApiProvider api;
    return listedNumber(waitTask(api.post(server.url(QStringLiteral("report/sales")), Json::object())).data["report"], "today");
  }
  // A phone order held for pickup with the drinks `taps`; its order row id.
  qint64 holdForPickup(std::initializer_list<int> taps) {
    pickNewCaller(QStringLiteral("555-0180"), QStringLiteral("Omar"));
    for (int tap : taps) tapDrink(tap);
    press(QStringLiteral("HOLD FOR PICKUP"));
    EXPECT_TRUE(waitSnack(QStringLiteral("Held for pickup — Omar")));
    EXPECT_FALSE(orders().empty());
    const qint64 id = orders().empty() ? 0 : orders().back().id;
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::synced; }, 10000));
    return id;
  }
  void evening(EveningCase::Sale sale);
  TipConfig savedTips;
};

void EveningReportsTest::evening(EveningCase::Sale sale) {
  using Sale = EveningCase::Sale;
  switch (sale) {
    case Sale::twoTendersOnOpenChecks: {
      const qint64 id = holdForPickup({kPlatter, kPlatter});
      openChecks();
      terminal.queue(Plan{.approvedAmount = 50.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      runUntil([&] { return row(id).paid == 50.0 && !checksScreen->isLocked(id); });
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
      break;
    }
    case Sale::twoTendersOnTheRegister: {
      tapDrink(kPlatter);
      tapDrink(kPlatter);
      QPointer<PopUpPayment> screen = cardApprovedFor(50.0);
      ASSERT_TRUE(screen);
      screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
      ASSERT_NO_FATAL_FAILURE(payCash(screen));
      ASSERT_NO_FATAL_FAILURE(done(screen));
      break;
    }
    case Sale::partPaidStillOpen: {
      const qint64 id = holdForPickup({kPlatter, kPlatter});
      openChecks();
      terminal.queue(Plan{.approvedAmount = 1.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      runUntil([&] { return row(id).paid == 1.0 && !checksScreen->isLocked(id); });
      ASSERT_EQ(row(id).payStatus, QStringLiteral("open"));
      break;
    }
    case Sale::cardWithATipOnOpenChecks: {
      TipConfigRepository::current = TipConfig{.enabled = true, .askOnTerminal = false};
      const qint64 id = holdForPickup({kPlatter, kPlatter});
      openChecks();
      ASSERT_NO_FATAL_FAILURE(settleByCardWithTip(id, QStringLiteral("5")));
      runUntil([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); });
      break;
    }
    case Sale::heldAgainSmallerInCash:
    case Sale::heldAgainSmallerOnOpenChecks:
    case Sale::ebtFood: {
      const bool ebt = sale == Sale::ebtFood;
      const qint64 id = holdForPickup({kPlatter, ebt ? 4 : kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      if (!ebt) {
        const QString one = SplitCartMath::subtractUnits(registerCartJson, {{lineKeys().front(), 1}});
        registerCartJson = one;
        loadCartOnRegister(one);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 40.0; }, 10000));
        press(QStringLiteral("HOLD FOR PICKUP"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == one; }, 10000));
        if (sale == Sale::heldAgainSmallerOnOpenChecks) {
          openChecks();
          ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
          // the copy's void goes out at once (the back office may refuse it)
          ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 2 && !checksScreen->isLocked(id); }, 10000));
          if (!server.requestsTo(QStringLiteral("order/void")).isEmpty()) break;
          ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).orderStatus == QStringLiteral("voided"); }, 10000));
          break;
        }
        ASSERT_NO_FATAL_FAILURE(resumeOmar());
      }
      press(QStringLiteral("PAY"));
      PopUpPayment* screen = payment();
      ASSERT_NE(screen, nullptr) << snack().toStdString();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
      if (ebt) {
        screen->findChild<QPushButton*>(QStringLiteral("tender_ebt"))->click();
        screen->findChild<QPushButton*>(QStringLiteral("ebtFood"))->click();
        ValorCloudBloc* bloc = screen->valorBloc();
        (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
        runCardSale(clock, bloc);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
      } else {
        ASSERT_NO_FATAL_FAILURE(payCash(screen));
      }
      ASSERT_NO_FATAL_FAILURE(done(screen));
      break;
    }
    case Sale::heldAgainLargerOnOpenChecks:
    case Sale::heldAgainLargerOnTheRegister: {
      const qint64 id = holdForPickup({kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      tapDrink(kPlatter);
      ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
      const QString two = registerCartJson;
      press(QStringLiteral("HOLD FOR PICKUP"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == two; }, 10000));
      if (sale == Sale::heldAgainLargerOnOpenChecks) {
        openChecks();
        ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
        break;
      }
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      press(QStringLiteral("PAY"));
      PopUpPayment* screen = payment();
      ASSERT_NE(screen, nullptr) << snack().toStdString();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
      ASSERT_NO_FATAL_FAILURE(payCash(screen));
      ASSERT_NO_FATAL_FAILURE(done(screen));
      break;
    }
    case Sale::heldTwoTendersOnTheRegister: {
      holdForPickup({kPlatter, kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      QPointer<PopUpPayment> screen = cardApprovedFor(50.0);
      ASSERT_TRUE(screen);
      screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
      ASSERT_NO_FATAL_FAILURE(payCash(screen));
      ASSERT_NO_FATAL_FAILURE(done(screen));
      break;
    }
    case Sale::partPaidHeldAgainSmaller: {
      const qint64 id = holdForPickup({kPlatter, kPlatter});
      openChecks();
      terminal.queue(Plan{.approvedAmount = 1.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      runUntil([&] { return row(id).paid == 1.0 && !checksScreen->isLocked(id); });
      delete checksScreen;
      settle(10);
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      const QString two = registerCartJson;
      const QString one = SplitCartMath::subtractUnits(registerCartJson, {{lineKeys().front(), 1}});
      registerCartJson = one;
      loadCartOnRegister(one);
      ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 40.0; }, 10000));
      // the 1.00 may be on the back office's copy, which asks 80.00: held for less, it would be
      // paid as a sale of its own beside that copy
      press(QStringLiteral("HOLD FOR PICKUP"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return snack().contains(CheckOutRepository::kHeldBelowPaidCopy); }, 10000)) << snack().toStdString();
      EXPECT_EQ(row(id).order, two);
      EXPECT_EQ(row(id).paid, 1.0);
      EXPECT_EQ(orders().size(), 1u);
      // the rest is taken where a check paid in part is settled
      openChecks();
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
      EXPECT_EQ(row(id).paid, 80.0);
      break;
    }
    case Sale::heldAgainSmallerThenPartPaid:
    case Sale::heldAgainSmallerPartPaidStillOpen: {
      const qint64 id = holdForPickup({kPlatter, kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      const QString one = SplitCartMath::subtractUnits(registerCartJson, {{lineKeys().front(), 1}});
      registerCartJson = one;
      loadCartOnRegister(one);
      ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 40.0; }, 10000));
      press(QStringLiteral("HOLD FOR PICKUP"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == one; }, 10000));
      openChecks();
      terminal.queue(Plan{.approvedAmount = 1.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      const qint64 open = openCheckWith(1.0, id);
      EXPECT_DOUBLE_EQ(CheckDue::owed(row(open)), 39.0);
      if (sale == Sale::heldAgainSmallerPartPaidStillOpen) break;
      // everything owed sent before the rest is taken
      for (int i = 0; i < 3; ++i) {
        waitTask(SyncEngine::instance().flushThenSettlements());
        clock.advance(OrderOutbox::kRetryGapMs + 1000);
      }
      ASSERT_NO_FATAL_FAILURE(settleOn(open, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(CheckOutRepository().openChecks()).empty() && !checksScreen->isLocked(open); }, 10000))
          << checksSnack().toStdString();
      EXPECT_EQ(orders().size(), 2u);
      EXPECT_DOUBLE_EQ(CheckTenders::sum(CheckTenders::of(orders().back())), 40.0);
      break;
    }
    case Sale::heldAgainLargerThenPartPaid: {
      const qint64 id = holdForPickup({kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      tapDrink(kPlatter);
      ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
      const QString two = registerCartJson;
      press(QStringLiteral("HOLD FOR PICKUP"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == two; }, 10000));
      // 45.00 would pay the back office's copy (40.00) in full while 35.00 is still owed
      openChecks();
      terminal.queue(Plan{.approvedAmount = 45.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      const qint64 open = openCheckWith(45.0, id);
      for (int i = 0; i < 3; ++i) {
        (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000);
        waitTask(SyncEngine::instance().flushThenSettlements());
        clock.advance(OrderOutbox::kRetryGapMs + 1000);
      }
      ASSERT_NO_FATAL_FAILURE(settleOn(open, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(CheckOutRepository().openChecks()).empty() && !checksScreen->isLocked(open); }, 10000))
          << checksSnack().toStdString();
      EXPECT_DOUBLE_EQ(CheckTenders::sum(CheckTenders::of(orders().back())), 80.0);
      break;
    }
    case Sale::heldAgainLargerPaidInParts: {
      const qint64 id = holdForPickup({kPlatter});
      openChecks();
      terminal.queue(Plan{.approvedAmount = 10.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      runUntil([&] { return row(id).paid == 10.0 && !checksScreen->isLocked(id); });
      delete checksScreen;
      settle(10);
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      tapDrink(kPlatter);
      ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() == 80.0; }, 10000));
      const QString two = registerCartJson;
      press(QStringLiteral("HOLD FOR PICKUP"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).order == two; }, 10000));
      // 45.00 taken covers the back office's copy (40.00) while 35.00 is still owed
      openChecks();
      terminal.queue(Plan{.approvedAmount = 35.0});
      ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
      runUntil([&] { return row(id).paid == 45.0 && !checksScreen->isLocked(id); });
      for (int i = 0; i < 3; ++i) {
        (void)QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000);
        waitTask(SyncEngine::instance().flushThenSettlements());
        clock.advance(OrderOutbox::kRetryGapMs + 1000);
      }
      qint64 check = id;
      if (GetParam().otherAccountSignsIn) {
        // the check and its part still to send go to the account's file and come back with it
        ASSERT_NO_FATAL_FAILURE(signOutAndIn(kOtherAccount));
        ASSERT_NO_FATAL_FAILURE(signOutAndIn(kAccount));
        ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1; }, 10000));
        check = orders().front().id;
        EXPECT_EQ(row(check).paid, 45.0);
      }
      openChecks();
      ASSERT_NO_FATAL_FAILURE(settleOn(check, "settleCash"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return row(check).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(check); }, 10000));
      EXPECT_EQ(row(check).paid, 80.0);
      break;
    }
    case Sale::heldCardWithATipOnTheRegister:
    case Sale::heldTipCardForLessThenCash:
    case Sale::toGoCashWithATip: {
      TipConfigRepository::current = TipConfig{.enabled = true, .askOnTerminal = false};
      if (sale == Sale::toGoCashWithATip) {
        tapDrink(kPlatter);
        tapDrink(kPlatter);
      } else {
        holdForPickup({kPlatter, kPlatter});
        ASSERT_NO_FATAL_FAILURE(resumeOmar());
      }
      press(QStringLiteral("PAY"));
      QPointer<PopUpPayment> screen = payment();
      ASSERT_TRUE(screen) << snack().toStdString();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
      auto* fifteen = screen->findChild<QPushButton*>(QStringLiteral("tip_15%"));
      ASSERT_NE(fifteen, nullptr);
      fifteen->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total == 92.0; }, 10000)) << screen->amounts().total;
      if (sale == Sale::toGoCashWithATip) {
        ASSERT_NO_FATAL_FAILURE(payCash(screen));
      } else if (sale == Sale::heldCardWithATipOnTheRegister) {
        ASSERT_NO_FATAL_FAILURE(payCard(screen));
      } else {
        terminal.queue(Plan{.approvedAmount = 50.0});
        ASSERT_NO_FATAL_FAILURE(chargeCard(screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
        screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
        ASSERT_NO_FATAL_FAILURE(payCash(screen));
      }
      ASSERT_NO_FATAL_FAILURE(done(screen));
      break;
    }
    case Sale::cancelled: {
      (void)holdForPickup({kPlatter, kPlatter});
      ASSERT_NO_FATAL_FAILURE(resumeOmar());
      press(QStringLiteral("CANCEL"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo && registerCartJson.isEmpty(); }, 10000));
      break;
    }
  }
}

// The till's sales report and tips report show the day as the back office holds it, tender by
// tender, before a sign-out and after it (when the till reads the sales back from the server).
TEST_P(EveningReportsTest, TheTillsReportsAreTheBackOfficesByTenderAcrossASignOut) {
  signIn(kAccount);
  openRegister();
  ASSERT_NO_FATAL_FAILURE(evening(GetParam().sale));
  ASSERT_NO_FATAL_FAILURE(sendEverything());

  const DayByTender backOffice = backOfficesDay(listed());
  EXPECT_EQ(cents(backOffice.net), cents(reportedToday())) << listed().dump();
  EXPECT_GT(backOffice.net, 0);
  const DayByTender before = tillsDay();
  EXPECT_TRUE(sameDay(before, backOffice)) << "before the sign-out the till shows " << shown(before)
                                           << ", the back office " << shown(backOffice) << "\n" << listed().dump();

  ASSERT_NO_FATAL_FAILURE(signOutAndIn());
  const DayByTender after = tillsDay();
  EXPECT_TRUE(sameDay(after, backOfficesDay(listed()))) << "after the sign-out the till shows " << shown(after)
                                                        << ", the back office " << shown(backOfficesDay(listed()))
                                                        << "\n" << listed().dump();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveningReportsTest,
    ::testing::Values(EveningCase{"TwoTendersOnOpenChecks", EveningCase::Sale::twoTendersOnOpenChecks},
                      EveningCase{"TwoTendersOnTheRegister", EveningCase::Sale::twoTendersOnTheRegister},
                      EveningCase{"PartPaidStillOpen", EveningCase::Sale::partPaidStillOpen},
                      EveningCase{"CardWithATipOnOpenChecks", EveningCase::Sale::cardWithATipOnOpenChecks},
                      EveningCase{"HeldAgainSmallerInCash", EveningCase::Sale::heldAgainSmallerInCash},
                      EveningCase{"HeldAgainSmallerOnOpenChecks", EveningCase::Sale::heldAgainSmallerOnOpenChecks},
                      EveningCase{"EbtFood", EveningCase::Sale::ebtFood},
                      EveningCase{"HeldAgainLargerOnOpenChecks", EveningCase::Sale::heldAgainLargerOnOpenChecks},
                      EveningCase{"HeldAgainLargerOnTheRegister", EveningCase::Sale::heldAgainLargerOnTheRegister},
                      EveningCase{"HeldTwoTendersOnTheRegister", EveningCase::Sale::heldTwoTendersOnTheRegister},
                      EveningCase{"PartPaidHeldAgainSmaller", EveningCase::Sale::partPaidHeldAgainSmaller},
                      EveningCase{"HeldAgainSmallerThenPartPaid", EveningCase::Sale::heldAgainSmallerThenPartPaid},
                      EveningCase{"HeldAgainSmallerPartPaidStillOpen", EveningCase::Sale::heldAgainSmallerPartPaidStillOpen},
                      EveningCase{"HeldAgainLargerThenPartPaid", EveningCase::Sale::heldAgainLargerThenPartPaid},
                      EveningCase{"HeldAgainLargerPaidInParts", EveningCase::Sale::heldAgainLargerPaidInParts},
                      EveningCase{"HeldAgainLargerPaidInPartsOtherAccountBetween", EveningCase::Sale::heldAgainLargerPaidInParts, true},
                      EveningCase{"HeldCardWithATipOnTheRegister", EveningCase::Sale::heldCardWithATipOnTheRegister},
                      EveningCase{"HeldTipCardForLessThenCash", EveningCase::Sale::heldTipCardForLessThenCash},
                      EveningCase{"ToGoCashWithATip", EveningCase::Sale::toGoCashWithATip}),
    [](const auto& info) { return std::string(info.param.name); });

// A held check the till withdrew (its goods sold as a sale of their own, for less than the back
// office's copy of it, or cancelled) whose void the back office refuses: the back office keeps its
// copy open and the till lists it so, but nothing is collected on it, on Open Checks or anywhere
// else, before a sign-out and after it, whichever account signed in meanwhile.
class RefusedWithdrawalTest : public EveningReportsTest {};

TEST_P(RefusedWithdrawalTest, ACheckWhoseVoidTheBackOfficeRefusesIsNeverCollected) {
  const EveningCase c = GetParam();
  signIn(kAccount);
  openRegister();
  server.script(QStringLiteral("order/void"),
                FakeBackOffice::Reply::json({{"success", 0}, {"message", "This order can no longer be voided."}}, 422));
  ASSERT_NO_FATAL_FAILURE(evening(c.sale));
  ASSERT_NO_FATAL_FAILURE(sendEverything());
  // the held check's void has the back office's word
  const qint64 heldId = orders().front().id;
  for (int round = 0; round < 6 && row(heldId).syncStatus != OrderSync::synced; ++round) {
    (void)QTest::qWaitFor([&] { return row(heldId).syncStatus != OrderSync::syncing; }, 10000);
    if (row(heldId).syncStatus == OrderSync::synced) break;
    clock.advance(OrderOutbox::kRetryGapMs + 1000);
    waitTask(SyncEngine::instance().flushThenSettlements());
  }
  ASSERT_EQ(server.requestsTo(QStringLiteral("order/void")).size(), 1);
  const OrderTableData held = row(heldId);
  ASSERT_EQ(held.syncStatus.toStdString(), "synced");
  const OrderDesk::Order* copy = desk.find(held.clientOrderId.value_or(QString()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(history->statusOf(copy->serverId).toStdString(), "active") << "the back office keeps its copy";
  EXPECT_EQ(held.orderStatus.toStdString(), "active") << "the till lists the copy as the back office holds it";
  const CheckDue::Answer due = waitTask(CheckDue(tdb()).ask(CheckDue::Subject{{}, {}, held.id}));
  EXPECT_FALSE(due.mayTakeTender()) << "owed " << due.owed.value_or(-1);
  const auto nothingToCollect = [&](const char* when) {
    for (const OrderTableData& open : waitTask(CheckOutRepository().openChecks()))
      ADD_FAILURE() << when << ": Open Checks lists invoice " << open.invoiceNo << " owing " << CheckDue::owed(open);
    EXPECT_EQ(openChecks()->bodyKind().toStdString(), "empty") << when;
    const DayByTender till = tillsDay(), backOffice = backOfficesDay(listed());
    EXPECT_TRUE(sameDay(till, backOffice)) << when << ": the till shows " << shown(till) << ", the back office "
                                           << shown(backOffice) << "\n" << listed().dump();
  };
  nothingToCollect("the void refused");
  // the history shows it open, as the back office holds it, and says why nothing is taken on it
  const QString invoice = QStringLiteral("#") + QString::number(held.invoiceNo);
  openHistory();
  ASSERT_GE(historyRow(invoice), 0);
  EXPECT_EQ(historyStatus(invoice).toStdString(), "OPEN");
  QMenu* menu = historyScreen->openActions(historyRow(invoice));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(entry(menu, "Void")->isEnabled());
  const QLabel* why = menu->findChild<QLabel*>(QStringLiteral("undoRefusal"));
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(why->text().toStdString(), "Nothing is taken on this check: its order was cancelled or paid as a sale of its own.");
  menu->close();
  if (c.otherAccountSignsIn) ASSERT_NO_FATAL_FAILURE(signOutAndIn(kOtherAccount));
  ASSERT_NO_FATAL_FAILURE(signOutAndIn(kAccount));
  nothingToCollect("signed in again");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWithdrawalTest,
    ::testing::Values(EveningCase{"EbtFood", EveningCase::Sale::ebtFood},
                      EveningCase{"EbtFoodOtherAccountBetween", EveningCase::Sale::ebtFood, true},
                      EveningCase{"HeldAgainSmallerInCash", EveningCase::Sale::heldAgainSmallerInCash},
                      EveningCase{"HeldAgainSmallerOnOpenChecksOtherAccountBetween", EveningCase::Sale::heldAgainSmallerOnOpenChecks, true},
                      EveningCase{"HeldAgainSmallerThenPartPaid", EveningCase::Sale::heldAgainSmallerThenPartPaid},
                      EveningCase{"Cancelled", EveningCase::Sale::cancelled},
                      EveningCase{"CancelledOtherAccountBetween", EveningCase::Sale::cancelled, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A held phone order whose check went aside with its account's rows (another account signed in):
// the phone order is still listed, but its check may be paid in part; it is not sold anew.
TEST_F(CheckWritesTest, APhoneOrderWhoseCheckWentAsideIsNotSoldAgain) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  waitTask(tdb().deleteFrom(tdb().orderTable).where(tdb().orderTable.id.equals(id)).go());
  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && exact && exact->isVisible() && screen->dueOfTender() > 0; }, 10000));
  exact->click();
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  EXPECT_TRUE(waitSnack(PopUpPayment::kOrderClosed));
  EXPECT_FALSE(screen->isPaid());
  EXPECT_TRUE(orders().empty()) << "the plates were sold again";
}

// A tap on the grid while a card sale for the table (the whole check or a part of it) has no
// final status: refused with the reason, the check and the register kept as the sale was asked
// for, and the approval recorded for exactly what the terminal charged.
struct GrowCase {
  const char* name;
  bool part;
};
class GrowWaitsTest : public CheckDoorsTest, public ::testing::WithParamInterface<GrowCase> {};

TEST_P(GrowWaitsTest, TheCheckDoesNotGrowWhileItsCardSaleHasNoFinalStatus) {
  const GrowCase c = GetParam();
  openRegister();
  ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("9")));
  const QString whole = registerCartJson;
  QPointer<PopUpPayment> screen;
  if (c.part) {
    ASSERT_NO_FATAL_FAILURE(openFirstOfTwoParts(screen));
  } else {
    press(QStringLiteral("PAY"));
    screen = payment();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->dueOfTender() == 80.0; }, 10000));
  }
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  chargeCard(screen);
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(screen->valorBloc()->state()));
  const QString late = terminal.sales().front().reqTxnId;
  const double charged = terminal.sales().front().amount;
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen && !activeSubCheck && registerCartJson == whole; }, 10000));
  settle(30);

  QmProductPart* drinks = home->categoryPart()->list()->parts().at(0);
  QTest::mouseClick(drinks, Qt::LeftButton, {}, drinks->tileRect(2).center().toPoint());  // Juice
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterOnTerminal));
  settle(30);
  EXPECT_EQ(registerCartJson.toStdString(), whole.toStdString()) << "the register kept a line its check's card sale was not asked for";
  ASSERT_TRUE(settledTotals());
  EXPECT_EQ(totals()->model()->toPay(), 80.0);
  EXPECT_EQ(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("9")))->cart.toStdString(), whole.toStdString())
      << "the check grew while its card sale may still charge";

  // the approval records what the terminal charged, no cent more or less
  terminal.finish(late, Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(rows[0].paid, charged);
  EXPECT_EQ(rows[0].total, c.part ? 40.0 : 80.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowWaitsTest, ::testing::Values(GrowCase{"WholeCheck", false}, GrowCase{"Part", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// CANCEL on the register while a card sale for its cart has no final status: refused with the
// reason, the check and its plates kept, and the approval, when it comes, pays them once.
class CancelWaitsTest : public CheckWritesTest, public ::testing::WithParamInterface<RegisterCheckCase> {};

TEST_P(CancelWaitsTest, CancelWaitsForACardSaleWithoutAFinalStatus) {
  const RegisterCheckCase c = GetParam();
  openRegister();
  std::optional<qint64> held;
  if (c.table) {
    ASSERT_NO_FATAL_FAILURE(openEightyTable(QStringLiteral("5")));
  } else {
    held = holdEightyForPickup();
    ASSERT_NO_FATAL_FAILURE(resumeOmar());
  }
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  terminal.queue(Plan{.outcome = Outcome::never, .ignoreCancel = true});
  chargeCard(screen);
  ASSERT_TRUE(std::holds_alternative<ValorSaleTimeout>(screen->valorBloc()->state()));
  const QString late = terminal.sales().front().reqTxnId;
  screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));

  press(QStringLiteral("CANCEL"));
  EXPECT_TRUE(waitSnack(CheckDiscard::kRegisterOnTerminal));
  settle(30);
  EXPECT_TRUE(registerCartJson.contains("Platter")) << "the cart went while its card sale may still charge";
  if (c.table) {
    EXPECT_TRUE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("5"))).has_value());
  } else {
    EXPECT_EQ(waitTask(tdb().select(tdb().phoneOrderTable).get()).size(), 1u);
    // Open Checks still finds the card sale of that check
    openChecks();
    ASSERT_NO_FATAL_FAILURE(settleOn(*held, "settleCash"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(*held); }, 10000));
    EXPECT_EQ(checksSnack(), OpenChecksScreen::kCheckOnTerminal);
    EXPECT_EQ(row(*held).payStatus, QStringLiteral("open"));
  }

  // the approval pays the plates once
  terminal.finish(late, Outcome::approve);
  waitTask(CardSaleRecorder::settleAtLaunch());
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(rows[0].paid, 80.0);
  EXPECT_EQ(terminal.charges(), 1);
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelWaitsTest,
                         ::testing::Values(RegisterCheckCase{"Table", true}, RegisterCheckCase{"HeldPhoneOrder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a card sale is recorded as it was asked, whenever its approval comes

class AskedSaleTest : public CheckMoneyTest {
 protected:
  // Table 7 with two buns (1.05 each), split one a check; the first check's payment screen, ready.
  void payFirstOfTwoBuns(QPointer<PopUpPayment>& part) {
    openRegister();
    pickNewTable(QStringLiteral("7"));
    tapDrink(3);
    tapDrink(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
    const QString bun = lineKeys().at(0);
    SplitBillDialog* dialog = openSplit();
    ASSERT_NE(dialog, nullptr);
    take(dialog, bun, 1);
    dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
    take(dialog, bun, 1);
    dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 1"))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
    part = payment();
    ASSERT_TRUE(part);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && part->dueOfTender() > 0 && !part->busy(); }, 10000));
  }

  // Charges the open payment screen by `button` ("valorPay", "ebtFood") on a terminal that answers
  // only after the screen gave up; closes the screen. The terminal's id of the sale.
  QString chargeUnansweredAndClose(QPointer<PopUpPayment> screen, const char* tender, const char* button,
                                   Plan plan = Plan{.outcome = Outcome::never, .ignoreCancel = true}) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
    screen->findChild<QPushButton*>(QString::fromLatin1(tender))->click();
    terminal.queue(plan);
    screen->findChild<QPushButton*>(QString::fromLatin1(button))->click();
    ValorCloudBloc* bloc = screen->valorBloc();
    (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
    runCardSale(clock, bloc);
    EXPECT_TRUE(std::holds_alternative<ValorSaleTimeout>(bloc->state()));
    screen->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
    return terminal.sales().isEmpty() ? QString() : terminal.sales().back().reqTxnId;
  }
  // The terminal approves `id` after all; the till records it as it does at its next start.
  void approveLate(const QString& id) {
    terminal.finish(id, Outcome::approve);
    waitTask(CardSaleRecorder::settleAtLaunch());
    EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  }
};

struct DiscountCase {
  const char* name;
  int askedAt;     // table 7's discount when its card sale was asked
  int registerAt;  // table 8's, on the register when the approval is recorded
  double asked;    // Juice 4.00 with its tax, less the discount asked
};

class LateDiscountTest : public AskedSaleTest, public ::testing::WithParamInterface<DiscountCase> {};

TEST_P(LateDiscountTest, ALateApprovalIsRecordedAtTheDiscountItWasAskedAt) {
  const DiscountCase c = GetParam();
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(2);  // Juice 4.00
  if (c.askedAt) discount(c.askedAt);
  press(QStringLiteral("PAY"));
  const QString late = chargeUnansweredAndClose(payment(), "tender_card", "valorPay");
  ASSERT_EQ(terminal.sales().back().amount, c.asked);
  pickNewTable(QStringLiteral("8"));
  tapDrink(0);
  if (c.registerAt) discount(c.registerAt);

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].discountPercent, double(c.askedAt));
  EXPECT_EQ(rows[0].total, c.asked) << "recorded at another discount than the card sale was asked at";
  EXPECT_EQ(rows[0].paid, c.asked);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("paid")) << "a check paid in full is left with money due";
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))).has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, LateDiscountTest,
                         ::testing::Values(DiscountCase{"AskedWithADiscount", 20, 0, 3.55},
                                           DiscountCase{"AskedWithout", 0, 20, 4.35}),
                         [](const auto& info) { return std::string(info.param.name); });

// EBT Food is asked without the tax; approved in full after its screen gave up, it pays the sale.
TEST_F(AskedSaleTest, AnEbtFoodSaleApprovedInFullLateIsRecordedPaidWithoutTax) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","ebt_enabled":1})");
  openRegister();
  tapDrink(1);  // Coffee 3.00 and its tax, to go
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->amounts().ebtDue == 3.0; }, 10000));
  const QString late = chargeUnansweredAndClose(screen, "tender_ebt", "ebtFood");
  ASSERT_EQ(terminal.sales().back().amount, 3.0);

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QStringLiteral("ebt"));
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("paid")) << "left open for a tax EBT Food never owes";
  EXPECT_EQ(rows[0].tax, 0.0);
  EXPECT_EQ(rows[0].total, 3.0);
  EXPECT_EQ(rows[0].paid, 3.0);
  settle(30);
  EXPECT_TRUE(TotalCartBloc::isEmptyCart(registerCartJson)) << "the register still offers the paid cart for sale";
}

// The owner saves a new sales tax while a card sale waits for its approval: the sale is recorded
// at the tax it was charged with.
TEST_F(AskedSaleTest, ALateApprovalIsRecordedAtTheTaxItWasAskedAt) {
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(2);  // Juice 4.00 and its 8.875 % tax
  press(QStringLiteral("PAY"));
  const QString late = chargeUnansweredAndClose(payment(), "tender_card", "valorPay");
  ASSERT_EQ(terminal.sales().back().amount, 4.35);
  ASSERT_TRUE(waitTask(SessionRecord::apply(Json{{"tax", "10.000"}})));  // what the payment setup writes

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tax, 0.35) << "recorded at another tax than the card sale was charged with";
  EXPECT_EQ(rows[0].total, 4.35);
  EXPECT_EQ(rows[0].paid, 4.35);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("paid")) << "a check paid in full is left with money due";
}

// Sam rings up the sale and the customer keys a tip on the terminal; the till locks and Maria
// takes it before the approval is recorded: the sale and its tip are Sam's.
TEST_F(AskedSaleTest, ALateApprovalIsCreditedToTheStaffWhoRangItUp) {
  const auto atTill = [](const char* id, const char* name) {
    return QStringLiteral(R"({"userid":"1001","username":"Green Fork","tax":8.875,"tax_label":"Tax",)"
                          R"("loginUser":{"userid":"%1","username":"%2"}})")
        .arg(QString::fromLatin1(id), QString::fromLatin1(name))
        .toStdString();
  };
  signIn(atTill("42", "Sam Carter").c_str());
  openRegister();
  tapDrink(2);  // Juice 4.00
  press(QStringLiteral("PAY"));
  const QString late =
      chargeUnansweredAndClose(payment(), "tender_card", "valorPay",
                               Plan{.outcome = Outcome::never, .terminalTip = 3.0, .ignoreCancel = true});
  signIn(atTill("41", "Maria Lopez").c_str());  // what the lock writes when Maria unlocks
  ASSERT_EQ(StaffIdentity::activeStaff(), (StaffRef{41, QStringLiteral("Maria Lopez")}));

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tipAmount, 3.0);
  EXPECT_EQ(rows[0].staffId, 42) << "the sale is credited to whoever held the till when it was recorded";
  EXPECT_EQ(rows[0].staffName, QStringLiteral("Sam Carter"));
  EXPECT_EQ(rows[0].tipStaffId, 42) << "the tip is credited to whoever held the till when it was recorded";
  const Json sent = Json::parse(rows[0].payloadJson.value_or(QString()).toStdString());
  EXPECT_EQ(sent["staff_id"], 42);
  EXPECT_EQ(sent["tip_staff_id"], 42);
}

// Two buns (1.05) at 10 % tax split in two: part 1's card sale is asked at its share of the whole
// check, 1.16, and approved only after part 2 was paid 1.16 in cash (as its payment screen records
// it). The card part is recorded at the share it was asked at, not at what the one bun left on the
// check would come to (1.15): the records add up to the 2.32 taken. A sale kept by an earlier
// version, without the share it was asked at, is recorded against the check as it stands.
struct LatePartCase {
  const char* name;
  bool keptByEarlierVersion;
  double recorded;
};
class LatePartTest : public AskedSaleTest, public ::testing::WithParamInterface<LatePartCase> {};

TEST_P(LatePartTest, ALatePartIsRecordedAtTheShareItWasAskedAt) {
  const LatePartCase c = GetParam();
  signIn(kTax10);
  QPointer<PopUpPayment> part;
  ASSERT_NO_FATAL_FAILURE(payFirstOfTwoBuns(part));
  const SaleSource first = SaleSource::current();
  const QString partCart = registerCartJson;
  const QString late = chargeUnansweredAndClose(part, "tender_card", "valorPay");
  ASSERT_EQ(terminal.sales().back().amount, 1.16);

  // part 2, one bun as well, paid in cash while the check still holds both; the register, given
  // the whole table back, has written it first
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activeSubCheck && settledTotals(); }, 10000));
  waitTask(RegisterCartWriteThrough::allWritten());
  SaleSource second = first;
  for (const Json& stored : waitTask(SplitStore::load(*first.subCheckTableId))) {
    const SubCheck check = SubCheck::fromJson(stored);
    if (check.id != first.subCheck->id) second.subCheck = check;
  }
  ASSERT_NE(second.subCheck, first.subCheck);
  CheckOutPress cash;
  cash.paymentType = QStringLiteral("cash");
  cash.cart = partCart;
  cash.source = second;
  waitTask(CheckOutRepository().checkOut(cash));
  ASSERT_EQ(orders().size(), 1u);
  ASSERT_EQ(orders()[0].total, 1.16);
  if (c.keptByEarlierVersion) {
    CardSaleBook book(tdb());
    std::vector<CardSale> kept = waitTask(book.all());
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].context.contains("check_cart"));
    kept[0].context.erase("check_cart");
    waitTask(book.keep(kept[0]));
  }

  approveLate(late);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].paymentType, QStringLiteral("valor"));
  EXPECT_EQ(rows[1].total, c.recorded) << "the card part was recorded at another share than it was charged";
  EXPECT_EQ(rows[1].payStatus, QStringLiteral("paid"));
  EXPECT_EQ(*wholeCents(rows[0].total) + *wholeCents(rows[1].total), *wholeCents(1.16 + c.recorded));
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, LatePartTest,
                         ::testing::Values(LatePartCase{"AtTheShareAsked", false, 1.16},
                                           LatePartCase{"KeptByAnEarlierVersion", true, 1.15}),
                         [](const auto& info) { return std::string(info.param.name); });

// Part 1 of a split table (one bun of two, 1.05 at 10 % tax) is approved after its screen gave up;
// PAY on the table records it and starts over on the bun the check still owes. A 20 % tip chosen
// there is of that bun, not of the whole check, and the cash taken and the record carry that tip.
TEST_F(AskedSaleTest, ATipOnTheRestOfACheckIsOfWhatTheRestOwes) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax","tip_ask_in_person":1,"tip_ask_on_terminal":0})");
  QPointer<PopUpPayment> part;
  ASSERT_NO_FATAL_FAILURE(payFirstOfTwoBuns(part));
  const QString late = chargeUnansweredAndClose(part, "tender_card", "valorPay");
  ASSERT_EQ(terminal.sales().back().amount, 1.16);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activeSubCheck && settledTotals(); }, 10000));
  terminal.finish(late, Outcome::approve);

  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  // the tip strip as the screen offers it
  const auto tip20 = [&]() -> QPushButton* {
    if (!screen || screen->busy() || !screen->tipSelector() || screen->tipSelector()->isEmptyStrip()) return nullptr;
    return screen->tipSelector()->findChild<QPushButton*>(QStringLiteral("tip_20%"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip20() && screen->dueOfTender() > 0; }, 10000));
  tip20()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1u && screen && !screen->busy(); }, 10000));
  ASSERT_EQ(orders()[0].total, 1.16);
  const std::optional<TotalCartModel> rest = settledTotals();
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->tipBase(), 1.05) << "the register does not hold the rest of the check";
  EXPECT_EQ(rest->tip, 0.21) << "the tip is not 20 % of what the rest owes";
  EXPECT_EQ(screen->amounts().totalsTip, 0.21);

  screen->chooseTender(QStringLiteral("cash"));
  const double due = screen->dueOfTender();
  EXPECT_EQ(due, toPrecision(rest->toPay(), 2)) << "the cash asked is not the rest and its tip";
  ASSERT_NO_FATAL_FAILURE(payCash(screen));
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].tipAmount, 0.21) << "recorded with another tip than 20 % of the rest";
  EXPECT_EQ(rows[1].total, due);
  EXPECT_EQ(rows[1].paid, due);
  EXPECT_EQ(*wholeCents(rows[1].total) - *wholeCents(rows[1].tipAmount) + *wholeCents(rows[0].total), *wholeCents(2.31))
      << "the two records do not add up to the check";
  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))));
}

// A card sale of a table at 10 % off gets its approval after its screen gave up; a discount of
// 20 % tried meanwhile is refused. PAY finds the approval and records it: the screen, paid, names the tender
// that paid, owes the customer nothing and leaves the drawer shut. The next cash sale opens it.
struct LateFoundCase {
  const char* name;
  const char* tender;   // the tender row the sale was asked from
  const char* button;   // and its button
  const char* shownTender;
  const char* title;
  const char* paymentType;
};
class LateFoundOnPayTest : public AskedSaleTest, public ::testing::WithParamInterface<LateFoundCase> {
 protected:
  // Counts the till's calls to open the cash drawer.
  void countDrawer() {
    messenger.setPlatformHandler(IminPrinterRepository::channelName, [this](const QByteArray& message, BinaryMessenger::Reply respond) {
      const auto call = qm::codec::decodeMethodCall(message);
      if (call && call->method == QLatin1String("openCashBox")) ++drawerOpened;
      respond(qm::codec::encodeSuccess());
    });
  }
  int drawerOpened = 0;
};

TEST_P(LateFoundOnPayTest, ThePaidScreenNamesTheTenderThatPaidAndKeepsTheDrawerShut) {
  const LateFoundCase c = GetParam();
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","ebt_enabled":1})");
  countDrawer();
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(2);  // Juice 4.00
  tapDrink(1);  // Coffee 3.00
  discount(10);
  press(QStringLiteral("PAY"));
  const QString late = chargeUnansweredAndClose(payment(), c.tender, c.button);
  const double asked = terminal.sales().back().amount;
  {
    QPointer<QmDiscountDialog> d = QmDiscountDialog::openOn(window);
    ASSERT_NE(d, nullptr);
    d->stepButtons()[4]->click();
    d->applyButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d || !d->isVisible(); }, 10000));
    EXPECT_EQ(settledTotals()->discountPercent, 10.0) << "a discount given while the check's card sale may charge";
  }
  terminal.finish(late, Outcome::approve);

  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && screen->isPaid() && !screen->busy(); }, 10000));
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QString::fromLatin1(c.paymentType));
  EXPECT_EQ(rows[0].paid, asked);
  settle(30);
  EXPECT_EQ(screen->tender(), QString::fromLatin1(c.shownTender)) << "the paid screen highlights another tender";
  EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("paymentTitle"))->text(), QString::fromLatin1(c.title));
  const QString balance = screen->findChild<QLabel*>(QStringLiteral("changeAmount"))->text();
  EXPECT_FALSE(balance.startsWith(QLatin1Char('-'))) << "the customer is said to owe " << balance.toStdString();
  EXPECT_NE(screen->findChild<QLabel*>(QStringLiteral("changeCaption"))->text(), QStringLiteral("Balance due from customer"));
  // a drawer asked for with the sale is asked before the screen says it is paid
  FindPrinterBloc* printers = scope->read<FindPrinterBloc>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return printers->runningHandlers() == 0; }, 10000));
  EXPECT_EQ(drawerOpened, 0) << "the drawer opened for a sale the card paid";
  done(screen);

  // the next sale, in cash, opens it
  ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::toGo && TotalCartBloc::isEmptyCart(registerCartJson); }, 10000));
  tapDrink(4);
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> next = payment();
  ASSERT_NO_FATAL_FAILURE(payCash(next));
  ASSERT_TRUE(QTest::qWaitFor([&] { return printers->runningHandlers() == 0; }, 10000));
  EXPECT_EQ(drawerOpened, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateFoundOnPayTest,
                         ::testing::Values(LateFoundCase{"Card", "tender_card", "valorPay", "card", "Card Payment", "valor"},
                                           LateFoundCase{"EbtFood", "tender_ebt", "ebtFood", "ebt", "EBT Payment", "ebt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A to-go Juice's card sale is approved after its screen gave up; meanwhile the customer had more
// rung on the same cart. The approval pays the Juice it was asked for: the register lets go of
// exactly that and keeps what was added, which is all PAY then asks for and cash takes.
struct EditedLateCase {
  const char* name;
  std::vector<int> added;          // drinks tapped after the screen gave up
  std::optional<double> approved;  // the terminal approves less than was asked
  bool foundByPay;                 // PAY on the edited cart finds it, not a settling run
  std::vector<std::pair<const char*, int>> rest;  // what the register keeps
  double restDue;
};
void PrintTo(const EditedLateCase& c, std::ostream* os) { *os << c.name; }
class EditedLateTest : public AskedSaleTest, public ::testing::WithParamInterface<EditedLateCase> {};

TEST_P(EditedLateTest, ALateApprovalLetsGoOfWhatItPaidAndKeepsWhatWasAdded) {
  const EditedLateCase c = GetParam();
  openRegister();
  tapDrink(2);  // Juice 4.00 and its tax, to go
  press(QStringLiteral("PAY"));
  Plan plan{.outcome = Outcome::never, .ignoreCancel = true};
  plan.approvedAmount = c.approved;
  const QString late = chargeUnansweredAndClose(payment(), "tender_card", "valorPay", plan);
  ASSERT_EQ(terminal.sales().back().amount, 4.35);
  for (int drink : c.added) ASSERT_NO_FATAL_FAILURE(tapDrink(drink));
  ASSERT_TRUE(settledTotals());

  QPointer<PopUpPayment> screen;
  if (c.foundByPay) {
    terminal.finish(late, Outcome::approve);
    press(QStringLiteral("PAY"));
    screen = payment();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders().size() == 1u && screen && !screen->busy(); }, 10000));
    EXPECT_FALSE(screen->isPaid()) << "the screen says paid while the lines added since are due";
  } else {
    approveLate(late);
  }
  std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, c.approved ? QStringLiteral("open") : QStringLiteral("valor"));
  EXPECT_EQ(rows[0].total, 4.35);
  EXPECT_EQ(rows[0].paid, c.approved.value_or(4.35));

  // the register holds what was added, and nothing the card sale paid for
  ASSERT_TRUE(QTest::qWaitFor([&] { return readCartText(registerCartJson).size() == int(c.rest.size()); }, 10000))
      << registerCartJson.toStdString();
  const QList<CartItem> kept = readCartText(registerCartJson);
  for (size_t i = 0; i < c.rest.size(); ++i) {
    EXPECT_EQ(kept[int(i)].name, QString::fromLatin1(c.rest[i].first));
    EXPECT_EQ(kept[int(i)].quantity, c.rest[i].second);
  }
  const std::optional<TotalCartModel> rest = settledTotals();
  ASSERT_TRUE(rest);
  EXPECT_EQ(toPrecision(rest->toPay(), 2), c.restDue);

  if (!screen) {
    press(QStringLiteral("PAY"));
    screen = payment();
  }
  ASSERT_TRUE(screen);
  screen->chooseTender(QStringLiteral("cash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
  EXPECT_EQ(screen->dueOfTender(), c.restDue) << "cash asked for more than the lines added since";
  ASSERT_NO_FATAL_FAILURE(payCash(screen));
  rows = orders();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].total, c.restDue);
  EXPECT_EQ(rows[1].paid, c.restDue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedLateTest,
    ::testing::Values(EditedLateCase{"ATeaAdded", {0}, std::nullopt, false, {{"Tea", 1}}, 2.72},
                      EditedLateCase{"ASecondJuice", {2}, std::nullopt, false, {{"Juice", 1}}, 4.35},
                      EditedLateCase{"TwoAdded", {0, 1}, std::nullopt, false, {{"Tea", 1}, {"Coffee", 1}}, 5.98},
                      EditedLateCase{"ATeaAddedApprovedForLess", {0}, 2.0, false, {{"Tea", 1}}, 2.72},
                      EditedLateCase{"ATeaAddedFoundByPay", {0}, std::nullopt, true, {{"Tea", 1}}, 2.72}),
    [](const auto& info) { return std::string(info.param.name); });

// Table 7's card start gets no answer: table 8's payment screen names it, as the terminal may
// still ask for it. Table 8 paid in cash, the paid screen no longer does.
TEST_F(AskedSaleTest, APaidScreenDropsTheBannerOfAStartWithoutAnAnswer) {
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(2);
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(screen));

  pickNewTable(QStringLiteral("8"));
  tapDrink(4);
  press(QStringLiteral("PAY"));
  screen = payment();
  ASSERT_TRUE(screen);
  auto* banner = screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return banner->isVisible() && !screen->busy(); }, 10000));
  ASSERT_NO_FATAL_FAILURE(payCash(screen));
  settle(30);
  EXPECT_FALSE(banner->isVisible()) << "the paid screen still says: " << banner->text().toStdString();
  EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("cardNotice"))->isVisible());
  server.release(QStringLiteral("valor/sale"));
}

// Table 7 at 10 % off; its card start gets no answer and its last line is taken off meanwhile: the
// register puts the check back as the card sale was asked for it, with its discount, so what the
// check is paid later is not priced without it.
TEST_F(AskedSaleTest, ACheckPutBackWhileItsCardStartMayChargeKeepsItsDiscount) {
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(2);  // Juice 4.00
  discount(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
  const QString cart = registerCartJson;
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(screen));

  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, readCartText(registerCartJson).front());
  ASSERT_NE(edit, nullptr);
  edit->deleteButton()->click();
  // refused: the check comes back as it is stored
  ASSERT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
  delete edit.data();
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == cart && home->orderPart()->cartList()->lineCount() == 1; }, 10000));
  EXPECT_EQ(settledTotals()->discountPercent, 10.0) << "the check came back without its discount";
  EXPECT_EQ(TotalCartBloc::parkedDiscount(SaleTypeCubit::current), 10.0) << "the check no longer keeps its discount";
  server.release(QStringLiteral("valor/sale"));
}

// The same on a to-go cart: its last line taken off and put back, it is priced at the discount its
// card sale was asked at, not at full price.
TEST_F(AskedSaleTest, AToGoCartPutBackWhileItsCardStartMayChargeKeepsItsDiscount) {
  openRegister();
  tapDrink(2);  // Juice 4.00
  discount(10);
  const QString cart = registerCartJson;
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
  const double asked = screen->dueOfTender();
  ASSERT_NO_FATAL_FAILURE(cardStartUnansweredAndClose(screen));

  QPointer<DetailProduct> edit = DetailProduct::openForLine(window, readCartText(registerCartJson).front());
  ASSERT_NE(edit, nullptr);
  edit->deleteButton()->click();
  // refused: the line comes back as it was asked
  ASSERT_TRUE(waitSnack(CheckDiscard::kRegisterUnanswered)) << snack().toStdString();
  delete edit.data();
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson == cart && home->orderPart()->cartList()->lineCount() == 1; }, 10000));
  settle(30);
  const std::optional<TotalCartModel> shown = settledTotals();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->discountPercent, 10.0) << "the cart came back without its discount";
  EXPECT_EQ(toPrecision(shown->toPay(), 2), toPrecision(asked, 2)) << "the register asks another sum than the terminal was asked";
  server.release(QStringLiteral("valor/sale"));
}

// The back office hangs on the card sale's start: after the till gave up, the terminal may still
// be asked for the amount, so the cart takes no cash until the cashier confirms, looking at the
// terminal, that it shows no such sale.
TEST_F(AskedSaleTest, ACartWhoseCardStartGotNoAnswerTakesNoCashUntilTheTerminalShowsNone) {
  openRegister();
  tapDrink(4);  // Pop 1.00 and its tax
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen && !screen->busy() && screen->dueOfTender() > 0; }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  const double asked = screen->dueOfTender();
  const QString amount = QStringLiteral("$") + toFixed(asked, 2);
  server.hold(QStringLiteral("valor/sale"));
  screen->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("valor/sale")) == 1; }, 10000));
  clock.advance(ApiProvider::kSilenceTimeoutMs + 1000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->valorBloc()->saleLive() && !screen->busy(); }, 10000));
  EXPECT_TRUE(std::holds_alternative<ValorSaleUnanswered>(screen->valorBloc()->state()));
  auto* notice = screen->findChild<QLabel*>(QStringLiteral("unansweredCardSale"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return notice && notice->isVisible(); }, 10000));
  EXPECT_TRUE(notice->text().contains(amount)) << notice->text().toStdString();
  EXPECT_TRUE(notice->text().contains(QStringLiteral("may be asking"))) << notice->text().toStdString();

  // the back office wakes and the terminal asks for the card: the cart is not taken in cash
  server.release(QStringLiteral("valor/sale"));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible(); }, 10000));
  exact->click();
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  EXPECT_TRUE(waitSnack(PopUpPayment::kCartUnanswered));
  settle(30);
  EXPECT_FALSE(screen->isPaid()) << "cash taken while the card sale's start may still charge";
  EXPECT_TRUE(orders().empty());

  // the cashier cancels it on the terminal, then says so, naming the amount
  ASSERT_EQ(terminal.sales().size(), 1);
  terminal.finish(terminal.sales().front().reqTxnId, Outcome::cancelOnTerminal);
  auto* giveUp = screen->findChild<QPushButton*>(QStringLiteral("giveUpCardSale"));
  ASSERT_TRUE(giveUp && giveUp->isVisible() && giveUp->isEnabled());
  giveUp->click();
  auto* ask = waitFor<QMessageBox>("confirmNoTerminalSale");
  ASSERT_NE(ask, nullptr);
  auto* none = ask->findChild<QPushButton*>(QStringLiteral("forgetCardSale"));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->text().contains(amount));
  none->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->openCardSales().empty() && !notice->isVisible(); }, 10000));
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());

  payCash(screen);
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(terminal.charges(), 0);
}

// ---- a table freed once its part's late card sale has its word

// Table 7's bun, split in two checks with the bun on check 2. Check 2's card sale gets its word
// only after its screen gave up, and PAY on the table is refused for it meanwhile. The terminal
// then approves it, in full or for less, and the table is freed on the floor plan: the door
// records the sale, and the register keeps nothing of table 7 that could be paid again.
struct FreedCase {
  const char* name;
  std::optional<double> approved;  // the terminal's approval when less than asked
  // PAY on the register, in cash, while the door's record of the sale is still being sent: the
  // check is closed in the till, the register not told yet
  bool cashMeanwhile;
};
void PrintTo(const FreedCase& c, std::ostream* os) { *os << c.name; }
class FreedTableTest : public AskedSaleTest, public ::testing::WithParamInterface<FreedCase> {};

TEST_P(FreedTableTest, AFreedTablesLatePartLeavesNothingOfItOnTheRegister) {
  const FreedCase c = GetParam();
  signIn(kTax10);
  openRegister();
  pickNewTable(QStringLiteral("7"));
  tapDrink(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")))->cart == registerCartJson; }, 10000));
  const qint64 checkId = SaleTypeCubit::current.diningCheckId.value_or(0);
  const QString bun = lineKeys().at(0);
  SplitBillDialog* dialog = openSplit();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>(QStringLiteral("addCheck"))->click();
  dialog->findChild<QPushButton*>(QStringLiteral("chip:Check 2"))->click();
  take(dialog, bun, 1);
  dialog->findChild<QPushButton*>(QStringLiteral("splitPay"))->click();
  QPointer<PopUpPayment> part = payment();
  ASSERT_TRUE(part);
  ASSERT_TRUE(QTest::qWaitFor([&] { return activeSubCheck.has_value() && part->dueOfTender() > 0 && !part->busy(); }, 10000));
  const QString late =
      chargeUnansweredAndClose(part, "tender_card", "valorPay", Plan{.outcome = Outcome::never, .ignoreCancel = true, .approvedAmount = c.approved});
  ASSERT_FALSE(late.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !activeSubCheck && settledTotals(); }, 10000));
  waitTask(RegisterCartWriteThrough::allWritten());
  ASSERT_EQ(SaleTypeCubit::current.diningCheckId, checkId);

  // PAY on the table: its card is refused while check 2's sale has no final status
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> whole = payment();
  ASSERT_TRUE(whole);
  ASSERT_TRUE(QTest::qWaitFor([&] { return whole && !whole->busy() && whole->dueOfTender() > 0; }, 10000));
  whole->findChild<QPushButton*>(QStringLiteral("tender_card"))->click();
  whole->findChild<QPushButton*>(QStringLiteral("valorPay"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty() && whole && !whole->busy(); }, 10000));
  ASSERT_EQ(terminal.sales().size(), 1) << "the table's card was charged beside its part's";
  whole->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !whole; }, 10000));
  waitTask(RegisterCartWriteThrough::allWritten());

  // the terminal approves check 2's sale; the floor plan frees table 7
  terminal.finish(late, Outcome::approve);
  const std::optional<DiningTableTableData> check = waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7")));
  ASSERT_TRUE(check.has_value());
  if (!c.cashMeanwhile) {
    waitTask(TableCheckActions::discard(window, *check));
  } else {
    server.hold(QStringLiteral("checkout"));
    bool freed = false;
    StateHolder::launch([](QPointer<QWidget> context, DiningTableTableData row, bool* ended) -> QCoro::Task<void> {
      QCoro::Task<bool> discarding = TableCheckActions::discard(context, std::move(row));
      co_await std::move(discarding);
      *ended = true;
    }(window, *check, &freed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(QStringLiteral("checkout")) == 1; }, 10000));
    ASSERT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))).has_value());
    press(QStringLiteral("PAY"));
    QPointer<PopUpPayment> again = payment();
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again && !again->busy(); }, 10000));
    if (again->dueOfTender() > 0) {
      again->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
      auto* exact = again->findChild<QPushButton*>(QStringLiteral("quickExact"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible(); }, 10000));
      exact->click();
      again->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty() || orders().size() > 1; }, 10000));
    }
    EXPECT_EQ(orders().size(), 1u) << "cash taken for the freed table's check, closed by its card sale";
    server.release(QStringLiteral("checkout"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return freed && (!again || !again->busy()); }, 10000));
    if (again && !again->isPaid()) again->findChild<QPushButton*>(QStringLiteral("closePayment"))->click();
    if (again && again->isPaid()) done(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again || !again->isVisible(); }, 10000));
  }
  const auto onTable7 = [&] { return SaleTypeCubit::current.type == SaleType::dineIn && SaleTypeCubit::current.diningCheckId == checkId; };
  (void)QTest::qWaitFor([&] { return !onTable7(); }, 10000);
  waitTask(RegisterCartWriteThrough::allWritten());
  (void)settledTotals();

  EXPECT_FALSE(waitTask(DiningTableRepository().getByTableNo(QStringLiteral("7"))).has_value());
  EXPECT_TRUE(waitTask(CardSaleBook(tdb()).all()).empty());
  EXPECT_FALSE(onTable7()) << "the register is still on the freed table 7";
  EXPECT_FALSE(activeSubCheck.has_value());
  EXPECT_TRUE(decodeCartLines(registerCartJson).empty()) << "the freed table's lines are on the register: " << registerCartJson.toStdString();
  EXPECT_EQ(orders().size(), 1u);

  // nothing of table 7 is paid again
  press(QStringLiteral("PAY"));
  const auto paymentShown = [&] {
    for (PopUpPayment* screen : window->findChildren<PopUpPayment*>())
      if (screen->isVisible() && !screen->busy()) return true;
    return false;
  };
  (void)QTest::qWaitFor([&] { return paymentShown() || !snack().isEmpty(); }, 10000);
  for (PopUpPayment* screen : window->findChildren<PopUpPayment*>())
    if (screen->isVisible()) EXPECT_FALSE(screen->dueOfTender() > 0) << "PAY asks " << screen->dueOfTender() << " again";
  EXPECT_EQ(orders().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreedTableTest,
                         ::testing::Values(FreedCase{"ApprovedInFull", std::nullopt, false}, FreedCase{"ApprovedForLess", 0.58, false},
                                           FreedCase{"CashWhileRecordedInFull", std::nullopt, true},
                                           FreedCase{"CashWhileRecordedForLess", 0.58, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace check_money_test
