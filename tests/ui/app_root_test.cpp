/*
 * Drives the root widget under a FakeClock, so the splash and snack bar delays pass by advancing
 * the clock instead of waiting. The fixture installs clock and theme before a test builds its
 * MyApp, and removes the clock after the test body, when that MyApp is already destroyed. Two
 * tests look at the scope of shared holders: one fills an AppScope of its own with counting
 * holders, the other reads the scope that is in place once MyApp exists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/inactivity_monitor.h"
#include "core/snack_bar.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "main/my_app.h"
#include "style/app_theme.h"

namespace {
struct CountingHolder : QObject {
  static inline int made = 0;
  CountingHolder() { ++made; }
};
struct EagerHolder : QObject {
  static inline int made = 0;
  EagerHolder() { ++made; }
};
}  // namespace

TEST(AppScopeTest, LazyHoldersWaitForTheirFirstReaderEagerOnesDoNot) {
  // The counters are static and outlive the test, so a repeated run in one process would otherwise
  // count on from the last.
  CountingHolder::made = EagerHolder::made = 0;
  AppScope scope;
  scope.provide<CountingHolder>(AppScope::Creation::Lazy, [] { return new CountingHolder; });
  scope.provide<EagerHolder>(AppScope::Creation::Eager, [] { return new EagerHolder; });
  scope.createEager();
  EXPECT_EQ(EagerHolder::made, 1);
  EXPECT_EQ(CountingHolder::made, 0);
  EXPECT_FALSE(scope.exists<CountingHolder>());
  auto* first = scope.read<CountingHolder>();
  auto* second = scope.read<CountingHolder>();
  EXPECT_EQ(first, second);
  EXPECT_EQ(CountingHolder::made, 1);
  // Lookup goes by the registered type: a CountingHolder is a QObject, yet asking for QObject
  // yields null and no base-class match.
  EXPECT_EQ(scope.read<QObject>(), nullptr);
}

class AppRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setInstance(&clock);
    AppTheme::apply(*qApp);
  }
  void TearDown() override {
    // The monitor is one shared instance, and the pointer test leaves in it a lambda that holds a
    // local counter by reference. Left in place, a pointer event in a later test would write to a
    // variable that is gone.
    InactivityMonitor::instance().onActivity = nullptr;
    Clock::setInstance(nullptr);
  }
  FakeClock clock;
};

TEST_F(AppRootTest, SplashShowsThreeSecondsThenTheLandingPlace) {
  MyApp app;
  app.resize(1280, 720);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/"});
  // The limit is probed from both sides: at 2999 ms the splash still stands, and one more
  // millisecond makes the 3000.
  clock.advance(2999);
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/"});
  clock.advance(1);
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"landing"});
  EXPECT_NE(app.navigator().currentScreen()->findChild<QWidget*>("LandingScreen"), nullptr);
}

TEST_F(AppRootTest, SplashGoneBeforeItsTimerDoesNothing) {
  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  // Takes the splash away while its delay is pending. The 5000 ms below run past its 3000, and the
  // new route must not be replaced by the landing place.
  app.navigator().pushReplacementNamed("/elsewhere");
  clock.advance(5000);
  EXPECT_EQ(app.navigator().routeNames(), QStringList{"/elsewhere"});
}

TEST_F(AppRootTest, PointerMovesAndPressesCountKeysDoNot) {
  MyApp app;
  app.resize(400, 300);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  // No activity function: nothing happens, nothing breaks.
  QTest::mouseMove(&app, QPoint(10, 10));

  int reports = 0;
  InactivityMonitor::instance().onActivity = [&] { ++reports; };
  QTest::mouseMove(&app, QPoint(50, 60));  // hover: no button held
  EXPECT_GE(reports, 1);
  // How many reports one simulated move yields is left open, so the checks that follow compare
  // with a saved count and not a fixed number.
  const int afterMove = reports;
  QTest::keyClick(&app, Qt::Key_A);
  EXPECT_EQ(reports, afterMove);
  QTest::mousePress(&app, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_GT(reports, afterMove);
  const int afterPress = reports;
  QTest::mouseRelease(&app, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(reports, afterPress);
}

TEST_F(AppRootTest, SnackBarShowsOneMessageAndHides) {
  MyApp app;
  app.resize(800, 600);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  SnackBar::show(app.navigator().currentScreen(), "first");
  // The two calls start from different widgets, a screen inside the root and the root itself, yet
  // must end in one shared bar whose text the later call replaces.
  SnackBar::show(&app, "second");
  auto bars = app.findChildren<SnackBar*>();
  ASSERT_EQ(bars.size(), 1);
  EXPECT_EQ(bars[0]->text(), "second");
  EXPECT_TRUE(bars[0]->isVisible());
  clock.advance(4000);
  EXPECT_FALSE(bars[0]->isVisible());
}

TEST_F(AppRootTest, ThemeResolvesTheShippedFont) {
  // QFontInfo tells which font was really matched, while QFont would only repeat the requested
  // family, so a fallback shows up here by its own name.
  QFontInfo info(QFont(AppTheme::fontFamily));
  EXPECT_TRUE(info.family().contains("Kantumruy", Qt::CaseInsensitive)) << info.family().toStdString();
}

TEST_F(AppRootTest, TheRootHoldsOneOrderTypeForTheRegister) {
  MyApp app;
  AppScope* scope = AppScope::instance();
  ASSERT_NE(scope, nullptr);
  SaleTypeCubit* saleType = scope->read<SaleTypeCubit>();
  ASSERT_NE(saleType, nullptr);
  EXPECT_EQ(scope->read<SaleTypeCubit>(), saleType);
}
