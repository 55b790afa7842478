/*
 * Drives the floor plan screen through real clicks against a fake server, a test clock and the
 * local database. A typical test seeds floors, tables and checks, opens the plan, taps a table on
 * its canvas and picks an entry from the actions sheet, then checks the route, the snack, the
 * stored check and the register. The register is shared global state (the cart JSON and the
 * current sale type), so tests set it before the tap that depends on it. Screen updates arrive
 * asynchronously, so results are polled with a timeout rather than read straight after a click.
 */
#include <QScopeGuard>

#include "features/auth/bloc/authentication_bloc.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/home/screen/qm_homepage.h"
#include "features/order/screen/check_out_part.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "features/tables/screen/tables_screen.h"
#include "features/tables/service/table_check_actions.h"
#include "floor_plan_support.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "style/app_theme.h"
#include "style/contrast.h"

using namespace floor_plan_test;

namespace {

class FloorPlanScreenTest : public FloorPlanFixture {
 protected:
  // Uses EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
  // function that returns a pointer. A plan that failed to open is therefore reported here but
  // still handed to the caller as null.
  FloorPlanScreen* openPlan() {
    openRoute(QStringLiteral("/floor_plan"));
    auto* plan = top<FloorPlanScreen>();
    EXPECT_NE(plan, nullptr);
    return plan;
  }
  // Waits until the plan draws the table, then taps it.
  void tapTable(FloorPlanScreen* plan, qint64 id) {
    // The center is null until the table's row has reached the canvas, so a tap made earlier would
    // miss. A timeout here ends only this helper, not the calling test, which goes on to its next
    // line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plan->canvas()->tableCenter(id).isNull(); }, 10000));
    tap(plan->canvas(), plan->canvas()->tableCenter(id));
  }
  // One fixed day in local time, so bookings and clock settings built from it can be compared
  // directly.
  static QDateTime at(int h, int m) { return QDateTime(QDate(2026, 12, 14), QTime(h, m)); }
};

// Builds the window by hand instead of calling openRoute, because the path under test starts at
// the dashboard tile and not at the plan's own route.
TEST_F(FloorPlanScreenTest, TheTablesTileOpensThePlanWhichDrawsTheServersLayout) {
  // Nothing is seeded locally, so whatever the plan draws has come through the pull. Table 12
  // carries seats and both coordinates, while 14 and P1 leave fields out, which shows that a
  // sparse row is accepted too.
  layout->floors = Json::array({{{"id", 10}, {"name", "Main"}, {"sort_order", 0}}, {{"id", 11}, {"name", "Patio"}, {"sort_order", 1}}});
  layout->tables = Json::array({{{"id", 100}, {"floor_id", 10}, {"table_no", "12"}, {"seats", 6}, {"pos_x", 40}, {"pos_y", 60}},
                                {{"id", 101}, {"floor_id", 10}, {"table_no", "14"}, {"shape", "round"}, {"pos_x", 200}},
                                {{"id", 102}, {"floor_id", 11}, {"table_no", "P1"}}});
  window = new QWidget;
  window->resize(1280, 720);
  nav = new Navigator(&generateRoute, window);
  nav->setGeometry(window->rect());
  nav->push(PageRoute{RouteSettings{QStringLiteral("landing"), {}}, [] { return new DashboardScreen; }, true});
  window->show();
  auto* dashboard = top<DashboardScreen>();
  ASSERT_NE(dashboard, nullptr);
  bool tapped = false;
  const auto tiles = dashboard->quickAccess()->tiles();
  for (DashboardTile* t : tiles) {
    if (t->app().label != QLatin1String("Tables")) continue;
    // Turns the tile's position into its page at ten tiles a page: index 12 gives page 1, index 7
    // gives page 0. The page has to be showing before the click, since a synthetic mouse click
    // needs a visible widget.
    dashboard->quickAccess()->jumpToPage(tiles.indexOf(t) / 10);
    QTest::mouseClick(t, Qt::LeftButton);
    tapped = true;
  }
  ASSERT_TRUE(tapped);
  EXPECT_EQ(topRoute(), QStringLiteral("/floor_plan"));
  auto* plan = top<FloorPlanScreen>();
  ASSERT_NE(plan, nullptr);

  // opening pulls the layout; the watched rows bring it to the screen
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->canvas()->items().size() == 2; }, 10000));
  // Exactly one pull by the time the tables are drawn: neither opening the plan nor the rows
  // arriving asks the server a second time.
  EXPECT_EQ(server.requestsTo(QStringLiteral("tables/layout")).size(), 1);
  QStringList chips;
  for (QToolButton* chip : plan->floorChips()) chips << chip->text();
  EXPECT_EQ(chips, (QStringList{QStringLiteral("Main"), QStringLiteral("Patio")}));
  const auto& items = plan->canvas()->items();
  EXPECT_EQ(items[0].table.tableNo, QStringLiteral("12"));
  EXPECT_EQ(items[0].table.posX, 40.0);
  EXPECT_EQ(items[0].table.seats, 6);
  EXPECT_EQ(items[1].table.shape, QStringLiteral("round"));

  // The chips follow sort_order, so index 1 is Patio. Its single table replaces the two of Main on
  // the canvas.
  plan->floorChips()[1]->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->canvas()->items().size() == 1; }, 10000));
  EXPECT_EQ(plan->canvas()->items()[0].table.tableNo, QStringLiteral("P1"));

  plan->listViewButton()->click();
  EXPECT_EQ(topRoute(), QStringLiteral("/tables"));
  EXPECT_NE(top<TablesScreen>(), nullptr);
}

