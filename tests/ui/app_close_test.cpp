#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QProcess>
#include <functional>
#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "core/passcode_keypad_dialog.h"
#include "core/clock.h"
#include "core/serial_worker.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/category/screen/qm_category_part.h"
#include "features/home/screen/qm_homepage.h"
#include "features/product/screen/qm_product_part.h"
#include "features/splash/screen/splash_screen.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/repository/table_layout_sync.h"
#include "features/tables/screen/floor_plan_editor_screen.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "main/app_main.h"
#include "quillmart_module.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/menu_routes.h"
#include "support/fake_back_office/table_layout_routes.h"
#include "support/test_home.h"
#include "support/wait_task.h"

namespace {

const char* const kCloseChild = "QM_APP_CLOSE_CHILD";
// A home the child runs on instead of its own, so two runs of the program share one.
const char* const kChildHome = "QM_APP_CLOSE_HOME";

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

// The program, started in this process against the demo back office, signed in as the owner and
// showing the dashboard. Its view closes as the host closes it: delete it.
class RunningProgram {
 public:
  RunningProgram() {
    if (const QByteArray home = qgetenv(kChildHome); !home.isEmpty()) TestHome::point(QString::fromUtf8(home));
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
    Clock::setInstance(&clock);  // the splash's seconds pass at once
    view = new QWidget;
    view->resize(1280, 720);
    view->show();
  }
  ~RunningProgram() { Clock::setInstance(nullptr); }

  // Starts the program and waits for the dashboard's tile `label`.
  ::testing::AssertionResult start(const QString& label) {
    QmModuleContext context{};
    context.struct_size = sizeof context;
    context.root_widget = view;
    if (appMain(context) != 0) return ::testing::AssertionFailure() << "appMain failed";
    if (!waitUnlocked([&] { return tile(view, label) != nullptr; }))
      return ::testing::AssertionFailure() << "no " << label.toStdString() << " tile: " << shownWidgets();
    return ::testing::AssertionSuccess();
  }
  // Waits for `done`, unlocking the till with the owner's passcode whenever the lock shows (the
  // demo staff have passcodes of their own), as at the counter.
  bool waitUnlocked(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          if (auto* splash = view->findChild<SplashScreen*>(); splash && splash->isVisible())
            clock.advance(SplashScreen::kDurationMs);
          if (PasscodeKeypadDialog* lock = lockShown(); lock && lock->enteredCount() == 0)
            for (const QChar digit : DemoAccount().ownerPasscode) lock->press(QString(digit));
          return done();
        },
        30000);
  }

  FakeBackOffice server;
  FakeClock clock;
  QWidget* view = nullptr;
};

// Runs in a process of its own: the program signed in against the demo back office, its register
// showing the demo menu, then its view closed as the host closes it. No worker of ours is left,
// and the process then ends through main like the program.
TEST(AppCloseChild, SignedInWithTheMenuShownTheViewClosesWithItsWorkers) {
  if (qgetenv(kCloseChild).isEmpty()) GTEST_SKIP() << "run by AppCloseTest in a process of its own";
  RunningProgram program;
  ASSERT_TRUE(program.start(QStringLiteral("Sale")));
  tile(program.view, QStringLiteral("Sale"))->click();
  ASSERT_TRUE(program.waitUnlocked([&] { return menuShown(program.view); })) << shownWidgets();
  EXPECT_GT(SerialWorker::running(), 0);  // the database worker read the menu

  delete program.view;
  EXPECT_EQ(SerialWorker::running(), 0);
}

