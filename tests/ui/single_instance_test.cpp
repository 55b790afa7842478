// One running copy per user: a second start opens no store nor the database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include "core/method_channel.h"
#include "enviroment/enviroment.h"
#include "main/app_main.h"
#include "main/my_app.h"
#include "services/app_folders.h"
#include "services/qm_storage.h"
#include "services/single_instance.h"
#include "support/wait_task.h"

namespace {

// Runs the event loop until `done` or a generous limit passes.
template <typename F>
bool spinUntil(F done, int limitMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BinaryMessenger::setInstance(&messenger);
    SingleInstance::processLock().reset();
    QmStorage::resetForTesting();
    SingleInstance::notice() = [this](const QString& text) { notices << text; };
  }
  void TearDown() override {
    SingleInstance::processLock().reset();
    QmStorage::resetForTesting();
    BinaryMessenger::setInstance(nullptr);
    Enviroment::reset();
  }
  InProcessMessenger messenger;
  QStringList notices;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartOpensNothingAsksTheRunningCopyToTheFrontAndCloses) {
  const QString folder = AppFolders::applicationSupportDir();
  InstanceLock running(folder);  // the copy started first
  ASSERT_TRUE(running.acquire());
  int activations = 0;
  running.listen([&] { ++activations; });

  const QStringList storesBefore = QDir(AppFolders::documentsDir()).entryList(QDir::Files);
  // The host's window around the engine's view: hidden until the view draws its first frame.
  QWidget host;
  auto* view = new QWidget(&host);
  bool hostShownAtNotice = true;
  SingleInstance::notice() = [&](const QString& text) {
    notices << text;
    hostShownAtNotice = host.isVisible();
  };
  bool closed = false;
  struct CloseSpy : QObject {
    bool* closed;
    explicit CloseSpy(bool* c) : closed(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Close) *closed = true;
      return false;
    }
  } spy(&closed);
  host.installEventFilter(&spy);
  QmModuleContext context{};
  context.struct_size = sizeof context;
  context.root_widget = view;
  EXPECT_EQ(appMain(context), 0);
  // No frame is drawn, so the host never shows its window.
  EXPECT_TRUE(view->property(QM_MODULE_HOLD_FIRST_FRAME).toBool());

  EXPECT_TRUE(spinUntil([&] { return closed && activations == 1; }));
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(notices, QStringList{"Quillmart is already running."});
  EXPECT_FALSE(hostShownAtNotice) << "a blank window of its own before the notice";
  EXPECT_TRUE(closed) << "the second copy's window stays open";
  EXPECT_FALSE(host.isVisible());
  EXPECT_FALSE(QmStorage::initialised());
  EXPECT_EQ(QDir(AppFolders::documentsDir()).entryList(QDir::Files), storesBefore);
  SingleInstance::notice() = [this](const QString& text) { notices << text; };
}

TEST_F(SingleInstanceTest, FirstStartHoldsTheLockAndComesToTheFrontWhenAsked) {
  QWidget view;
  QmModuleContext context{};
  context.struct_size = sizeof context;
  context.root_widget = &view;
  EXPECT_EQ(appMain(context), 0);
  EXPECT_TRUE(spinUntil([&] { return view.findChild<MyApp*>() != nullptr; }));
  EXPECT_FALSE(view.property(QM_MODULE_HOLD_FIRST_FRAME).toBool());  // its window shows with the first frame
  EXPECT_TRUE(QmStorage::initialised());
  ASSERT_TRUE(SingleInstance::processLock());
  EXPECT_TRUE(SingleInstance::processLock()->held());

  InstanceLock later(AppFolders::applicationSupportDir());
  EXPECT_FALSE(later.acquire());
  EXPECT_TRUE(later.askRunningCopyToFront());
  EXPECT_TRUE(notices.isEmpty());
}

TEST_F(SingleInstanceTest, LockOfACopyThatIsNoLongerRunningIsTakenOver) {
  QTemporaryDir dir;
  // the lock file a copy left when it crashed: its process has ended
  QProcess ended;
  ended.start(QStringLiteral("true"), {});
  ASSERT_TRUE(ended.waitForStarted());
  const qint64 pid = ended.processId();
  ASSERT_TRUE(ended.waitForFinished());
  QFile file(QDir(dir.path()).filePath(QString::fromLatin1(InstanceLock::fileName)));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::number(pid) + "\nquillmart\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  file.close();

  InstanceLock lock(dir.path());
  EXPECT_TRUE(lock.acquire());
  // a lock that a running copy has held for hours is not stale
  QFile held(lock.path());
  ASSERT_TRUE(held.open(QIODevice::ReadWrite));
  ASSERT_TRUE(held.setFileTime(QDateTime::currentDateTime().addSecs(-6 * 3600), QFileDevice::FileModificationTime));
  held.close();
  InstanceLock other(dir.path());
  EXPECT_FALSE(other.acquire());
  EXPECT_FALSE(other.held());
}