// The two empty cases differ: without a floor the body stays on loading, and once a floor row
// exists it turns to the hint. The floor is added while the plan is open, so the change also shows
// that the screen watches the rows.
TEST_F(FloorPlanScreenTest, AFloorWithoutTablesShowsTheHintAndNoFloorShowsProgress) {
  auto* plan = openPlan();
  settle();
  EXPECT_EQ(plan->bodyKind(), QStringLiteral("loading"));
  floor("Main");
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->bodyKind() == QStringLiteral("empty"); }, 10000));
  EXPECT_EQ(plan->emptyHint()->text(), QStringLiteral("No tables on this floor yet.\nOwner: use the edit button to add tables."));
}

TEST_F(FloorPlanScreenTest, StatusFollowsTheCheckAndTheBookingsOnTheClock) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  waitTask(ReservationRepository().book(twelve, QStringLiteral("Ada"), QString(), 2, at(20, 0), at(21, 0)));
  // Set before the plan opens, so that its first drawing already uses the booking's day.
  clock.setNowMs(at(19, 15).toMSecsSinceEpoch());
  auto* plan = openPlan();
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->canvas()->items().size() == 1; }, 10000));

  struct Case {
    QTime time;
    TableStatus expected;
  };
  // reserved from just after 45 minutes before the start until just before the end
  for (const Case& c : {Case{QTime(19, 15), TableStatus::available}, Case{QTime(19, 16), TableStatus::reserved},
                        Case{QTime(20, 59), TableStatus::reserved}, Case{QTime(21, 0), TableStatus::available}}) {
    clock.setNowMs(QDateTime(QDate(2026, 12, 14), c.time).toMSecsSinceEpoch());
    plan->floorChips()[0]->click();  // a redraw
    EXPECT_EQ(plan->statusOf(twelve), c.expected) << c.time.toString().toStdString();
  }

  // an open check makes it occupied, even inside the booking's window, and draws its check line
  clock.setNowMs(at(20, 15).toMSecsSinceEpoch());
  openCheck("12", tableTwelveCart(), twelve);
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->statusOf(twelve) == TableStatus::occupied; }, 10000));
  // The amount is the check before tax; paying the same cart with 8.875 % tax comes to 8.71.
  EXPECT_EQ(plan->canvas()->items()[0].checkLine, QStringLiteral("3 · $8.00"));
}

