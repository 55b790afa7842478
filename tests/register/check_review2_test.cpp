#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "features/category/screen/qm_more_menu.h"
#include "features/orders_history/models/unified_order.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/tips/repository/tip_config_repository.h"
#include "register_sale_support.h"
#include "services/money.h"
#include "tables/order_table.h"

using namespace register_test;

// Sequences over the prices and tenders of a check, each ending in a figure the till records
// or reports that is not what the drawer and the terminal took.
namespace check_review2_test {

const char* const kCash4 =
    R"({"userid":"42","username":"Green Fork","tax":0,"tax_label":"Tax","cash_discount":1,"cash_discount_percentage":4})";

class CheckReview2Test : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}});
    addUntaxedPlate(30, "Platter", 100.0, 5);
  }
  static constexpr int kPlatter = 2;

  OrdersSummary localSummary() {
    std::vector<UnifiedOrder> all;
    for (const OrderTableData& r : orders()) all.push_back(UnifiedOrder::fromLocal(r));
    return OrdersSummary::of(all);
  }
};

// Wrong report figure: cash 4 % less; a 100.00 plate paid in exact cash takes 96.00 into the
// drawer, but the sale is recorded as paid 100.00 and the report's cash says 100.00.
TEST_F(CheckReview2Test, ACashSaleAtTheCashPriceRecordsWhatTheDrawerTook) {
  signIn(kCash4);
  openRegister();
  tapDrink(kPlatter);
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().cashDue == 96.0; }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  ASSERT_EQ(screen->dueOfTender(), 96.0);
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].paid, 96.0) << "the drawer took 96.00";
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.cash, 96.0) << "the report's cash against the drawer";
}

// Tips asked on the terminal; a 100.00 plate; the customer keys a 10.00 tip and the card goes
// through for 50.00, tip included. The payment screen is left on cash, what it asks for the rest.
class CheckReview2TerminalTipTest : public CheckReview2Test {
 protected:
  void SetUp() override {
    CheckReview2Test::SetUp();
    saved = TipConfigRepository::current;
    TipConfigRepository::current = TipConfig{.enabled = true, .askOnTerminal = true};
  }
  void TearDown() override {
    TipConfigRepository::current = saved;
    CheckReview2Test::TearDown();
  }
  PopUpPayment* cardFiftyOfAHundredWithATenTip() {
    openRegister();
    tapDrink(kPlatter);
    press(QStringLiteral("PAY"));
    PopUpPayment* screen = payment();
    EXPECT_NE(screen, nullptr);
    if (!screen) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().cardDue == 100.0; }, 10000));
    terminal.queue(ValorTerminal::Plan{.terminalTip = 10.0, .approvedAmount = 50.0});
    chargeCard(screen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
    EXPECT_EQ(terminal.sales().size(), 1u);
    EXPECT_EQ(terminal.sales().front().tipAmount, 10.0);
    screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
    return screen;
  }
  double tendersOf(const OrderTableData& row, const char* bucket) {
    double sum = 0;
    for (const OrderTender& t : OrderTenders::ofPayload(row.payloadJson))
      if (UnifiedOrder::bucketOf(t.paymentType) == QLatin1String(bucket)) sum += t.amount;
    return toPrecision(sum, 2);
  }
  TipConfig saved;
};

// Money asked short: the card's 50.00 held the 10.00 tip, so 60.00 of the plate is still due;
// the screen asks 50.00 (the cart less all the card took).
TEST_F(CheckReview2TerminalTipTest, APartialApprovalsTerminalTipIsNotTakenOffThePlateStillDue) {
  PopUpPayment* screen = cardFiftyOfAHundredWithATenTip();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->dueOfTender(), 60.0) << "100.00 plate + 10.00 tip - 50.00 approved";
}

// Tenders recorded twice: whatever the screen asked, the sale took 50.00 by card and 50.00 in
// cash, short of its 110.00 (plate and tip). A sale of two tenders that does not cover its total
// is inserted with its list already written, and the same two tenders are then appended again:
// paid 200.00, closed, and reported as card 100.00 and cash 100.00.
TEST_F(CheckReview2TerminalTipTest, ASaleOfTwoTendersShortOfItsTotalRecordsEachTenderOnce) {
  PopUpPayment* screen = cardFiftyOfAHundredWithATenTip();
  ASSERT_NE(screen, nullptr);
  const double cash = screen->dueOfTender();
  payCash(screen);
  done(screen);

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  const OrderTableData& sale = rows[0];
  ASSERT_EQ(sale.total, 110.0) << "the plate and the tip";
  EXPECT_EQ(tendersOf(sale, "card"), 50.0) << "the terminal took 50.00";
  EXPECT_EQ(tendersOf(sale, "cash"), cash) << "the drawer took " << cash;
  EXPECT_EQ(sale.paid, toPrecision(50.0 + cash, 2));
  if (!coversInCents(50.0 + cash, sale.total))
    EXPECT_EQ(sale.payStatus, QStringLiteral("open")) << "closed with " << toFixed(sale.total - 50.0 - cash, 2).toStdString() << " never asked";
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.card, 50.0);
  EXPECT_DOUBLE_EQ(summary.cash, cash);
}

// The back office changes the sales tax (10 % to 20 %) and a Sync on the register brings the new
// rate in while the register holds a cart counted at the old one: the payment screen shows that
// count's due, and the sale is taken and recorded at that due, in cash or by card.
class TaxSyncedTest : public CheckReview2Test, public ::testing::WithParamInterface<bool> {};

TEST_P(TaxSyncedTest, ASaleIsRecordedAtTheDueShownWhenASyncChangedTheTax) {
  const bool card = GetParam();
  signIn(R"({"userid":"42","username":"Green Fork","tax":10,"tax_label":"Tax"})");
  openRegister();
  tapDrink(0);  // Tea 2.50
  const std::optional<TotalCartModel> counted = settledTotals();
  ASSERT_TRUE(counted);
  ASSERT_EQ(counted->toPay(), 2.75);
  server.route(QStringLiteral("profile"), FakeBackOffice::Reply::json({{"success", "1"}, {"tax", "20"}}));
  QmMoreMenu* gear = nullptr;
  for (QmMoreMenu* m : home->findChildren<QmMoreMenu*>())
    if (m->isVisible()) gear = m;
  ASSERT_NE(gear, nullptr);
  std::unique_ptr<QMenu> menu(gear->buildMenu());
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("Sync")) a->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return TotalCartModel::accountTaxRate() == 20.0; }, 10000));
  settle(20);

  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().total > 0; }, 10000));
  const double shown = screen->amounts().total;
  if (card) {
    ASSERT_NO_FATAL_FAILURE(payCard(screen));
  } else {
    ASSERT_NO_FATAL_FAILURE(payCash(screen));
  }
  const double took = card ? terminal.sales().front().approvedAmount : shown;
  ASSERT_NO_FATAL_FAILURE(done(screen));
  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(took, shown);
  EXPECT_EQ(rows[0].total, shown) << "recorded at another tax than the due shown";
  EXPECT_EQ(rows[0].paid, took) << "recorded other than what was taken";
}

INSTANTIATE_TEST_SUITE_P(Tenders, TaxSyncedTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Card" : "Cash"); });

}  // namespace check_review2_test
