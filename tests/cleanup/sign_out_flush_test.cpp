/*
 * Signs out with the engine's real pushes talking to a local fake server, then checks which
 * requests arrived, which rows are left and what the recovery file holds. A test sets the server's
 * replies, queues sales or a menu edit, runs clearAll and counts. The database, engine, clock and
 * settings hook are shared by the whole process, so set-up empties the two outboxes and tear-down
 * resets the hook, the clock and the log. Where the time limit matters the clock is a fake one,
 * while the requests themselves travel in real time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/session_cleanup.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

namespace {
// Sign-out with the sync engine's own pushes against the back-office fake, on the program's database.
class SignOutFlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logDir.isValid());
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    AppLogFile::directory = [this] { return logDir.path(); };
    ASSERT_TRUE(server.isListening());
    const QString base = server.baseUrl();
    // Has to be in place before loadEnvStored(), which is how the fake's address reaches the
    // program. The address is copied into the lambda, so the hook does not refer to the fixture.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    // the process's database outlives a test: each starts with empty outboxes
    for (const char* table : {"order_table", "product_sync_table"})
      waitTask(db().customStatement(QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table))));
    removeRecoveryFiles();
  }
  void TearDown() override {
    Clock::setInstance(nullptr);
    // From here on no key has a stored value, so a later load cannot pick up the address of a
    // server that ends with this fixture.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    QmStorage::resetForTesting();
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    removeRecoveryFiles();
  }

  AppDatabase& db() { return DbHelper::instance().database(); }
  // The payload text is given here because the recovery file is later checked for exactly that
  // text. Each insert is awaited, so all sales are in the table before the sign-out begins.
  void addSales(int count) {
    for (int i = 0; i < count; ++i) {
      waitTask(OrderRecords(db()).insertOrder(OrderTableCompanion{
          .order = QStringLiteral("[]"),
          .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":12.5})")),
          .paymentType = std::optional<QString>(QStringLiteral("cash")),
          .subtotal = 12.5,
          .total = 12.5,
          .paid = 12.5}));
    }
  }
  void addMenuEdit() {
    waitTask(SyncEngine::instance().productOutbox().queueSave(Json{{"menu_name", "Tea"}}, 1, false, false));
  }
  qint64 editRows() { return waitTask(db().select(db().productSyncTable).count()); }
  qint64 orderRows() { return waitTask(db().select(db().orderTable).count()); }
  static QStringList recoveryFiles() {
    return QDir(AppFolders::documentsDir())
        .entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files);
  }
  static void removeRecoveryFiles() {
    for (const QString& f : recoveryFiles()) QFile::remove(QDir(AppFolders::documentsDir()).filePath(f));
  }
  // Answers a null value unless there is exactly one file and it can be read. Callers therefore
  // assert is_object() before they index into it.
  static Json recoveryContent() {
    const QStringList files = recoveryFiles();
    if (files.size() != 1) return Json();
    return SessionCleanup::readRecoveryFile(QDir(AppFolders::documentsDir()).filePath(files.front())).value_or(Json());
  }
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(logDir.filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir logDir;
  std::function<QString()> previousLogDir;
  // A new server for each test, so the request counts start at zero.
  FakeBackOffice server;
};
}  // namespace

TEST_F(SignOutFlushTest, ReachableServerGetsThePendingOrdersFirstAndNoFileIsWritten) {
  server.route(QStringLiteral("checkout"),
               Reply::json({{"response", Json::array({{{"inserted_id", 77}, {"ordergenerateid", "AB07"}}})}}));
  server.route(QStringLiteral("menu_add_update"), Reply::json({{"message", "ok"}}));
  addSales(3);
  addMenuEdit();
  waitTask(SessionCleanup::clearAll());
  // One request per sale: three sales, three checkouts, and none repeated.
  EXPECT_EQ(server.requestsTo(QStringLiteral("checkout")).size(), 3);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).size(), 1);
  EXPECT_EQ(editRows(), 0);
  EXPECT_FALSE(log().contains("flush skipped")) << log().toStdString();
  EXPECT_EQ(orderRows(), 0);
  EXPECT_TRUE(recoveryFiles().isEmpty());
}

TEST_F(SignOutFlushTest, UnreachableServerLeavesTheUnsentOrdersInTheRecoveryFile) {
  server.route(QStringLiteral("checkout"), Reply::dropped());
  server.route(QStringLiteral("menu_add_update"), Reply::json({{"message", "ok"}}));
  addSales(2);
  addMenuEdit();
  waitTask(SessionCleanup::clearAll());
  // the failed orders do not keep the menu edit back
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).size(), 1);
  EXPECT_TRUE(log().contains("SessionCleanup flush skipped: ")) << log().toStdString();
  EXPECT_EQ(orderRows(), 0);
  const Json content = recoveryContent();
  ASSERT_TRUE(content.is_object()) << recoveryFiles().join(',').toStdString();
  ASSERT_EQ(content["order_table"].size(), 2u);
  EXPECT_EQ(content["order_table"][0]["payloadJson"], R"({"total":12.5})");
  // The exact status after a dropped connection is left open; what matters is that the order is
  // not taken for delivered.
  EXPECT_NE(content["order_table"][0]["syncStatus"], "synced");
  // The edit reached the server, so its list is empty, but the table's key is still in the file.
  EXPECT_TRUE(content["product_sync_table"].empty());
  EXPECT_EQ(editRows(), 0);
}

TEST_F(SignOutFlushTest, ServerThatNeverAnswersIsLeftAfterSixSecondsOnTheClock) {
  server.route(QStringLiteral("checkout"), Reply::neverAnswers());
  addSales(1);
  FakeClock clock;
  Clock::setInstance(&clock);
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    co_await SessionCleanup::clearAll();
    done = true;
  };
  auto task = run();
  // The send is on its way before the limit starts to matter.
  QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo(QStringLiteral("checkout")).size(), 1, 5000);
  EXPECT_FALSE(done);
  clock.advance(SessionCleanup::kFlushLimitMs);
  QCoro::waitFor(std::move(task));
  EXPECT_TRUE(done);
  EXPECT_TRUE(log().contains("SessionCleanup flush skipped: not finished after 6 seconds")) << log().toStdString();
  EXPECT_EQ(orderRows(), 0);
  const Json content = recoveryContent();
  ASSERT_TRUE(content.is_object());
  ASSERT_EQ(content["order_table"].size(), 1u);
  EXPECT_EQ(content["order_table"][0]["syncStatus"], "syncing");  // the send still in flight
}

TEST_F(SignOutFlushTest, FlushPastTheLimitPostsNothingMoreOnceTheTablesAreEmptied) {
  // The order is answered only after the limit; the run must not go on to the menu edits.
  server.route(QStringLiteral("checkout"),
               Reply::json({{"response", Json::array({{{"inserted_id", 77}, {"ordergenerateid", "AB07"}}})}}).after(300));
  server.route(QStringLiteral("menu_add_update"), Reply::json({{"message", "ok"}}));
  // A copy of the engine's own steps, needed both for the wrappers below and for putting them back
  // at the end.
  const std::vector<SyncEngine::Step> engineSteps = SyncEngine::instance().steps();
  ASSERT_GE(engineSteps.size(), 2u);  // orders first, then the menu edits
  ASSERT_EQ(engineSteps[1].name, QStringLiteral("product edits"));
  bool ordersEnded = false;
  bool editsStarted = false;
  // Each wrapper runs the real step and only notes that it ended or began. The flags are locals
  // held by reference, so these steps must not stay in the engine after the test.
  SyncEngine::instance().setSteps(
      {{engineSteps[0].name,
        [&ordersEnded, run = engineSteps[0].run]() -> QCoro::Task<void> {
          co_await run();
          ordersEnded = true;
        }},
       {engineSteps[1].name, [&editsStarted, run = engineSteps[1].run]() -> QCoro::Task<void> {
          editsStarted = true;
          co_await run();
        }}});
  addSales(1);
  addMenuEdit();
  FakeClock clock;
  Clock::setInstance(&clock);
  auto cleanup = SessionCleanup::clearAll();
  QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo(QStringLiteral("checkout")).size(), 1, 5000);
  clock.advance(SessionCleanup::kFlushLimitMs);
  waitTask(std::move(cleanup));
  EXPECT_EQ(orderRows(), 0);
  // The next account's first menu edit waits for a run of its own.
  addMenuEdit();
  // The late answer has to be in before the next checks mean anything: until the orders step ends,
  // the edits could not have started anyway.
  QTRY_VERIFY_WITH_TIMEOUT(ordersEnded, 5000);
  // Gives the abandoned run time to go on to the next step, should it still do so.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // Put back before the assertions, since a failing ASSERT would leave the test with the wrappers
  // still set.
  SyncEngine::instance().setSteps(engineSteps);
  EXPECT_FALSE(editsStarted);
  EXPECT_TRUE(server.requestsTo(QStringLiteral("menu_add_update")).isEmpty());
  // This is the edit added after the clean-up. The earlier one was moved to the recovery file,
  // which is why the file lists one edit as well.
  EXPECT_EQ(editRows(), 1);
  const Json content = recoveryContent();
  ASSERT_TRUE(content.is_object());
  EXPECT_EQ(content["order_table"].size(), 1u);
  EXPECT_EQ(content["product_sync_table"].size(), 1u);
  // The database is shared with later tests, so the remaining edit is taken out here.
  waitTask(SyncEngine::instance().productOutbox().deleteAll());
}
