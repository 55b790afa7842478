#include <QListView>
#include <QPushButton>

#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/report/screen/report_screen.h"
#include "register_sale_support.h"
#include "services/money.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "tables/order_table.h"

using namespace register_test;

// What a check takes and in which tenders, through the register, the phone picker, Open Checks,
// the payment screen and the sales report, against the fake back office and the fake terminal.
namespace check_tenders_test {

using Plan = ValorTerminal::Plan;

class CheckTendersTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}});
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    server.route(QStringLiteral("order/settle"), [](const FakeBackOffice::Request&) {
      return FakeBackOffice::Reply::json({{"success", 1}, {"message", "Order settled"}});
    });
    savedPrices = CashDiscountConfigRepository::current;
  }
  void TearDown() override {
    CashDiscountConfigRepository::current = savedPrices;
    delete checksScreen;
    delete reportScreen;
    RegisterSaleTest::TearDown();
  }
  // A plate of 100.00 without tax, after the drinks (tile 3).
  void addPlatter() {
    addUntaxedPlate(31, "Platter", 100.0, 3);
  }
  OpenChecksScreen* openChecks() {
    delete checksScreen;
    checksScreen = new OpenChecksScreen(std::make_shared<CheckOutRepository>());
    checksScreen->resize(1280, 720);
    checksScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() != QLatin1String("loading"); }, 10000));
    return checksScreen;
  }
  static Json payloadOf(const OrderTableData& row) { return Json::parse(row.payloadJson.value_or(QString()).toStdString()); }
  static Json bodyOf(const OrderDesk::Order* order) { return order ? order->body : Json(); }
  // The sales report's orders summary, once loaded: each figure by its caption.
  std::string figure(const char* caption) const {
    for (const auto& [c, v] : reportScreen->summaryCard()->figures())
      if (c == QLatin1String(caption)) return v.toStdString();
    return {};
  }

  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  QPointer<OpenChecksScreen> checksScreen;
  QPointer<ReportScreen> reportScreen;
  CashDiscountConfig savedPrices;
};

// ---- a phone order has one open check

struct HoldAgainCase {
  const char* name;
  bool firstHoldReachesServer;  // else the server answers it with an error, which it may have stored despite
};

class HoldAgainTest : public CheckTendersTest, public ::testing::WithParamInterface<HoldAgainCase> {};