TEST_F(FloorPlanScreenTest, ResumeRefusesOverAnUnparkedToGoSaleAndParksAnotherCheck) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  const qint64 five = table(main, "5", 160, 24);
  const DiningTableTableData check12 = openCheck("12", tableTwelveCart(), twelve);
  // Table 5's check starts with an empty cart, so finding the juice cart on it later can only mean
  // that the sale was parked there.
  const DiningTableTableData check5 = openCheck("5", QStringLiteral("[]"), five);
  auto* plan = openPlan();

  // a to-go sale with lines on the register, parked nowhere: the resume is refused, nothing lost
  SaleTypeSwitcher::_loadCart(juiceCart());
  tapTable(plan, twelve);
  choose(QStringLiteral("Resume order on register"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Finish, hold, or cancel the current sale before resuming a table.")));
  // A refusal must leave the register's cart, the sale type, the stored check and the route as
  // they were.
  EXPECT_EQ(registerCartJson, juiceCart());
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_EQ(check("12")->cart, tableTwelveCart());
  EXPECT_EQ(topRoute(), QStringLiteral("/floor_plan"));

  // the same sale on table 5's check: it is parked there before table 12 takes the register
  saleType()->setDineIn(check5.id, QStringLiteral("5"));
  tapTable(plan, twelve);
  choose(QStringLiteral("Resume order on register"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == QStringLiteral("/home"); }, 10000));
  // Both halves of the swap: the old cart is written to check 5 and check 12's cart is loaded.
  // Loading without parking first would overwrite the only copy of the juice sale.
  EXPECT_EQ(check("5")->cart, juiceCart());
  EXPECT_EQ(registerCartJson, tableTwelveCart());
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, check12.id);
  EXPECT_EQ(SaleTypeCubit::current.tableNo, QStringLiteral("12"));
}

// Under the program's style sheet, every entry of a table's actions sheet is drawn with text that
// stands out from its own fill by 4.5:1 or more.
TEST_F(FloorPlanScreenTest, TheActionsSheetsEntriesAreReadableUnderTheStyle) {
  // Set on the application before the plan opens, so the plan and the sheet it raises are both
  // drawn with it. It is cleared at the end because it would otherwise carry over into later tests
  // in the same process.
  qApp->setStyleSheet(AppTheme::styleSheet());
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  openCheck("12", tableTwelveCart(), twelve);
  auto* plan = openPlan();
  tapTable(plan, twelve);
  QDialog* sheet = waitFor<QDialog>("TableActionSheet");
  ASSERT_NE(sheet, nullptr);
  const QList<QPushButton*> entries = sheet->findChildren<QPushButton*>(QStringLiteral("sheetEntry"));
  // Without a minimum, a sheet with no matching entries would skip the loop and pass.
  ASSERT_GE(entries.size(), 3);
  for (QPushButton* entry : entries) {
    SCOPED_TRACE(entry->text().toStdString());
    const QImage shot = entry->grab().toImage();
    // the fill at the empty right end of the row; the text's strongest pixel against it
    const QColor fill = shot.pixelColor(shot.width() - 4, shot.height() / 2);
    // Starts at 1, the ratio of a color against itself. Glyph edges are blended into the fill and
    // score low, so the highest ratio found in the left half of the row stands for the text color.
    double best = 1;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width() / 2; ++x) best = std::max(best, StyleContrast::ratio(shot.pixelColor(x, y), fill));
    EXPECT_GE(best, 4.5) << "fill " << fill.name().toStdString();
  }
  qApp->setStyleSheet(QString());
}

