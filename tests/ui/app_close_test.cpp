#include <gtest/gtest.h>

#include <QProcess>
#include <QApplication>
#include <QProcessEnvironment>
#include <QTest>

#include "core/passcode_keypad_dialog.h"
#include "core/clock.h"
#include "core/serial_worker.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/category/screen/qm_category_part.h"
#include "features/home/screen/qm_homepage.h"
#include "features/product/screen/qm_product_part.h"
#include "features/splash/screen/splash_screen.h"
#include "main/app_main.h"
#include "quillmart_module.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/wait_task.h"

namespace {

const char* const kCloseChild = "QM_APP_CLOSE_CHILD";

bool menuShown(QWidget* view) {
  auto* home = view->findChild<QmHomeScreen*>();
  if (!home || !home->categoryPart()) return false;
  const auto& parts = home->categoryPart()->list()->parts();
  return !parts.empty() && parts.front()->isActive() && !parts.front()->isLoading();
}

// The launch lock shows while the demo staff have passcodes of their own.
PasscodeKeypadDialog* lockShown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<PasscodeKeypadDialog*>(w); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

// What shows, for a failure's message: the classes of the visible widgets of ours.
std::string shownWidgets() {
  QStringList names;
  for (QWidget* w : QApplication::allWidgets()) {
    const QString name = QString::fromLatin1(w->metaObject()->className());
    if (w->isVisible() && !name.startsWith(QLatin1Char('Q')) && !names.contains(name)) names << name;
  }
  return names.join(QLatin1Char(' ')).toStdString();
}

DashboardTile* tile(QWidget* view, const QString& label) {
  for (auto* t : view->findChildren<DashboardTile*>())
    if (t->app().label == label && t->isVisible()) return t;
  return nullptr;
}

// Runs in a process of its own: the program signed in against the demo back office, its register
// showing the demo menu, then its view closed as the host closes it. No worker of ours is left,
// and the process then ends through main like the program.
TEST(AppCloseChild, SignedInWithTheMenuShownTheViewClosesWithItsWorkers) {
  if (qgetenv(kCloseChild).isEmpty()) GTEST_SKIP() << "run by AppCloseTest in a process of its own";
  FakeBackOffice server;
  installDemoAccount(server);
  // The demo menu's first category, photos and all: twenty starts under the sanitizers stay short.
  auto menu = demoMenu();
  const std::string first = menuText(menu->categories.front()["maincateid"]);
  menu->categories = nlohmann::ordered_json::array({menu->categories.front()});
  const auto items = menu->items.value(QString::fromStdString(first));
  menu->items = {{QString::fromStdString(first), items}};
  installMenuRoutes(server, menu);
  qputenv("QM_STATUS_ORIGIN", server.baseUrl().toUtf8());
  waitTask(QmStorage::init());
  waitTask(Storage().saveStorage(server.baseUrl(), QStringLiteral("SERVER_URL")));
  waitTask(Storage().saveIdentifierStorage(
      QStringLiteral(R"({"userid":"42","token":"demo-token","username":"Demo Diner","tax":8.875})")));

  FakeClock clock;  // the splash's seconds pass at once
  Clock::setInstance(&clock);
  auto* view = new QWidget;
  view->resize(1280, 720);
  view->show();
  QmModuleContext context{};
  context.struct_size = sizeof context;
  context.root_widget = view;
  ASSERT_EQ(appMain(context), 0);
  // The owner opens the register from the dashboard, as at the counter, unlocking the till with the
  // owner's passcode if the lock shows (the demo staff have passcodes of their own).
  const auto unlockIfLocked = [&] {
    if (auto* splash = view->findChild<SplashScreen*>(); splash && splash->isVisible())
      clock.advance(SplashScreen::kDurationMs);
    if (PasscodeKeypadDialog* lock = lockShown(); lock && lock->enteredCount() == 0)
      for (const QChar digit : DemoAccount().ownerPasscode) lock->press(QString(digit));
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        unlockIfLocked();
        return tile(view, QStringLiteral("Sale")) != nullptr;
      },
      30000))
      << shownWidgets();
  tile(view, QStringLiteral("Sale"))->click();
  const bool shown = QTest::qWaitFor(
      [&] {
        unlockIfLocked();
        return menuShown(view);
      },
      30000);
  ASSERT_TRUE(shown) << shownWidgets();
  EXPECT_GT(SerialWorker::running(), 0);  // the database worker read the menu

  delete view;
  EXPECT_EQ(SerialWorker::running(), 0);
  Clock::setInstance(nullptr);
}

TEST(AppCloseTest, TheProgramStartsShowsTheMenuAndClosesCleanlyTwentyTimes) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCloseChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppCloseChild.*"), QStringLiteral("--gtest_repeat=1")});
    ASSERT_TRUE(child.waitForStarted(30000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const char* fault : {"Sanitizer", "runtime error", "invalid QRegularExpression"})
      ASSERT_FALSE(output.contains(QLatin1String(fault))) << output.toStdString();
  }
}

}  // namespace