TEST_P(HoldAgainTest, HoldingAHeldPhoneOrderAgainUpdatesItsOneOpenCheck) {
  const HoldAgainCase c = GetParam();
  openRegister();
  pickNewCaller(QStringLiteral("555-0142"), QStringLiteral("Nadia"));
  tapDrink(2);  // Juice
  if (!c.firstHoldReachesServer) server.script(QStringLiteral("checkout"), FakeBackOffice::Reply::json({{"message", "busy"}}, 503));
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Held for pickup — Nadia")));
  ASSERT_EQ(orders().size(), 1u);
  const OrderTableData first = orders()[0];
  const QString client = first.clientOrderId.value_or(QString());
  if (c.firstHoldReachesServer) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find(client) != nullptr; }, 10000));
  } else {
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders()[0].syncStatus == OrderSync::failed; }, 10000));
  }

  // resumed from the phone picker, a coffee more, held again
  resumeCaller(QStringLiteral("Nadia"));
  ASSERT_TRUE(registerCartJson.contains("Juice"));
  tapDrink(1);  // Coffee
  const QString changed = registerCartJson;
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return registerCartJson.isEmpty() || registerCartJson == QLatin1String("[]"); }, 10000));
  settle(20);

  // one open check, the same one, holding the new cart
  std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u) << "a second open check for one phone order";
  EXPECT_EQ(rows[0].id, first.id);
  EXPECT_EQ(rows[0].invoiceNo, first.invoiceNo);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("open"));
  EXPECT_EQ(rows[0].order, changed);
  const std::vector<PhoneOrderTableData> phones = waitTask(tdb().select(tdb().phoneOrderTable).get());
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(phones[0].status, PhoneOrderQueries::heldStatus(first.id));
  EXPECT_EQ(phones[0].cart, changed);
  OpenChecksScreen* checks = openChecks();
  ASSERT_EQ(checks->shownRows().size(), 1u);
  EXPECT_EQ(checks->shownRows().front().id, first.id);

  // the server takes one order for it: the cart the first post held, since a check put on its way
  // may be stored whatever the answer; the settlement below says what was taken
  clock.advance(OrderOutbox::kRetryGapMs);
  waitTask(SyncEngine::instance().flush());
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find(client) != nullptr; }, 10000));
  EXPECT_EQ(desk.stored(), 1);
  const Json sent = bodyOf(desk.find(client));
  EXPECT_EQ(sent["payment_type"], "open");
  EXPECT_EQ(sent["cart"], payloadOf(first)["cart"]);

  // paid once, in cash, on Open Checks: nothing is left to pay
  QListView* list = checks->listView();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
  QDialog* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QDialog* d : checks->findChildren<QDialog*>(QStringLiteral("settleSheet")))
      if (d->isVisible()) sheet = d;
    return sheet != nullptr;
  }, 10000));
  sheet->findChild<QPushButton*>(QStringLiteral("settleCash"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders()[0].payStatus == QStringLiteral("paid"); }, 10000));
  rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paid, rows[0].total);
  EXPECT_TRUE(waitTask(tdb().select(tdb().phoneOrderTable).get()).empty());
  checks = openChecks();
  EXPECT_TRUE(checks->shownRows().empty());
  // the server is told of the one payment, for the one order it has
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(QStringLiteral("order/settle")).size() == 1; }, 10000));
  EXPECT_EQ(server.requestsTo(QStringLiteral("order/settle")).front().json().value("amount", ""),
            toFixed(rows[0].paid, 2).toStdString());
  EXPECT_EQ(desk.stored(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HoldAgainTest,
                         ::testing::Values(HoldAgainCase{"first_hold_on_the_server", true},
                                           HoldAgainCase{"first_hold_answered_busy", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a card approved for less, paid up in cash: each tender recorded as what it took

TEST_F(CheckTendersTest, APartlyApprovedCardSalePaidUpInCashIsRecordedAndReportedByTender) {
  // the account's prices: cash 4 % less
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})");
  addPlatter();
  openRegister();
  tapDrink(3);  // Platter, 100.00
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().cardDue == 100.0 && screen->amounts().cashDue == 96.0; }, 10000));

  // the card asked 100.00 goes through for 60.00; the rest is 36.00 at the cash price
  terminal.queue(Plan{.approvedAmount = 60.0});
  ASSERT_NO_FATAL_FAILURE(chargeCard(screen));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  ASSERT_EQ(screen->dueOfTender(), 36.0);
  payCash(screen);
  done(screen);

  // one order, of the card's transaction, that took 60.00 by card and 36.00 in cash
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  const OrderTableData& sale = rows[0];
  EXPECT_EQ(sale.paymentType, QStringLiteral("valor"));
  EXPECT_EQ(sale.total, 100.0);
  EXPECT_EQ(sale.paid, 96.0);
  const Json payload = payloadOf(sale);
  EXPECT_EQ(payload["payment_type"], "valor");
  EXPECT_EQ(payload["transaction_id"], terminal.sales().front().transactionId.toStdString());
  EXPECT_EQ(payload.value("cash_discount", Json()), Json("4.00"));
  const Json tenders = Json::parse(R"([{"payment_type":"valor","amount":"60.00"},{"payment_type":"cash","amount":"36.00"}])");
  EXPECT_EQ(payload.value("tenders", Json()), tenders);
  EXPECT_EQ(terminal.charges(), 1);
  // the server is sent the same
  ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find(sale.clientOrderId.value_or(QString())) != nullptr; }, 10000));
  const Json sent = bodyOf(desk.find(sale.clientOrderId.value_or(QString())));
  EXPECT_EQ(sent.value("tenders", Json()), tenders);
  EXPECT_EQ(sent.value("cash_discount", Json()), Json("4.00"));
  EXPECT_EQ(desk.stored(), 1);

  // the sales report counts 60.00 card and 36.00 cash, as the terminal and the drawer hold them
  reportScreen = new ReportScreen(tdb());
  reportScreen->resize(1280, 720);
  reportScreen->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<OrdersHistoryLoaded>(reportScreen->historyCubit()->state()); }, 10000));
  const OrdersSummary summary = std::get<OrdersHistoryLoaded>(reportScreen->historyCubit()->state()).summary;
  EXPECT_EQ(summary.count, 1);
  EXPECT_DOUBLE_EQ(summary.card, 60.0);
  EXPECT_DOUBLE_EQ(summary.cash, 36.0);
  EXPECT_EQ(figure("Card"), "$60.00");
  EXPECT_EQ(figure("Cash"), "$36.00");
}

// An EBT sale approved for less and paid up in cash: the cash was asked with the tax, and the
// order records the total its tenders took.
TEST_F(CheckTendersTest, AnEbtSaleApprovedForLessAndPaidUpInCashRecordsWhatItTook) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","ebt_enabled":1})");
  openRegister();
  tapDrink(1);  // Coffee, 3.00 and its tax
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().ebtDue == 3.0; }, 10000));
  const double total = screen->amounts().total;
  ASSERT_GT(total, 3.0);
  auto* ebt = screen->findChild<QPushButton*>(QStringLiteral("tender_ebt"));
  ASSERT_NE(ebt, nullptr);
  ebt->click();
  auto* food = screen->findChild<QPushButton*>(QStringLiteral("ebtFood"));
  ASSERT_NE(food, nullptr);
  terminal.queue(Plan{.approvedAmount = 2.0});
  food->click();
  ValorCloudBloc* bloc = screen->valorBloc();
  (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
  runCardSale(clock, bloc);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  const double rest = screen->dueOfTender();
  ASSERT_EQ(rest, toPrecision(total - 2.0, 2));
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paid, total);
  EXPECT_EQ(rows[0].total, total) << "the order's total is not what its tenders took";
  EXPECT_GT(rows[0].tax, 0.0) << "the cash was asked with the tax";
  const Json tenders = payloadOf(rows[0]).value("tenders", Json());
  ASSERT_EQ(tenders.size(), 2u);
  EXPECT_EQ(tenders[0]["payment_type"], "ebt");
  EXPECT_EQ(tenders[0]["amount"], "2.00");
  EXPECT_EQ(tenders[1]["amount"], toFixed(rest, 2).toStdString());
}

}  // namespace check_tenders_test