TEST_F(FloorPlanScreenTest, PayShowsTheTablesTotalsAtOnceAndTheTableTurnsFree) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  const qint64 five = table(main, "5", 160, 24);
  openCheck("12", tableTwelveCart(), twelve);
  const DiningTableTableData check5 = openCheck("5", juiceCart(), five);
  auto* plan = openPlan();
  // the register shows table 5's totals before the pay
  saleType()->setDineIn(check5.id, QStringLiteral("5"));
  // Leaves table 5's totals on the register, so a payment screen that showed before table 12's
  // totals were ready would be caught with the wrong amount.
  SaleTypeSwitcher::_loadCart(juiceCart());
  settle();

  // the total the payment screen holds the moment it shows
  struct ShowSpy : QObject {
    // Negative means nothing recorded yet, so only the first Show counts and a later correction of
    // the total can't hide a wrong first one. The filter returns false so that events still reach
    // their objects.
    double total = -1;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (auto* p = qobject_cast<PopUpPayment*>(o); p && e->type() == QEvent::Show && total < 0) total = p->amounts().total;
      return false;
    }
  } spy;
  qApp->installEventFilter(&spy);
  const qint64 clockBefore = clock.nowMs();
  tapTable(plan, twelve);
  choose(QStringLiteral("Pay"));
  PopUpPayment* screen = waitFor<PopUpPayment>("PopUpPayment");
  qApp->removeEventFilter(&spy);
  ASSERT_NE(screen, nullptr);
  // The test clock stands still unless it is moved, so an unchanged reading shows that opening the
  // payment did not depend on advancing it.
  EXPECT_EQ(clock.nowMs(), clockBefore);  // no wait on the clock
  // table 12: 8.00 and 8.875 % tax, not table 5's totals
  EXPECT_DOUBLE_EQ(spy.total, 8.71);
  // 8.00 plus 8.875 % is 8.00 + 0.71 = 8.71. The first value was taken at the Show event and this
  // one afterwards, so the total was right from the start and stayed so.
  EXPECT_DOUBLE_EQ(screen->amounts().total, 8.71);
  EXPECT_EQ(registerCartJson, tableTwelveCart());

  auto* exact = screen->findChild<QPushButton*>(QStringLiteral("quickExact"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return exact && exact->isVisible(); }, 10000));
  exact->click();
  screen->findChild<QPushButton*>(QStringLiteral("payNow"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isPaid(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->statusOf(twelve) == TableStatus::available; }, 10000));
  EXPECT_FALSE(check("12").has_value());
  EXPECT_TRUE(check("5").has_value());  // parked, not paid
  const auto orders = waitTask(tdb().select(tdb().orderTable).get());
  // One order for the one payment: parking table 5 along the way must not create an order of its
  // own.
  ASSERT_EQ(orders.size(), 1u);
}

