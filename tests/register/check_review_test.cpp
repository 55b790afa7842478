#include <QDialog>
#include <QListView>
#include <QPushButton>

#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/open_checks_screen.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/orders_history/models/unified_order.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "register_sale_support.h"
#include "support/card_sale_run.h"
#include "services/money.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/order_desk.h"
#include "support/fake_back_office/order_history_routes.h"
#include "tables/order_table.h"

using namespace register_test;

// Sequences across the doors of a check (register, payment screen, Open Checks, the card-sale
// recorder), each ending in money taken twice, asked for nowhere, lost or misreported.
namespace check_review_test {

using Plan = ValorTerminal::Plan;
using Outcome = ValorTerminal::Outcome;

class CheckReviewTest : public RegisterSaleTest {
 protected:
  void SetUp() override {
    RegisterSaleTest::SetUp();
    addDrinks({{"Tea", 2.5}, {"Coffee", 3.0}, {"Juice", 4.0}, {"Bun", 1.05}, {"Pop", 1.0}});
    addUntaxedPlate(30, "Platter", 40.0, 5);
    history = installOrderHistoryRoutes(server, desk);
    history->now = [this] { return clock.now(); };
    server.route(QStringLiteral("order/settle"), FakeBackOffice::Reply::json({{"success", 1}}));
  }
  void TearDown() override {
    delete checksScreen;
    RegisterSaleTest::TearDown();
  }
  static constexpr int kPop = 4;
  static constexpr int kPlatter = 5;

  OpenChecksScreen* openChecks() {
    delete checksScreen;
    checksScreen = new OpenChecksScreen(std::make_shared<CheckOutRepository>());
    checksScreen->resize(1280, 720);
    checksScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return checksScreen->bodyKind() != QLatin1String("loading"); }, 10000));
    return checksScreen;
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
  OrderTableData row(qint64 id) { return waitTask(OrderRecords(tdb()).byId(id)).value_or(OrderTableData{}); }
  void resumeOmar() {
    ASSERT_NO_FATAL_FAILURE(chooseCaller(QStringLiteral("Omar")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SaleTypeCubit::current.type == SaleType::phone && registerCartJson.contains("Platter"); }, 10000));
    settledTotals();
  }
  void runUntil(const std::function<bool()>& done) {
    runPollsUntil(clock, done);
    ASSERT_TRUE(QTest::qWaitFor(done, 10000));
  }
  // Taps the check on Open Checks (as the list shows it); its settle sheet.
  void openSheet(qint64 id, QDialog*& sheet) {
    checksScreen->settle(id);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      for (QDialog* d : checksScreen->findChildren<QDialog*>(QStringLiteral("settleSheet")))
        if (d->isVisible()) sheet = d;
      return sheet != nullptr;
    }, 10000));
  }
  // Taps the check on Open Checks and chooses `tender`.
  void settleOn(qint64 id, const char* tender) {
    QDialog* sheet = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));
    sheet->findChild<QPushButton*>(QString::fromLatin1(tender))->click();
  }
  // Every sale and check the till holds, as the sales report sums them.
  OrdersSummary localSummary() {
    std::vector<UnifiedOrder> all;
    for (const OrderTableData& r : orders()) all.push_back(UnifiedOrder::fromLocal(r));
    return OrdersSummary::of(all);
  }
  // What the terminal took in all, approved sales only.
  double charged() const {
    double sum = 0;
    for (const ValorTerminal::Sale& s : terminal.sales())
      if (s.state == QLatin1String("approved")) sum += s.approvedAmount;
    return toPrecision(sum, 2);
  }
  // What the till's tenders say the card took.
  double cardTendersRecorded() {
    double sum = 0;
    for (const OrderTableData& r : orders()) {
      std::vector<OrderTender> tenders = OrderTenders::ofPayload(r.payloadJson);
      if (tenders.empty() && r.paid > 0) tenders.push_back({r.paymentType.value_or(QString()), r.paid});
      for (const OrderTender& t : tenders)
        if (UnifiedOrder::bucketOf(t.paymentType) == QLatin1String("card")) sum += t.amount;
    }
    return toPrecision(sum, 2);
  }

  OrderDesk desk{server};
  std::shared_ptr<FakeOrderHistory> history;
  QPointer<OpenChecksScreen> checksScreen;
};

// Money twice: Open Checks' settle sheet shows a held phone order; the register pays it in cash;
// the card tapped on that sheet is charged for the plates already paid. Its cash door asks what
// the check still owes first; its card door must too.
TEST_F(CheckReviewTest, OpenChecksDoesNotChargeACardForACheckPaidMeanwhileOnTheRegister) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  ASSERT_EQ(checksScreen->shownRows().size(), 1u);
  QDialog* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  press(QStringLiteral("PAY"));
  PopUpPayment* screen = payment();
  payCash(screen);
  done(screen);
  ASSERT_EQ(row(id).payStatus, QStringLiteral("paid"));

  sheet->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  runUntil([&] { return !checksScreen->isLocked(id); });
  settle(30);
  EXPECT_EQ(terminal.charges(), 0) << "the card was charged for plates paid in cash";
  EXPECT_EQ(orders().size(), 1u) << "a second sale for one phone order";
}

