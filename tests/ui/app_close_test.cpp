#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "core/serial_worker.h"
#include "features/category/screen/qm_category_part.h"
#include "features/home/screen/qm_homepage.h"
#include "features/product/screen/qm_product_part.h"
#include "main/app_main.h"
#include "quillmart_module.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

namespace {

const char* const kCloseChild = "QM_APP_CLOSE_CHILD";

bool menuShown(QWidget* view) {
  auto* home = view->findChild<QmHomeScreen*>();
  if (!home || !home->categoryPart()) return false;
  const auto& parts = home->categoryPart()->list()->parts();
  return !parts.empty() && parts.front()->isActive() && !parts.front()->isLoading();
}

// Runs in a process of its own: the program signed in against the demo back office, its register
// showing the demo menu, then its view closed as the host closes it. No worker of ours is left,
// and the process then ends through main like the program.
TEST(AppCloseChild, SignedInWithTheMenuShownTheViewClosesWithItsWorkers) {
  if (qgetenv(kCloseChild).isEmpty()) GTEST_SKIP() << "run by AppCloseTest in a process of its own";
  FakeBackOffice server;
  installDemoAccount(server);
  qputenv("QM_STATUS_ORIGIN", server.baseUrl().toUtf8());
  waitTask(QmStorage::init());
  waitTask(Storage().saveStorage(server.baseUrl(), QStringLiteral("SERVER_URL")));
  waitTask(Storage().saveIdentifierStorage(
      QStringLiteral(R"({"userid":"42","token":"demo-token","username":"Demo Diner","tax":8.875})")));

  auto* view = new QWidget;
  view->resize(1280, 720);
  view->show();
  QmModuleContext context{};
  context.struct_size = sizeof context;
  context.root_widget = view;
  ASSERT_EQ(appMain(context), 0);
  const bool shown = QTest::qWaitFor([&] { return menuShown(view); }, 60000);
  ASSERT_TRUE(shown) << "the register did not show the demo menu";
  EXPECT_GT(SerialWorker::running(), 0);  // the database worker read the menu

  delete view;
  EXPECT_EQ(SerialWorker::running(), 0);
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