// The check on the register when the till signs out, and the same account signs in again: the
// plan, its resume and the register's PAY, the plan's Pay and the list's Pay all open the check's
// own cart, the one its kitchen rounds were fired from.
TEST_F(FloorPlanScreenTest, AfterSignOutAndSignInEveryScreenOpensTheChecksOwnCart) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  const DiningTableTableData check12 = openCheck("12", tableTwelveCart(), twelve);
  waitTask(FiredRoundsStore::markFired(check12.id, tableTwelveCart()));
  // Read before the loop, because each round clears the session and needs this same identifier to
  // sign back in.
  const QString identifier = QmStorage::session()->get(StorageKeys::identifier).value_or(QString());  // the fixture's account
  // Runs on every way out of the test, including an early return from a failed ASSERT, so the
  // global doesn't leak into the next test.
  const auto signedOut = qScopeGuard([] { sessionIdentifier.clear(); });

  // A screen may hold more than one checkout part, so the click has to go to the one that is
  // showing. Returns null when none is.
  const auto visibleIn = [](QWidget* root) -> CheckOutPart* {
    for (CheckOutPart* part : root->findChildren<CheckOutPart*>())
      if (part->isVisible()) return part;
    return nullptr;
  };
  // One way to reach the payment screen. An ASSERT that fails inside open leaves only that lambda,
  // so the loop still checks afterwards that the payment screen came up.
  struct Door {
    const char* name;
    std::function<void()> open;  // ends with the payment screen on its way
  };
  const std::vector<Door> doors = {
      {"plan, resume, register's PAY",
       [&] {
         auto* plan = openPlan();
         tapTable(plan, twelve);
         choose(QStringLiteral("Resume order on register"));
         ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == QStringLiteral("/home"); }, 10000));
         EXPECT_EQ(registerCartJson, tableTwelveCart());
         // The cart is on the register before its totals are worked out, so PAY is pressed only
         // once they have settled.
         waitTask(TableCheckActions::totalsSettled());
         CheckOutPart* register_ = visibleIn(nav->currentScreen());
         ASSERT_NE(register_, nullptr);
         QTest::mouseClick(register_->button(QStringLiteral("PAY")), Qt::LeftButton);
       }},
      {"plan's Pay",
       [&] {
         auto* plan = openPlan();
         tapTable(plan, twelve);
         choose(QStringLiteral("Pay"));
       }},
      {"list's Pay",
       [&] {
         openRoute(QStringLiteral("/tables"));
         auto* list = top<TablesScreen>();
         ASSERT_NE(list, nullptr);
         ASSERT_TRUE(QTest::qWaitFor([&] { return list->cards().size() == 1; }, 10000));
         QTest::mouseClick(list->cards()[0], Qt::LeftButton);
         choose(QStringLiteral("Pay"));
       }},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    // the check is on the register, as the waiter left it
    saleType()->setDineIn(check12.id, QStringLiteral("12"));
    SaleTypeSwitcher::_loadCart(tableTwelveCart());
    settle();

    // Plays the sign-out: the cleanup runs while the identifier is still set, and only then is it
    // emptied. The new bloc below starts from the same identifier, as a fresh sign-in to the same
    // account.
    sessionIdentifier = identifier;
    waitTask(SessionCleanup::clearAll());
    sessionIdentifier.clear();
    AuthenticationBloc auth;
    auth.add(AuthenticationStarted{identifier});
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth.state()); }, 10000));

    door.open();
    PopUpPayment* pay = waitFor<PopUpPayment>("PopUpPayment");
    ASSERT_NE(pay, nullptr);
    EXPECT_DOUBLE_EQ(pay->amounts().total, 8.71);  // 8.00 and 8.875 % tax
    EXPECT_EQ(registerCartJson, tableTwelveCart());
    EXPECT_EQ(SaleTypeCubit::current.diningCheckId, check12.id);
    // The static current value and the cubit's own state are checked separately, since both must
    // point at the check after the sign-in.
    EXPECT_EQ(saleType()->state().diningCheckId, check12.id);
    EXPECT_EQ(check("12")->cart, tableTwelveCart());

    // Closing without paying keeps the check open, which the next door needs.
    pay->reject();  // nothing paid
    settle();
    // Each door opens its route afresh, so the old window goes first. The pointer is cleared so
    // that nothing later uses or deletes the freed window.
    delete window;
    window = nullptr;
    settle();
    EXPECT_EQ(check("12")->cart, tableTwelveCart());
    const auto& settings = tdb().settingTable;
    // Exactly one row: the record of fired rounds is neither lost in the sign-out nor written
    // twice by the visit.
    EXPECT_EQ(waitTask(tdb().select(settings).where(settings.name.equals(FiredRoundsStore::_key(check12.id))).get()).size(), 1u);
  }
}