// Closed with money never asked, and a card figure the terminal never took: Open Checks' settle
// sheet shows a held phone order at 80.00; the register adds a pop and holds it again (81.08).
// The card on that sheet was asked the 80.00 it showed, approved in full, and recorded as 81.08.
// It is refused with what is due now, which the list shows and the next tap charges.
TEST_F(CheckReviewTest, OpenChecksRecordsWhatItsCardTookNotWhatTheCheckOwesSince) {
  openRegister();
  const qint64 id = holdEightyForPickup();
  openChecks();
  ASSERT_EQ(checksScreen->shownRows().size(), 1u);
  QDialog* sheet = nullptr;
  ASSERT_NO_FATAL_FAILURE(openSheet(id, sheet));

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  tapDrink(kPop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() > 80.0; }, 10000));
  const double grown = totals()->model()->toPay();
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).total == grown; }, 10000));

  sheet->findChild<QPushButton*>(QStringLiteral("settleCard"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(terminal.sales().size(), 0) << "the card was asked the 80.00 the sheet showed";
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return checksScreen->listView()->model()->index(0, 0).data(Qt::UserRole + 3).toDouble() == grown;
  }, 10000));
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return !checksScreen->isLocked(id) && terminal.sales().size() == 1; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).paid > 0; }, 10000));
  ASSERT_EQ(terminal.charges(), 1);
  EXPECT_EQ(terminal.sales().front().amount, grown) << "the card is asked what the check owes when tapped, not what the list showed";
  EXPECT_EQ(cardTendersRecorded(), charged()) << "the card's tender against what the terminal took";
  EXPECT_EQ(row(id).paid, charged());
  if (!coversInCents(charged(), grown))
    EXPECT_EQ(row(id).payStatus, QStringLiteral("open")) << "closed with " << toFixed(grown - charged(), 2).toStdString() << " never asked";
}

// Wrong report figure: a held phone order the server has not taken yet (its checkout answers
// 500) is paid 50.00 by card on Open Checks, then resumed, given a pop and held again; the rest
// in cash. The hold again writes a new open payload over the check's list of tenders, so the
// card's 50.00 is reported under "open" (other) instead of card.
TEST_F(CheckReviewTest, HoldingAgainBeforeTheServerHasTheCheckKeepsItsCardTender) {
  openRegister();
  server.setFaults(FakeBackOffice::Faults{.serverError = 1, .paths = {QStringLiteral("checkout")}});
  const qint64 id = holdEightyForPickup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == OrderSync::failed; }, 10000));
  openChecks();
  terminal.queue(Plan{.approvedAmount = 50.0});
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCard"));
  runUntil([&] { return row(id).paid == 50.0 && !checksScreen->isLocked(id); });
  ASSERT_EQ(row(id).syncStatus, OrderSync::failed);

  ASSERT_NO_FATAL_FAILURE(resumeOmar());
  tapDrink(kPop);
  ASSERT_TRUE(QTest::qWaitFor([&] { return settledTotals() && totals()->model()->toPay() > 80.0; }, 10000));
  const double grown = totals()->model()->toPay();
  press(QStringLiteral("HOLD FOR PICKUP"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).total == grown; }, 10000));
  EXPECT_EQ(OrderTenders::ofPayload(row(id).payloadJson).size(), 1u) << "the check's list of tenders was dropped";

  server.clearFaults();
  openChecks();
  ASSERT_NO_FATAL_FAILURE(settleOn(id, "settleCash"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).payStatus == QStringLiteral("paid") && !checksScreen->isLocked(id); }, 10000));
  EXPECT_EQ(row(id).paid, grown);
  const OrdersSummary summary = localSummary();
  EXPECT_DOUBLE_EQ(summary.card, 50.0);
  EXPECT_DOUBLE_EQ(summary.cash, toPrecision(grown - 50.0, 2));
  EXPECT_DOUBLE_EQ(summary.other, 0.0);
}

// Closed with money never asked: EBT Food asked 3.00 of a 3.26 coffee, approved 2.00; the till
// dies before the rest. The screen asked 1.26 for the rest (the tax included); the record made
// at the next start leaves 1.00 due on Open Checks, and cash of 1.00 closes the check.
TEST_F(CheckReviewTest, AnEbtApprovalForLessRecordedAtLaunchLeavesDueWhatTheScreenAsked) {
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"tax_label":"Tax","ebt_enabled":1})");
  openRegister();
  tapDrink(1);  // Coffee, 3.00 and its tax
  press(QStringLiteral("PAY"));
  QPointer<PopUpPayment> screen = payment();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->busy() && screen->amounts().ebtDue == 3.0; }, 10000));
  const double total = screen->amounts().total;
  screen->findChild<QPushButton*>(QStringLiteral("tender_ebt"))->click();
  terminal.queue(Plan{.approvedAmount = 2.0});
  screen->findChild<QPushButton*>(QStringLiteral("ebtFood"))->click();
  ValorCloudBloc* bloc = screen->valorBloc();
  (void)QTest::qWaitFor([&] { return bloc->saleLive() || !screen->busy(); }, 10000);
  runCardSale(clock, bloc);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->partlyPaid().has_value() && !screen->busy(); }, 10000));
  screen->findChild<QPushButton*>(QStringLiteral("tender_cash"))->click();
  const double rest = screen->dueOfTender();
  ASSERT_EQ(rest, toPrecision(total - 2.0, 2));
  // the till dies; the next start records what the card took
  delete screen.data();
  waitTask(CardSaleRecorder::settleAtLaunch());

  const std::vector<OrderTableData> rows = orders();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].payStatus, QStringLiteral("open"));
  EXPECT_EQ(rows[0].paid, 2.0);
  EXPECT_EQ(CheckDue::owed(rows[0]), rest) << "the rest due against what the payment screen asked";
  EXPECT_EQ(rows[0].total, total);
}

}  // namespace check_review_test