// In a process of its own: the owner drags a table in the floor plan editor and the program is
// closed before the layout's delayed save. The move is stored before the program ends, and no
// worker is left running.
TEST(AppCloseChild, RightAfterATableMovesInTheFloorPlanEditorTheMoveIsStored) {
  if (qgetenv(kCloseChild).isEmpty()) GTEST_SKIP() << "run by AppCloseTest in a process of its own";
  RunningProgram program;
  ASSERT_TRUE(program.start(QStringLiteral("Tables")));
  tile(program.view, QStringLiteral("Tables"))->click();
  FloorPlanScreen* plan = nullptr;
  // the demo back office's layout, pulled as the floor plan opens
  ASSERT_TRUE(program.waitUnlocked([&] {
    plan = program.view->findChild<FloorPlanScreen*>();
    return plan && plan->floorChips().size() >= 2;
  })) << shownWidgets();
  plan->editButton()->click();
  FloorPlanEditorScreen* editor = nullptr;
  std::optional<qint64> main;
  ASSERT_TRUE(program.waitUnlocked([&] {
    editor = program.view->findChild<FloorPlanEditorScreen*>();
    if (!editor) return false;
    for (const FloorTableData& f : editor->floors())
      if (f.name == QLatin1String("Main Floor")) main = f.id;
    return main.has_value();
  })) << shownWidgets();
  editor->selectFloor(*main);
  ASSERT_TRUE(program.waitUnlocked([&] {
    return editor->currentFloorId() == main && !editor->tables().empty() && editor->canvas()->isVisible();
  })) << shownWidgets();
  const RestaurantTableData before = editor->tables().front();
  FloorCanvas* canvas = editor->canvas();
  QPoint at = canvas->tableCenter(before.id);
  const auto mouse = [canvas](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
    QMouseEvent e(type, point, canvas->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &e);
  };
  mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
  for (int step = 0; step < 4; ++step) {
    at += QPoint(10, 5);
    mouse(QEvent::MouseMove, at, Qt::LeftButton);
  }
  mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
  program.clock.advance(FloorPlanEditorScreen::kSaveDelayMs / 2);
  ASSERT_TRUE(editor->savePending());
  double movedX = 0;
  for (const RestaurantTableData& t : editor->tables())
    if (t.id == before.id) movedX = t.posX;
  ASSERT_NE(movedX, before.posX);

  delete program.view;
  EXPECT_EQ(SerialWorker::running(), 0);
  const std::optional<RestaurantTableData> stored = waitTask(RestaurantTableRepository().getById(before.id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->posX, movedX);
  EXPECT_EQ(SerialWorker::running(), 0);
}

// In a process of its own, on the home of the run above: the table moved there just before the
// program closed was never pushed (the event loop had ended). Opening the floor plan pushes it
// before its pull, so the server's older place does not come back over it.
TEST(AppCloseChild, AtTheNextStartTheMoveMadeBeforeClosingIsPushedBeforeThePull) {
  if (qgetenv(kCloseChild).isEmpty()) GTEST_SKIP() << "run by AppCloseTest in a process of its own";
  RunningProgram program;
  ASSERT_TRUE(program.start(QStringLiteral("Tables")));
  // the moved table: its place here is not the server's
  const FakeTableLayout served = FakeTableLayout::demo();
  std::optional<RestaurantTableData> moved;
  for (const RestaurantTableData& t : waitTask(RestaurantTableRepository().allTables()))
    for (const nlohmann::ordered_json& s : served.tables)
      if (t.serverId && s["id"] == *t.serverId && s["pos_x"].get<double>() != t.posX) moved = t;
  ASSERT_TRUE(moved) << "no table moved in the run before";

  tile(program.view, QStringLiteral("Tables"))->click();
  ASSERT_TRUE(program.waitUnlocked([&] {
    return program.view->findChild<FloorPlanScreen*>() && !program.server.requestsTo(QStringLiteral("tables/layout")).isEmpty();
  })) << shownWidgets();
  // exchanges run one at a time: this pull ends after the screen's
  EXPECT_TRUE(waitTask(TableLayoutSync().pull()));
  const std::optional<RestaurantTableData> stored = waitTask(RestaurantTableRepository().getById(moved->id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->posX, moved->posX);
  EXPECT_EQ(stored->posY, moved->posY);

  // the server had the move before it was asked for its layout
  int firstPull = -1;
  int firstPush = -1;
  const QList<FakeBackOffice::Request>& log = program.server.requests();
  for (int i = 0; i < log.size(); ++i) {
    if (log[i].path == QLatin1String("tables/layout") && firstPull < 0) firstPull = i;
    if (log[i].path == QLatin1String("tables/layout/save") && firstPush < 0) firstPush = i;
  }
  ASSERT_GE(firstPush, 0) << "the move was never pushed";
  EXPECT_LT(firstPush, firstPull);
  bool sent = false;
  const nlohmann::ordered_json pushed = log[firstPush].json();
  for (const nlohmann::ordered_json& t : pushed["tables"])
    if (t["client_id"] == moved->id) sent = t["pos_x"].get<double>() == moved->posX;
  EXPECT_TRUE(sent);
}

// Runs the AppCloseChild test `child` in a process of its own, `runs` times: it passes, and the
// process ends through main without a sanitizer's report.
void closeInChild(const char* child, int runs, const QString& home = QString()) {
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE(run);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCloseChild), QStringLiteral("1"));
    if (!home.isEmpty()) env.insert(QString::fromLatin1(kChildHome), home);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=AppCloseChild.") + QString::fromLatin1(child), QStringLiteral("--gtest_repeat=1")});
    ASSERT_TRUE(process.waitForStarted(30000));
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString output = QString::fromUtf8(process.readAll());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    for (const char* fault : {"Sanitizer", "runtime error", "invalid QRegularExpression"})
      ASSERT_FALSE(output.contains(QLatin1String(fault))) << output.toStdString();
  }
}

TEST(AppCloseTest, TheProgramStartsShowsTheMenuAndClosesCleanlyTwentyTimes) { closeInChild("SignedInWithTheMenuShownTheViewClosesWithItsWorkers", 20); }

TEST(AppCloseTest, ClosingFromTheFloorPlanEditorWithinTheSaveDelayStoresTheMove) { closeInChild("RightAfterATableMovesInTheFloorPlanEditorTheMoveIsStored", 3); }

// Two runs of the program on one home: a move made just before closing survives the next start.
TEST(AppCloseTest, AMoveMadeJustBeforeClosingIsNotUndoneAtTheNextStart) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qm-two-runs-XXXXXX"));
  ASSERT_TRUE(home.isValid());
  closeInChild("RightAfterATableMovesInTheFloorPlanEditorTheMoveIsStored", 1, home.path());
  closeInChild("AtTheNextStartTheMoveMadeBeforeClosingIsPushedBeforeThePull", 1, home.path());
}

}  // namespace