TEST_F(FloorPlanScreenTest, FreeingTheRegistersCheckResetsTheRegisterAndItsRows) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  const DiningTableTableData check12 = openCheck("12", tableTwelveCart(), twelve);
  waitTask(FiredRoundsStore::markFired(check12.id, tableTwelveCart()));
  // Gives the check a split as well as fired rounds, so that the end of the test can show both
  // rows going away with it.
  waitTask(SplitStore::save(check12.id, Json::array({{{"id", "a"}, {"label", "A"}, {"client_order_id", "x"}, {"units", Json::object()}, {"paid", false}}})));
  saleType()->setDineIn(check12.id, QStringLiteral("12"));
  SaleTypeSwitcher::_loadCart(tableTwelveCart());
  auto* plan = openPlan();

  tapTable(plan, twelve);
  choose(QStringLiteral("Free table (discard check)"));
  // Declining comes first, on the same check, to show that nothing is discarded before the
  // confirmation.
  answer("confirmDialog", QStringLiteral("Keep it"));
  settle();
  EXPECT_TRUE(check("12").has_value());

  tapTable(plan, twelve);
  choose(QStringLiteral("Free table (discard check)"));
  answer("confirmDialog", QStringLiteral("Free table"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->statusOf(twelve) == TableStatus::available; }, 10000));
  EXPECT_FALSE(check("12").has_value());
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::toGo);
  EXPECT_TRUE(registerCartJson.isEmpty());
  // Both rows are keyed by the check's id, so once the check is gone nothing else would lead to
  // them.
  EXPECT_FALSE(setting(FiredRoundsStore::_key(check12.id)).has_value());
  EXPECT_FALSE(setting(SplitStore::key(check12.id)).has_value());
}

TEST_F(FloorPlanScreenTest, HoldsAndStartOrderSeatTheTable) {
  const qint64 main = floor("Main");
  const qint64 twelve = table(main, "12");
  auto* plan = openPlan();
  tapTable(plan, twelve);
  choose(QStringLiteral("Reserve (quick hold)"));
  answer("askTextDialog", QStringLiteral("OK"), QStringLiteral("  walk-in  "));
  ASSERT_TRUE(QTest::qWaitFor([&] { return plan->statusOf(twelve) == TableStatus::reserved; }, 10000));
  // The note is stored without its surrounding spaces.
  EXPECT_EQ(waitTask(RestaurantTableRepository().getById(twelve))->reservedNote, QStringLiteral("walk-in"));

  // an unparked to-go sale refuses the start as well
  SaleTypeSwitcher::_loadCart(juiceCart());
  tapTable(plan, twelve);
  choose(QStringLiteral("Seat guests (start order)"));
  ASSERT_TRUE(waitSnack(QStringLiteral("Finish, hold, or cancel the current sale before opening a table.")));
  // The refusal comes before a check is created, so it leaves no empty check behind on the table.
  EXPECT_FALSE(check("12").has_value());
  SaleTypeSwitcher::_loadCart(QString());

  tapTable(plan, twelve);
  choose(QStringLiteral("Seat guests (start order)"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return topRoute() == QStringLiteral("/home"); }, 10000));
  const auto opened = check("12");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->tableId, twelve);
  EXPECT_EQ(SaleTypeCubit::current.diningCheckId, opened->id);
  // Seating guests uses up the hold: the table is now occupied through its check, and a hold left
  // in place would show again once that check is closed.
  EXPECT_FALSE(waitTask(RestaurantTableRepository().getById(twelve))->reservedAt.has_value());
}

TEST_F(FloorPlanScreenTest, OnlyTheOwnerOpensTheEditor) {
  // Replaces the fixture's account, which may edit, with one whose permissions cover only viewing
  // orders. It has to happen before the plan opens and the button is clicked.
  signIn(R"({"userid":"42","username":"Green Fork","tax":8.875,"permissions":{"orders":["view"]}})");
  auto* plan = openPlan();
  plan->editButton()->click();
  EXPECT_TRUE(waitSnack(QStringLiteral("Only the owner can edit the floor plan.")));
  // The route is checked as well as the message, since a snack alone would not show that the
  // editor stayed closed.
  EXPECT_EQ(topRoute(), QStringLiteral("/floor_plan"));
}

}  // namespace
