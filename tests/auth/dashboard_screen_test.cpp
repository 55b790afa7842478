/*
 * Drives the dashboard through its real widgets and checks what the person at the till sees and
 * may open. A fixture test usually stores a session with signIn(), then builds the screen alone or
 * inside a Navigator through show(), clicks it and reads the tiles, top bar, orders panel and day
 * strip back. The app-wide UserBloc sits in an AppScope and is created on first use; a session
 * stored while the screen is open is announced with a RetrieveLoginUserEvent. Time comes from a
 * fake clock, so ticks and midnight are stepped by hand, while loading and animation are waited
 * for in the event loop. The last plain tests cover the text and painting helpers without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/navigator.h"
#include "core/not_built_page.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/kiosk_orders/bloc/incoming_orders_cubit.h"
#include "features/orders_history/screen/orders_history_screen.h"
#include "features/kiosk_orders/screen/new_order_notifications_panel.h"
#include "features/kiosk_orders/screen/new_orders_dialog.h"
#include "features/schedule/screen/today_strip.h"
#include "main/routes.h"
#include "services/db_helper.h"
#include "services/session_identifier.h"
#include "staff_test_support.h"
#include "style/app_theme.h"
#include "support/fake_back_office/incoming_order_routes.h"
#include "tables/db_test_support.h"
#include "tables/order_table.h"

namespace {

using Json = nlohmann::ordered_json;

// The dashboard over the real stores, with the app-wide UserBloc and a fake clock.
class DashboardTest : public StaffFixture {
 protected:
  // Turns the quick-access pager to the tile's page and taps it; false when no tile has that label.
  static bool tapTile(DashboardScreen* screen, const char* label) {
    // The list is taken once and indexOf() runs on the same copy, so the index is the tile's place
    // in the whole menu and not its place on a page.
    const auto tiles = screen->quickAccess()->tiles();
    for (DashboardTile* t : tiles) {
      if (t->app().label != QLatin1String(label)) continue;
      // Dividing by 10 presumes the wide grid of 5 columns by 2 rows, so a caller needs a window
      // at least 600 wide. With all 19 tiles, "Products" has index 6 and lands on page 0,
      // "Settings" has index 16 and lands on page 1. The jump comes first because a tile on
      // another page lies outside the visible area.
      screen->quickAccess()->jumpToPage(tiles.indexOf(t) / 10);
      QTest::mouseClick(t, Qt::LeftButton);
      return true;
    }
    return false;
  }
  // The fake clock goes in before the scope is published, because the UserBloc factory reads
  // Clock::instance() when it first runs. Creation is lazy, so a session stored with signIn()
  // before the first read of the bloc is the one its first event finds.
  void SetUp() override {
    StaffFixture::SetUp();
    Clock::setInstance(&clock);
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] {
      auto* bloc = new UserBloc;
      bloc->add(RetrieveLoginUserEvent{Clock::instance().now()});
      return bloc;
    });
    AppScope::setInstance(&scope);
  }
  // The navigator and its screens go first, while the scope and the clock they were built with are
  // still installed. A test may already have deleted nav: the QPointer is then null and the delete
  // does nothing.
  void TearDown() override {
    delete nav;
    sessionIdentifier.clear();
    AppScope::setInstance(nullptr);
    Clock::setInstance(nullptr);
    StaffFixture::TearDown();
  }
  // Builds a fresh Navigator with the dashboard as its first route and returns that dashboard, or
  // null when the current screen is of another class. The result belongs to nav. A test that calls
  // this twice deletes nav in between, since the assignment here does not free the previous one.
  DashboardScreen* show(QSize size) {
    nav = new Navigator(&generateRoute);
    nav->push(PageRoute{RouteSettings{QStringLiteral("landing"), {}}, [] { return new DashboardScreen; }, true});
    nav->resize(size);
    nav->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav));
    return qobject_cast<DashboardScreen*>(nav->currentScreen());
  }
  // Keeps the tiles' order, so comparing the result with a list checks the sequence as well as the
  // set.
  static QStringList labels(const QList<DashboardTile*>& tiles) {
    QStringList out;
    for (auto* t : tiles) out << t->app().label;
    return out;
  }
  // A null argument leaves the "permissions" key out altogether, which is not the same as an empty
  // object: the tile test expects 16 tiles for a member without the key and only "Time Clock" and
  // "Apps" for one with an empty map.
  static Json staff(const Json& permissions) {
    Json member = {{"userid", "77"}, {"username", "Kim Lee"}};
    if (!permissions.is_null()) member["permissions"] = permissions;
    return member;
  }

  // Members are destroyed in reverse order, so the scope goes before the clock. The QPointer only
  // watches the navigator and does not own it; deletion is left to the tests and to TearDown().
  FakeClock clock;
  AppScope scope;
  QPointer<Navigator> nav;
};

// Each case replaces the stored session and builds a new screen. The labels are read straight
// after construction, without waiting, so the constructor itself has to apply the stored rights.
TEST_F(DashboardTest, TilesFollowTheRightsOfWhoeverIsAtTheTill) {
  const QStringList all = {"Sale",     "Orders",  "Refund", "Tables", "Open Checks", "Settlement", "Products",
                           "Customers", "Staffs",  "Printers", "Kiosks", "Reports",  "Tips",        "Time Clock",
                           "Timesheets", "Schedule", "Settings", "Help",  "Apps"};
  // A staff member whose record has no permission map loses just these three tiles, 19 - 3 = 16,
  // while an owner without a map keeps all 19.
  QStringList noMap = all;
  for (const char* gone : {"Settlement", "Reports", "Tips"}) noMap.removeAll(QString::fromLatin1(gone));
  const Json salesAndStaff = {{"sales", {{"view", true}}}, {"employees", {{"view", true}}}};
  struct Case {
    const char* name;
    std::optional<Json> loginUser;  // none: the owner at the till; nothing stored when `signedIn` is false
    bool signedIn;
    QStringList expected;
  } cases[] = {
      {"nobody signed in", std::nullopt, false, all},
      {"owner without a permission map", std::nullopt, true, all},
      {"staff with sales and employees view", staff(salesAndStaff), true,
       {"Sale", "Tables", "Open Checks", "Staffs", "Time Clock", "Timesheets", "Apps"}},
      {"staff without a permission map", staff(nullptr), true, noMap},
      {"staff granted nothing", staff(Json::object()), true, {"Time Clock", "Apps"}},
      // The demo "Cashier" ("Takes orders and payments") opens the register.
      {"the demo cashier", staff(book->roles[1]["permissions"]), true,
       {"Sale", "Orders", "Tables", "Open Checks", "Products", "Time Clock", "Apps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the session of the previous case; without this "nobody signed in" would depend on
    // whatever was stored before it.
    waitTask(Storage().removeIdentifierStorage());
    if (c.signedIn) {
      Json account = ownerAccount();
      // With no loginUser the record from ownerAccount() is stored as it is, which means the owner
      // is at the till.
      if (c.loginUser) account["loginUser"] = *c.loginUser;
      signIn(account);
    }
    DashboardScreen screen;
    EXPECT_EQ(labels(screen.quickAccess()->tiles()), c.expected);
  }
}

// The page count follows from the grid. At 1280 wide, 5 x 2 = 10 tiles fit, so 19 tiles split into
// 10 and 9; at 390 wide, 3 x 3 = 9 fit, giving 9, 9 and 1. The pair 599 and 600 pins the exact
// width at which the grid changes.
TEST_F(DashboardTest, PagesAndColumnsFollowTheWidth) {
  struct Case {
    QSize size;
    int columns, rows, pages;
    QList<int> perPage;
    bool dots;
  } cases[] = {{{1280, 720}, 5, 2, 2, {10, 9}, true},
               {{390, 844}, 3, 3, 3, {9, 9, 1}, true},
               {{599, 900}, 3, 3, 3, {9, 9, 1}, true},
               {{600, 900}, 5, 2, 2, {10, 9}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width());
    DashboardScreen* screen = show(c.size);
    ASSERT_NE(screen, nullptr);
    QuickAccess* quick = screen->quickAccess();
    EXPECT_EQ(quick->columns(), c.columns);
    EXPECT_EQ(quick->rows(), c.rows);
    EXPECT_EQ(quick->pageCount(), c.pages);
    for (int p = 0; p < c.pages; ++p) EXPECT_EQ(quick->tilesOnPage(p).size(), c.perPage[p]);
    EXPECT_EQ(quick->dots()->isVisible(), c.dots);
    // Tiles are squares, and the first page's fit the grid.
    DashboardTile* first = quick->tiles().first();
    EXPECT_EQ(first->width(), first->height());
    // Tile positions are relative to their parent, and QRect::right() is the last pixel column, x
    // + width - 1, so a tile ending exactly at the edge passes.
    EXPECT_LE(quick->tilesOnPage(0).last()->geometry().right(), quick->width());
    // show() overwrites nav, so the window of this case has to go before the next one is made.
    delete nav;
  }
}

// Covers the pager in motion and then a shrinking tile list while the second page is showing,
// which is when a remembered page number could point past the end.
TEST_F(DashboardTest, OneStaffPageHasNoDotsAndTheDotsMoveBetweenPages) {
  DashboardScreen* screen = show({1280, 720});
  QuickAccess* quick = screen->quickAccess();
  ASSERT_EQ(quick->pageCount(), 2);
  // Tiles of the second page are off to the right until it is shown.
  EXPECT_GE(quick->tilesOnPage(1).first()->x(), quick->width());
  quick->animateToPage(1);
  // The page change is animated in real time, not by the fake clock, so the positions below are
  // checked only once page() reports the new page.
  ASSERT_TRUE(QTest::qWaitFor([&] { return quick->page() == 1; }, 10000));
  // Shown pages start at x = 0 and earlier ones slide off to the left, hence the negative x of
  // page 0.
  EXPECT_EQ(quick->tilesOnPage(1).first()->x(), 0);
  EXPECT_LT(quick->tilesOnPage(0).first()->x(), 0);

  // A staff member with seven tiles takes over: one page, no dots, the stored page held to it.
  Json account = ownerAccount();
  account["loginUser"] = staff(Json{{"sales", {{"view", true}}}, {"employees", {{"view", true}}}});
  signIn(account);
  // Storing the session is not enough for a dashboard that is already open; this event makes the
  // shared UserBloc read the record again, and the tiles follow from its new state.
  scope.read<UserBloc>()->add(RetrieveLoginUserEvent{clock.now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return quick->tiles().size() == 7; }, 10000));
  EXPECT_EQ(quick->pageCount(), 1);
  // Page 1 was showing, but 7 tiles fill only one page of 10, so the shown page has to fall back
  // to 0.
  EXPECT_EQ(quick->shownPage(), 0);
  EXPECT_FALSE(quick->dots()->isVisible());
}

// The expected scales fit width / 1280 held between 0.85 and 1.5: 1600 / 1280 = 1.25 passes
// through, 2400 / 1280 = 1.875 is cut to 1.5, and 800 / 1280 = 0.625 is raised to 0.85.
TEST_F(DashboardTest, WideAndNarrowLayoutsAndTheScale) {
  EXPECT_DOUBLE_EQ(DashboardScreen::scaleFor(2400), 1.5);
  EXPECT_DOUBLE_EQ(DashboardScreen::scaleFor(800), 0.85);
  EXPECT_DOUBLE_EQ(DashboardScreen::scaleFor(1280), 1.0);
  EXPECT_DOUBLE_EQ(DashboardScreen::scaleFor(1600), 1.25);

  // 1000 is still narrow and 1024 is already wide. In the narrow layout everything is stacked: the
  // panel shares the x of the quick access and the cards follow each other downwards.
  DashboardScreen* screen = show({1000, 720});
  EXPECT_FALSE(screen->isWide());
  QWidget* quick = screen->quickAccess();
  QWidget* panel = screen->ordersPanel();
  // Under the quick access, never over its tiles.
  QTRY_VERIFY_WITH_TIMEOUT(panel->y() > quick->geometry().bottom(), 10000);
  EXPECT_EQ(panel->x(), quick->x());
  ASSERT_EQ(screen->cards().size(), 3);
  EXPECT_LT(screen->cards()[0]->y(), screen->cards()[1]->y());
  // From here screen, quick and panel point at deleted widgets; all three are assigned again below
  // before they are used.
  delete nav;

  screen = show({1024, 720});
  ASSERT_TRUE(screen->isWide());
  quick = screen->quickAccess();
  panel = screen->ordersPanel();
  EXPECT_EQ(panel->y(), quick->y());
  EXPECT_GT(panel->x(), quick->geometry().right());
  // 7 parts to 3.
  EXPECT_NEAR(double(quick->width()) / panel->width(), 7.0 / 3.0, 0.1);
  const auto cards = screen->cards();
  EXPECT_EQ(cards[0]->y(), cards[2]->y());
  EXPECT_EQ(cards[0]->height(), cards[1]->height());
  // Two pixels of slack allow for a width that does not divide evenly among three cards.
  EXPECT_NEAR(cards[0]->width(), cards[2]->width(), 2);
}

// A tile without an onTap callback counts as coming soon. Tapping one has to leave the route stack
// at its single entry, the dashboard.
TEST_F(DashboardTest, ComingSoonTilesDoNothingAndOthersOpenTheirScreens) {
  DashboardScreen* screen = show({1280, 720});
  QStringList comingSoon;
  for (DashboardTile* tile : screen->quickAccess()->tiles())
    if (!tile->app().onTap) comingSoon << tile->app().label;
  EXPECT_EQ(comingSoon, QStringList({"Customers", "Help", "Apps"}));

  struct Case {
    const char* label;
    const char* title;  // the page that says the screen is not built yet
  } cases[] = {{"Customers", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(tapTile(screen, c.label));
    if (!c.title) {
      EXPECT_EQ(nav->routeNames().size(), 1);
      continue;
    }
    auto* page = qobject_cast<NotBuiltPage*>(nav->currentScreen());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), c.title);
    nav->pop();
    ASSERT_EQ(nav->currentScreen(), screen);
  }
}

// Each tap has to push exactly one route, and each pop has to return to the same dashboard object,
// not to a newly built one. That also keeps the screen pointer valid for the next case.
TEST_F(DashboardTest, BuiltTilesOpenTheirScreens) {
  DashboardScreen* screen = show({1280, 720});
  struct Case {
    const char* label;
    const char* screenClass;
  } cases[] = {{"Orders", "OrdersHistoryScreen"},    {"Refund", "OrdersHistoryScreen"},
               {"Settlement", "ReportScreen"},       {"Reports", "ReportScreen"},
               {"Tips", "TipsReportScreen"},         {"Time Clock", "TimeClockScreen"},
               {"Timesheets", "TimesheetReportScreen"}, {"Schedule", "ScheduleScreen"},
               {"Settings", "PaymentMethodsScreen"}, {"Kiosks", "KioskDevicesScreen"},
               {"Tables", "FloorPlanScreen"},        {"Products", "ProductListScreen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(tapTile(screen, c.label));
    ASSERT_EQ(nav->routeNames().size(), 2);
    ASSERT_NE(nav->currentScreen(), nullptr);
    // The class name comes from Qt's meta-object, so these screens can be told apart without
    // including their headers.
    EXPECT_STREQ(nav->currentScreen()->metaObject()->className(), c.screenClass);
    nav->pop();
    ASSERT_EQ(nav->currentScreen(), screen);
  }
}

// Void and Refund undo a sale: they ask the "refund" module's "edit" right, whichever tile opened
// the history. A cashier (no refund right) reaches the history through "Orders" and finds both
// disabled; seeing the Refund tile is not enough either.
TEST_F(DashboardTest, VoidAndRefundAskTheRefundRightWhicheverTileOpenedTheHistory) {
  // This is the application's shared database, so orders left by other tests would break the check
  // for exactly one row. The table is emptied before the single cash sale goes in and again at the
  // end.
  AppDatabase& appDb = DbHelper::instance().database();
  waitTask(OrderRecords(appDb).deleteAll());
  OrderTableCompanion paid{.order = QStringLiteral("[]"),
                           .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":12.5})")),
                           .paymentType = std::optional<QString>(QStringLiteral("cash")),
                           .subtotal = 12.5,
                           .total = 12.5,
                           .paid = 12.5};
  paid.createdAt = clock.now();
  waitTask(OrderRecords(appDb).insertOrder(paid));
  // A copy of the cashier's rights with refund "view" but no refund "edit": enough for the Refund
  // tile to appear, not enough for undoing a sale.
  Json seesRefunds = book->roles[1]["permissions"];
  seesRefunds["refund"] = {{"view", true}};
  // drawn in the program's style
  qApp->setStyleSheet(AppTheme::styleSheet());
  // The style sheet applies to the whole application. Clearing it in a destructor also covers an
  // ASSERT that returns from the test early, so later tests are not drawn with it.
  struct Unstyle {
    ~Unstyle() { qApp->setStyleSheet(QString()); }
  } unstyle;
  struct Case {
    const char* who;
    std::optional<Json> permissions;  // none: the owner at the till
    QStringList tiles;                // of "Orders" and "Refund", those shown
    bool mayUndo;
  } cases[] = {
      {"owner", std::nullopt, {"Orders", "Refund"}, true},
      {"manager", book->roles[0]["permissions"], {"Orders", "Refund"}, true},
      {"cashier", book->roles[1]["permissions"], {"Orders"}, false},
      {"cashier who may see refunds", seesRefunds, {"Orders", "Refund"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    Json account = ownerAccount();
    if (c.permissions) account["loginUser"] = staff(*c.permissions);
    signIn(account);
    DashboardScreen* screen = show({1280, 720});
    for (const char* tile : {"Orders", "Refund"}) {
      SCOPED_TRACE(tile);
      const bool shown = tapTile(screen, tile);
      // Whether the tile could be tapped is itself a result: for the cashier, "Refund" must be
      // missing, and the rest of the loop is skipped for it.
      EXPECT_EQ(shown, c.tiles.contains(QLatin1String(tile)));
      if (!shown) continue;
      auto* history = qobject_cast<OrdersHistoryScreen*>(nav->currentScreen());
      ASSERT_NE(history, nullptr);
      // The history loads asynchronously. Row 0 exists only after its body has switched to the
      // list.
      ASSERT_TRUE(QTest::qWaitFor([&] { return history->bodyKind() == QLatin1String("list"); }, 10000));
      ASSERT_EQ(history->model()->rowCount(), 1);
      QMenu* menu = history->openActions(0);
      ASSERT_NE(menu, nullptr);
      QStringList enabled;
      for (QAction* a : menu->actions())
        if (a->isEnabled()) enabled << a->text();
      EXPECT_EQ(enabled, c.mayUndo ? QStringList({"Reprint", "Void", "Refund"}) : QStringList({"Reprint"}));
      // refused items are drawn greyed, and the menu says why
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
      const QImage drawn = menu->grab().toImage();
      // Returns the darkest grey in the row of the named menu item, from 0 for black to 255 for
      // white, as a measure of how strongly its text is drawn. The left part of the row, as wide
      // as the row is high plus 8 pixels, and 2 pixels at top and bottom are left out; in a row 30
      // high the scan starts 38 pixels in. A missing item is reported as a failure and gives 0.
      const auto darkestText = [&](const char* text) {
        for (QAction* a : menu->actions()) {
          if (a->text() != QLatin1String(text)) continue;
          const QRect r = menu->actionGeometry(a).adjusted(menu->actionGeometry(a).height() + 8, 2, 0, -2);
          int darkest = 255;
          for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right() && x < drawn.width(); ++x) darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
          return darkest;
        }
        ADD_FAILURE() << "no " << text;
        return 0;
      };
      // Reprint is enabled in every case, so it serves as the reference. An enabled item must
      // match it exactly; a refused one must be more than 60 levels lighter, so with Reprint at 30
      // it has to read 91 or more.
      const int reprint = darkestText("Reprint");
      for (const char* undo : {"Void", "Refund"}) {
        SCOPED_TRACE(undo);
        if (c.mayUndo) EXPECT_EQ(darkestText(undo), reprint);
        else EXPECT_GT(darkestText(undo), reprint + 60) << "drawn as an enabled item";
      }
      // The label may be absent when undoing is allowed: a null pointer makes the left side of the
      // comparison false, which equals !mayUndo.
      auto* why = menu->findChild<QLabel*>(QStringLiteral("undoRefusal"));
      EXPECT_EQ(why && why->isVisible(), !c.mayUndo);
      if (why && !c.mayUndo) EXPECT_EQ(why->text(), QStringLiteral("Void and Refund need the refund right."));
      // The menu is closed before the history screen it was opened from is popped.
      menu->close();
      nav->pop();
    }
    delete nav;
  }
  waitTask(OrderRecords(appDb).deleteAll());
}

// The time is set before the screen is built, so the first text of the bar is known. The padded
// account name shows the difference between the two places: the bar trims it, the summary card
// keeps the spaces.
TEST_F(DashboardTest, TopBarNamesWhoIsAtTheTillAndTheClockTicksEveryTwentySeconds) {
  clock.setNowMs(QDateTime(QDate(2025, 6, 1), QTime(12, 45, 0)).toMSecsSinceEpoch());
  Json account = ownerAccount();
  account["username"] = "  Green Fork  ";
  signIn(account);
  DashboardScreen* screen = show({1280, 720});
  DashboardTopBar* bar = screen->topBar();
  EXPECT_EQ(bar->restaurantName(), "Green Fork");
  EXPECT_EQ(bar->staffName(), "SHOP OWNER");
  EXPECT_EQ(bar->clock()->text(), "12:45 PM");
  auto* summary = qobject_cast<TodaysSummary*>(screen->cards()[0]);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->loggedIn(), "  Green Fork  ");
  EXPECT_EQ(summary->loggedInFooter(), "Sun, June 1");
  EXPECT_EQ(summary->lastOrderFooter(), "12:45 PM");

  // The bar refreshes after 20 seconds, not on each second. The steps go 12:45:00, 12:45:19, then
  // a jump to 12:46:19 and one last second to 12:46:20. The jump is needed because 20 seconds
  // alone would still read 12:45 PM and prove nothing.
  clock.advanceSeconds(19);
  EXPECT_EQ(bar->clock()->text(), "12:45 PM");
  clock.setNowMs(clock.nowMs() + 60000);
  clock.advanceSeconds(1);
  EXPECT_EQ(bar->clock()->text(), "12:46 PM");

  // A blank staff name reads as the owner in the bar but stays blank in the summary.
  account["loginUser"] = Json{{"userid", "9"}, {"username", "   "}};
  signIn(account);
  scope.read<UserBloc>()->add(RetrieveLoginUserEvent{clock.now()});
  // Waiting for the summary also shows that the new state has arrived, so the bar's unchanged
  // owner name is not just the old text.
  QTRY_COMPARE_WITH_TIMEOUT(summary->loggedIn(), QStringLiteral("   "), 10000);
  EXPECT_EQ(bar->staffName(), "SHOP OWNER");
}

TEST_F(DashboardTest, TodayStripListsTodaysPublishedShiftsForThoseWhoMayViewTheSchedule) {
  // The directory is declared before the database and so is destroyed after it, which keeps the
  // SQLite file in place while the connection is open.
  QTemporaryDir dir;
  auto db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("strip.sqlite"))));
  ScheduledShiftStore store(*db);
  const std::string today = clock.now().date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  const std::string tomorrow = clock.now().date().addDays(1).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  // The rows all carry id 1 and differ in client_shift_id. A null staffId makes an open shift, and
  // an empty position is left off the chip.
  const auto shift = [](const char* cid, Json staffId, const char* name, const char* start, const char* end,
                        const char* position, const char* status, const std::string& date) {
    return Json{{"id", 1},           {"client_shift_id", cid}, {"employee_id", staffId}, {"employee_name", name},
                {"position", position}, {"local_date", date},   {"start_local", start},  {"end_local", end},
                {"status", status}};
  };
  {
    int opened = 0;
    TodayStrip strip(1.0, [&] { ++opened; }, nullptr, db.get());
    strip.resize(900, 200);
    // Gives the strip's first load time to run, so being hidden is a result and not just the state
    // before loading.
    QTest::qWait(50);
    EXPECT_TRUE(strip.isHidden());  // nobody on today's schedule
    await(store.writeServerCopy(shift("a", 5, "maria", "17:00", "23:00", "Bar", "published", today)));
    await(store.writeServerCopy(shift("b", nullptr, "", "09:00", "13:00", "", "published", today)));
    await(store.writeServerCopy(shift("c", 6, "Sam", "10:00", "14:00", "Grill", "draft", today)));
    await(store.writeServerCopy(shift("d", 7, "Jo", "08:00", "12:00", "", "published", tomorrow)));
    // Four rows are written while the strip is open and two remain: the draft and tomorrow's shift
    // are left out. The open shift was written second but comes first, since 09:00 is before
    // 17:00.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.chips()->labels().size() == 2; }, 10000));
    EXPECT_FALSE(strip.isHidden());
    EXPECT_EQ(strip.chips()->labels(),
              QStringList({QStringLiteral("Open \u00B7 9:00 AM\u20131:00 PM"),
                           QStringLiteral("maria \u00B7 5:00 PM\u201311:00 PM \u00B7 Bar")}));
    QTest::mouseClick(strip.openWeekButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
  }
  // A staff member without the schedule's "view" sees nothing at all.
  Json account = ownerAccount();
  account["loginUser"] = staff(Json{{"sales", {{"view", true}}}});
  signIn(account);
  {
    // The same rows are still in the database, so only the missing right can keep this strip
    // hidden and without chips.
    TodayStrip strip(1.0, [] {}, nullptr, db.get());
    QTest::qWait(50);
    EXPECT_TRUE(strip.isHidden());
    EXPECT_EQ(strip.chips(), nullptr);
  }
  // Lets outstanding work on the connection finish before the database and its directory are
  // destroyed.
  drain(db->connection());
}

// The dashboard's own strip over the app's database: it opens the week, follows who is at the
// till and moves to the new day at midnight.
TEST_F(DashboardTest, TheTodayStripOpensTheWeekFollowsTheTillAndTheDate) {
  AppDatabase& db = DbHelper::instance().database();
  ScheduledShiftStore store(db);
  // Thirty seconds before midnight, with one shift on each side of it. Advancing 45 seconds later
  // in the test gives 00:00:15 on March 8.
  clock.setNowMs(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 30)).toMSecsSinceEpoch());
  const auto published = [](const char* cid, const char* name, const char* date) {
    return Json{{"id", 1},           {"client_shift_id", cid}, {"employee_id", 5},      {"employee_name", name},
                {"local_date", date}, {"start_local", "09:00"}, {"end_local", "17:00"}, {"status", "published"}};
  };
  await(store.writeServerCopy(published("today", "Ann", "2025-03-07")));
  await(store.writeServerCopy(published("tomorrow", "Bo", "2025-03-08")));
  signIn(ownerAccount());
  DashboardScreen* screen = show({1280, 720});
  // Asks the screen for its strip at each call and does not hold on to a pointer, so it stays
  // usable when the strip goes away and comes back. A missing or hidden strip reads as an empty
  // list.
  const auto chips = [&]() -> QStringList {
    auto* strip = qobject_cast<TodayStrip*>(screen->todayStrip());
    return strip && strip->isVisible() ? strip->chips()->labels() : QStringList();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return chips() == QStringList({"Ann \u00B7 9:00 AM\u20135:00 PM"}); }, 10000));

  // "Open week" pushes the week schedule over the dashboard.
  QTest::mouseClick(qobject_cast<TodayStrip*>(screen->todayStrip())->openWeekButton(), Qt::LeftButton);
  ASSERT_EQ(nav->routeNames().size(), 2);
  EXPECT_STREQ(nav->currentScreen()->metaObject()->className(), "ScheduleScreen");
  nav->pop();
  ASSERT_EQ(nav->currentScreen(), screen);

  // A staff member without the schedule's "view" unlocks the till: the strip goes.
  Json account = ownerAccount();
  account["loginUser"] = staff(Json{{"sales", {{"view", true}}}});
  signIn(account);
  // The event is what makes the open dashboard look at the newly stored staff member; without it
  // the strip would have no cue to go.
  scope.read<UserBloc>()->add(RetrieveLoginUserEvent{clock.now()});
  EXPECT_TRUE(QTest::qWaitFor([&] { return chips().isEmpty(); }, 10000));
  // One who may view it brings it back.
  account["loginUser"] = staff(Json{{"schedule", {{"view", true}}}});
  signIn(account);
  scope.read<UserBloc>()->add(RetrieveLoginUserEvent{clock.now()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return chips().size() == 1; }, 10000));

  // Past midnight the strip lists the new day's shifts.
  clock.advanceSeconds(45);
  EXPECT_TRUE(QTest::qWaitFor([&] { return chips() == QStringList({"Bo \u00B7 9:00 AM\u20135:00 PM"}); }, 10000));

  // The shifts were written to the application's shared database, so they are removed for the
  // tests that follow.
  await(db.deleteFrom(db.scheduledShiftTable).go());
  drain(db.connection());
}

// The times cover both ends of the 12-hour clock: hour 0 reads as 12 AM and hour 12 as 12 PM,
// while 23:59 becomes 11:59 PM.
TEST(DashboardTextTest, TimesDatesAndNames) {
  struct TimeCase {
    int h, m;
    const char* text;
  } times[] = {{0, 0, "12:00 AM"}, {0, 5, "12:05 AM"}, {7, 5, "7:05 AM"},   {9, 30, "9:30 AM"},
               {12, 0, "12:00 PM"}, {12, 45, "12:45 PM"}, {23, 59, "11:59 PM"}};
  for (const auto& c : times)
    EXPECT_EQ(DashboardText::formatTime(QDateTime(QDate(2025, 1, 5), QTime(c.h, c.m))), c.text);
  EXPECT_EQ(DashboardText::formatDate(QDateTime(QDate(2026, 1, 5), QTime(9, 0))), "Mon, January 5");
  EXPECT_EQ(DashboardText::formatDate(QDateTime(QDate(2025, 6, 1), QTime(9, 0))), "Sun, June 1");

  EXPECT_EQ(DashboardText::displayRestaurantName(UserState(UserInitial{})), "");
  // Before a user is loaded the staff name is empty; "SHOP OWNER" appears only for a loaded
  // account that has no loginUser.
  EXPECT_EQ(DashboardText::displayStaffName(UserState(UserInitial{})), "");
  UserModel owner = UserModel::fromJson(Json{{"userid", "1"}, {"username", " Fork "}});
  EXPECT_EQ(DashboardText::displayRestaurantName(UserState(UserLoaded{owner})), "Fork");
  EXPECT_EQ(DashboardText::displayStaffName(UserState(UserLoaded{owner})), "SHOP OWNER");
  owner.loginUser = std::make_shared<const UserModel>(UserModel::fromJson(Json{{"username", " Kim "}}));
  EXPECT_EQ(DashboardText::displayStaffName(UserState(UserLoaded{owner})), "Kim");

  EXPECT_EQ(formatClock("09:00"), "9:00 AM");
  EXPECT_EQ(formatClock("00:30"), "12:30 AM");
  EXPECT_EQ(formatClock("17:45"), "5:45 PM");
  // Text that is not in hours and minutes form comes back unchanged.
  EXPECT_EQ(formatClock("9"), "9");
}

TEST(DashboardGemTest, OutlineAndRepaint) {
  // A size of 100 by 50 makes the proportions readable: the outline starts 21% along the top edge,
  // meets the right edge at 33% of the height (16.5 of 50) and has its tip at the middle of the
  // bottom.
  const QPainterPath gem = DashboardGemPainter::gem(QSizeF(100, 50));
  ASSERT_EQ(gem.elementCount(), 6);
  EXPECT_EQ(QPointF(gem.elementAt(0)), QPointF(21, 0));
  EXPECT_EQ(QPointF(gem.elementAt(2)), QPointF(100, 16.5));
  EXPECT_EQ(QPointF(gem.elementAt(3)), QPointF(50, 50));
  // Only a change of colour asks for a new painting; two painters of equal colour do not.
  EXPECT_TRUE(DashboardGemPainter(Qt::red).shouldRepaint(DashboardGemPainter(Qt::blue)));
  EXPECT_FALSE(DashboardGemPainter(Qt::red).shouldRepaint(DashboardGemPainter(Qt::red)));
}

// The bell and the panel over the real incoming-orders holder polling the local back office.
TEST_F(DashboardTest, TheBellCountsUnacknowledgedOrdersAndThePanelAcknowledges) {
  // The route and its three orders are in place before the screen exists, so the first poll can
  // already find them.
  auto orders = installIncomingOrderRoutes(server);
  orders->add(FakeIncomingOrders::order(1, "kiosk"));
  orders->add(FakeIncomingOrders::order(2, "kiosk"));
  orders->add(FakeIncomingOrders::order(3, "web"));
  signIn(ownerAccount());
  sessionIdentifier = UserModel::fromJson(ownerAccount()).toText();  // the session the till polls for
  IncomingOrdersCubit::Services services;
  // Supplies a fixed device, so the holder does not have to ask the machine for one.
  services.device = []() -> QCoro::Task<PosDeviceInfo> { co_return PosDeviceInfo{QStringLiteral("POS"), QString()}; };
  // Registered before show(), because the dashboard looks the holder up in the scope when it is
  // built.
  scope.provide<IncomingOrdersCubit>(AppScope::Creation::Lazy,
                                     [services] { return new IncomingOrdersCubit(services); });
  DashboardScreen* screen = show({1280, 720});
  auto* panel = qobject_cast<NewOrderNotificationsPanel*>(screen->ordersPanel());
  ASSERT_NE(panel, nullptr);
  BadgeIcon* bell = screen->topBar()->bell();
  // The bell counts each order once, but lanes overlap: the two kiosk orders and the web order
  // also appear under to-go, so the lanes show 2, 1 and 3 for only three orders.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bell->count() == 3; }, 10000));
  EXPECT_EQ(panel->tile(NotificationCategory::kiosk)->count(), 2);
  EXPECT_EQ(panel->tile(NotificationCategory::online)->count(), 1);
  EXPECT_EQ(panel->tile(NotificationCategory::toGo)->count(), 3);
  EXPECT_FALSE(panel->tile(NotificationCategory::phone)->isEnabled());

  // A tap acknowledges the lane's orders and opens them.
  const auto openLane = [&](NotificationCategory lane) -> NewOrdersDialog* {
    QTest::mouseClick(panel->tile(lane), Qt::LeftButton);
    NewOrdersDialog* dialog = nullptr;
    // The result of the wait is ignored: after a timeout the caller gets null or a dialog that is
    // not visible yet.
    QTest::qWaitFor([&] { return (dialog = panel->findChild<NewOrdersDialog*>()) && dialog->isVisible(); }, 5000);
    return dialog;
  };
  NewOrdersDialog* kiosks = openLane(NotificationCategory::kiosk);
  ASSERT_NE(kiosks, nullptr);
  EXPECT_EQ(kiosks->rows().size(), 2);
  // Opening the kiosk lane acknowledges its two orders, so the bell drops from 3 to 1, while the
  // lane's own count stays as it was.
  EXPECT_EQ(bell->count(), 1);
  EXPECT_EQ(panel->tile(NotificationCategory::kiosk)->count(), 2);  // still listed, now acknowledged
  kiosks->close();
  // openLane() takes the first dialog found under the panel, so the closed kiosk dialog has to be
  // gone before the next lane is opened.
  QTest::qWaitFor([&] { return panel->findChild<NewOrdersDialog*>() == nullptr; }, 5000);
  NewOrdersDialog* online = openLane(NotificationCategory::online);
  ASSERT_NE(online, nullptr);
  EXPECT_EQ(online->rows().size(), 1);
  EXPECT_EQ(bell->count(), 0);
  online->close();
}

}  // namespace
