/*
 * Puts a sign-out through its steps against a real SQLite file and checks what is gone afterwards,
 * what is kept and what was written down. A test plants rows, gives the sync engine steps of its
 * own to stand for the pushes, awaits clearAll and then reads the tables, the log, the recovery
 * files and the shared values. The clean-up is expected to flush first, save unsent rows, empty
 * the session's tables, clear the data store and reset the values, with a failure in one step
 * logged rather than thrown. Log directory, clock, engine steps and shared values belong to the
 * whole process, so the fixture sets them before each test and puts them back or resets them after
 * it.
 */
#include <gtest/gtest.h>

#include <QCoroSignal>
#include <QDir>
#include <map>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/order/repository/open_check_settlements.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/tips/repository/tip_config_repository.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/qm_storage.h"
#include "services/session_cleanup.h"
#include "services/storage.h"
#include "services/sync_engine.h"
#include "support/wait_task.h"
#include "tables/db_test_support.h"

using Json = nlohmann::ordered_json;

namespace {
// A fresh database and data store, a log of its own, and the shared values set as a signed-in
// till has them.
class SessionCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The log is waited for before its directory is swapped, so that a line still queued by an
    // earlier test does not end up in this test's folder.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    AppLogFile::directory = [this] { return dir.path(); };
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath("test.sqlite")));
    // Recovery files go to the documents folder, not to the temporary one, so leftovers from an
    // earlier run would be counted by tests that expect exactly one file or none.
    removeRecoveryFiles();

    QmStorage::resetForTesting();
    await(QmStorage::init());
    // Two kinds of key on purpose: the two printers must survive a sign-out, the other three must
    // be gone. expectDataStoreCleared() relies on this list and on the "value of " texts.
    for (const char* key : {"selected_printer", "kitchen_printer", "SERVER_URL", "cart", "discountPercent"}) {
      await(Storage().saveStorage(QStringLiteral("value of ") + key, QString::fromLatin1(key)));
    }
    // Each shared value starts away from its reset state, otherwise expectValuesReset() would pass
    // without any reset. For the tips that means all four fields: true, false, {10, 12}, false
    // here against false, true, {15, 18, 20}, true after the clean-up.
    registerCartJson = QStringLiteral(R"([{"name":"Tea"}])");
    holdCartJson = QStringLiteral(R"([{"name":"Cake"}])");
    TipConfigRepository::current = TipConfig{true, false, {10, 12}, false};
    SaleTypeCubit::current = SaleTypeState{SaleType::dineIn, QStringLiteral("4"), 9, QString(), QString(), std::nullopt};
    // These tests play the pushes themselves; the engine's own go back afterwards.
    engineSteps = SyncEngine::instance().steps();
    // With no steps the flush has nothing to push, so a test that sets none of its own goes
    // straight on to the tables.
    SyncEngine::instance().setSteps({});
  }
  // Runs even when an assertion stopped SetUp or the test body, so db may still be null here.
  void TearDown() override {
    SyncEngine::instance().setSteps(engineSteps);
    // The tests hand over a FakeClock that is a local of their body and no longer exists at this
    // point, so the pointer is dropped before the database is drained.
    Clock::setInstance(nullptr);
    // Work still queued on the connection is finished while the database object exists; only then
    // is it destroyed, and the temporary folder holding its file goes later still, with the
    // fixture.
    if (db) drain(db->connection());
    db.reset();
    QmStorage::resetForTesting();
    AppLogFile::waitForIdle();
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    removeRecoveryFiles();
  }

  // The pattern has to match the whole name, so a "….json.tmp" entry is not listed, and
  // QDir::Files leaves folders out. Both matter to the test that blocks the file with a folder.
  static QStringList recoveryFiles() {
    return QDir(AppFolders::documentsDir())
        .entryList({SessionCleanup::recoveryFilePrefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  }
  static void removeRecoveryFiles() {
    for (const QString& f : recoveryFiles()) QFile::remove(QDir(AppFolders::documentsDir()).filePath(f));
  }
  // Waits for queued lines to reach the disk before reading. A log that was never written gives a
  // null string, in which contains() finds nothing, so a check that a line is absent passes then
  // too.
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(dir.filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  qint64 rows(const QString& table) {
    // A table name cannot be bound as a parameter, hence the quoted name in the text. COUNT(*)
    // answers one row even for an empty table, so front() has something to read.
    const auto result = await(db->customSelect(QStringLiteral("SELECT COUNT(*) FROM ") + tables::quoted(table)));
    qint64 n = 0;
    tables::fromSql(result.front().at(0), n);
    return n;
  }
  // SessionCleanup::clearedTables may name a table that this schema does not declare; tests ask
  // here before they query one.
  bool declared(const QString& table) const {
    for (const auto* t : db->allTables()) {
      if (t->actualTableName() == table) return true;
    }
    return false;
  }
  // The caller picks the status, which decides whether the clean-up sees the row as sent. Order
  // text, total and client id are fixed by the invoice number or constant, so tests can look for
  // them in the recovery file: invoice 1 becomes "client-1".
  void addOrder(qint64 invoiceNo, const char* status) {
    OrderTableCompanion row;
    row.invoiceNo = invoiceNo;
    row.order = QStringLiteral(R"({"items":[]})");
    row.syncStatus = QString::fromLatin1(status);
    row.clientOrderId = std::optional<QString>(QStringLiteral("client-%1").arg(invoiceNo));
    row.total = 12.5;
    await(db->into(db->orderTable).insert(row));
  }
  // One more row in every declared table, with a plain value for each column that needs one
  // (some tables start with rows of their own). Answers each table's row count afterwards.
  std::map<QString, qint64> fillEveryTable() {
    std::map<QString, qint64> counts;
    for (const tables::TableInfoBase* t : db->allTables()) {
      QStringList names, marks;
      std::vector<tables::SqlValue> values;
      for (const tables::ColumnSpec& c : t->columns()) {
        // Columns with a default or that may be null are left to the database, so the helper keeps
        // working when such a column is added.
        if (!c.requiredOnInsert()) continue;
        names << tables::quoted(c.sqlName);
        marks << QStringLiteral("?");
        switch (c.kind) {
          case tables::ColumnKind::Real: values.emplace_back(1.0); break;
          // The text is as long as the column's minimum and never empty: a minimum of 0 gives "x",
          // one of 3 gives "xxx".
          case tables::ColumnKind::Text: values.emplace_back(QString(std::max(1, c.minLength), QLatin1Char('x'))); break;
          case tables::ColumnKind::JsonMap: values.emplace_back(QStringLiteral("{}")); break;
          default: values.emplace_back(qint64(1)); break;
        }
      }
      // SQLite does not accept an INSERT with an empty column list, so a table that needs no
      // values takes the DEFAULT VALUES form.
      const QString sql = names.isEmpty()
                              ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t->quotedTableName())
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(t->quotedTableName(), names.join(QStringLiteral(", ")),
                                         marks.join(QStringLiteral(", ")));
      // Counted before and after, because a table with starting rows does not end at 1. A table
      // that begins with two rows must answer 3.
      const qint64 before = rows(t->actualTableName());
      await(db->customStatement(sql, values));
      counts[t->actualTableName()] = rows(t->actualTableName());
      EXPECT_EQ(counts[t->actualTableName()], before + 1) << t->actualTableName().toStdString();
    }
    return counts;
  }
  void addFloorPlan() {
    FloorTableCompanion floor;
    floor.name = QStringLiteral("Main");
    const qint64 floorId = await(db->into(db->floorTable).insert(floor));
    RestaurantTableCompanion table;
    table.floorId = floorId;
    table.tableNo = QStringLiteral("T1");
    await(db->into(db->restaurantTable).insert(table));
  }
  // Compares with a default-built TipConfig and also spells out its fields, so a change to the
  // defaults themselves is noticed as well.
  void expectValuesReset() {
    EXPECT_EQ(registerCartJson, "");
    EXPECT_EQ(holdCartJson, "");
    EXPECT_EQ(TipConfigRepository::current, TipConfig{});
    EXPECT_FALSE(TipConfigRepository::current.enabled);
    EXPECT_TRUE(TipConfigRepository::current.askOnTerminal);
    EXPECT_EQ(TipConfigRepository::current.presets, (QList<double>{15, 18, 20}));
    EXPECT_TRUE(TipConfigRepository::current.allowCustom);
    EXPECT_EQ(SaleTypeCubit::current, SaleTypeState{});
  }
  void expectDataStoreCleared() {
    Storage storage;
    EXPECT_EQ(storage.getStorageSync("selected_printer"), QString("value of selected_printer"));
    EXPECT_EQ(storage.getStorageSync("kitchen_printer"), QString("value of kitchen_printer"));
    EXPECT_FALSE(storage.getStorageSync("SERVER_URL"));
    EXPECT_FALSE(storage.getStorageSync("cart"));
    EXPECT_FALSE(storage.getStorageSync("discountPercent"));
  }

  // Declared before db, so it is destroyed after it and the folder outlives the open database
  // file.
  QTemporaryDir dir;
  std::function<QString()> previousLogDir;
  std::unique_ptr<AppDatabase> db;
  std::vector<SyncEngine::Step> engineSteps;
};

// The message is captured by value, since the step runs after this function has returned.
SyncEngine::Step failingStep(const QString& message) {
  return {QStringLiteral("orders"), [message]() -> QCoro::Task<void> {
            // The wait makes the lambda a coroutine, so the exception is carried by the task and
            // comes out where the engine awaits it, not at the call itself.
            co_await clockSleep(0);
            throw CustomException(message);
          }};
}
}  // namespace

TEST_F(SessionCleanupTest, UnreachableServerSkipsTheFlushAndStillEmptiesTheSessionTables) {
  SyncEngine::instance().setSteps({failingStep(QStringLiteral("No Internet connection."))});
  const auto filled = fillEveryTable();
  addOrder(2, "synced");

  await(SessionCleanup::clearAll(*db));

  EXPECT_TRUE(log().contains("[dd] SessionCleanup flush skipped: No Internet connection.")) << log().toStdString();
  // The session's tables are emptied; every other table keeps its row.
  int kept = 0;
  for (const tables::TableInfoBase* t : db->allTables()) {
    const QString name = t->actualTableName();
    SCOPED_TRACE(name.toStdString());
    if (SessionCleanup::clearedTables.contains(name)) {
      EXPECT_EQ(rows(name), 0);
    } else {
      EXPECT_EQ(rows(name), filled.at(name));
      ++kept;
    }
  }
  // Both totals are pinned: 20 tables less 14 kept means 6 emptied. A new table fails the test
  // until someone has decided on which side it belongs.
  EXPECT_EQ(db->allTables().size(), 20u);
  EXPECT_EQ(kept, 14);
  expectDataStoreCleared();
  expectValuesReset();
}

TEST_F(SessionCleanupTest, FlushThatDoesNotFinishIsLeftAfterSixSeconds) {
  FakeClock clock;
  Clock::setInstance(&clock);
  bool stepEnded = false;
  SyncEngine::instance().setSteps({{QStringLiteral("orders"), [&stepEnded]() -> QCoro::Task<void> {
                                      co_await clockSleep(60000);  // a server that never answers
                                      stepEnded = true;
                                    }}});
  addOrder(1, "pending");

  bool done = false;
  // The lambda stays in a named variable because a coroutine reaches its captures through the
  // lambda object, which has to exist until the task has ended.
  auto run = [&]() -> QCoro::Task<void> {
    co_await SessionCleanup::clearAll(*db);
    done = true;
  };
  // A QCoro task starts running when it is called, so the flush is already waiting on the fake
  // clock before the time is moved.
  auto task = run();
  // One millisecond short of the limit nothing may have been deleted; the single millisecond added
  // further down is what ends the wait.
  clock.advance(SessionCleanup::kFlushLimitMs - 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  EXPECT_EQ(rows("order_table"), 1);
  clock.advance(1);
  QCoro::waitFor(std::move(task));
  EXPECT_TRUE(done);
  EXPECT_FALSE(stepEnded);  // still running in the background
  EXPECT_EQ(rows("order_table"), 0);
  EXPECT_TRUE(log().contains("SessionCleanup flush skipped: ")) << log().toStdString();
  expectValuesReset();
  // The abandoned step still holds a reference to stepEnded, so its sleep is brought to an end
  // before the test returns. The clock then stands at the limit plus 60000 ms, past the step's due
  // time.
  clock.advance(60000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(stepEnded);
}

// The flush ends in the very turn its time is up: both wake the clean-up, which goes on once.
TEST_F(SessionCleanupTest, FlushEndingAsItsTimeIsUpWakesTheCleanUpOnce) {
  FakeClock clock;
  Clock::setInstance(&clock);
  SyncEngine::instance().setSteps({{QStringLiteral("orders"), []() -> QCoro::Task<void> {
                                      // Exactly the limit, so one advance of the clock makes both
                                      // the step and the time limit due.
                                      co_await clockSleep(SessionCleanup::kFlushLimitMs);
                                    }}});
  addOrder(1, "pending");
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    co_await SessionCleanup::clearAll(*db);
    done = true;
  };
  auto task = run();
  clock.advance(SessionCleanup::kFlushLimitMs);
  QCoro::waitFor(std::move(task));
  // A second wake-up would arrive through the event loop; the extra passes give it the chance to
  // do harm before the checks.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(done);
  EXPECT_EQ(rows("order_table"), 0);
}

TEST_F(SessionCleanupTest, FlushThatSucceedsRunsBeforeTheTablesAreEmptied) {
  // Stays at -1 if the step never runs, which tells that apart from a flush that found the table
  // already emptied (0).
  qint64 pendingWhenFlushed = -1;
  SyncEngine::instance().setSteps({{QStringLiteral("orders"), [&]() -> QCoro::Task<void> {
                                      // What a successful push does: the rows become "synced".
                                      pendingWhenFlushed = rows("order_table");
                                      co_await db->customStatement(
                                          QStringLiteral("UPDATE \"order_table\" SET \"sync_status\" = 'synced'"));
                                    }}});
  addOrder(1, "pending");
  addOrder(2, "failed");

  await(SessionCleanup::clearAll(*db));

  EXPECT_EQ(pendingWhenFlushed, 2);
  EXPECT_FALSE(log().contains("flush skipped"));
  EXPECT_EQ(rows("order_table"), 0);
  // The step has marked both rows "synced", so nothing unsent is left to save and no file may
  // appear.
  EXPECT_TRUE(recoveryFiles().isEmpty()) << recoveryFiles().join(',').toStdString();
}

// Only "synced" counts as delivered. "pending", "failed" and also "syncing", whose outcome is not
// known, go to the file, so of four orders 1, 2 and 4 are saved.
TEST_F(SessionCleanupTest, UnsentOrdersGoToADatedRecoveryFileWithEveryColumn) {
  SyncEngine::instance().setSteps({failingStep(QStringLiteral("No Internet connection."))});
  addOrder(1, "pending");
  addOrder(2, "failed");
  addOrder(3, "synced");
  addOrder(4, "syncing");

  await(SessionCleanup::clearAll(*db));

  const QStringList files = recoveryFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(files.front().startsWith(SessionCleanup::recoveryFilePrefix +
                                       Clock::instance().now().toString(QStringLiteral("yyyyMMdd"))));
  const std::optional<Json> read = SessionCleanup::readRecoveryFile(QDir(AppFolders::documentsDir()).filePath(files.front()));
  ASSERT_TRUE(read.has_value());
  const Json& content = *read;
  const Json& orders = content["order_table"];
  ASSERT_EQ(orders.size(), 3u);
  std::vector<qint64> invoices;
  for (const Json& row : orders) {
    invoices.push_back(row["invoiceNo"].get<qint64>());
    // Measured against the table's own column list, so a column added later must turn up in the
    // file too.
    EXPECT_EQ(row.size(), OrderTableTable::columnDefs().size());  // every column
    EXPECT_EQ(row["order"], R"({"items":[]})");
    EXPECT_EQ(row["total"], 12.5);
  }
  EXPECT_EQ(invoices, (std::vector<qint64>{1, 2, 4}));
  EXPECT_TRUE(log().contains(QStringLiteral("SessionCleanup saved 3 unsent rows to ") + QDir(AppFolders::documentsDir()).filePath(files.front())))
      << log().toStdString();
  EXPECT_EQ(rows("order_table"), 0);
}

TEST_F(SessionCleanupTest, SaleRecordedWhileTheCleanUpRunsIsNeitherLostNorDeleted) {
  addOrder(1, "pending");
  addOrder(2, "synced");
  // The worker waits until the clean-up and the sale have both queued their work behind it.
  QSemaphore gate;
  // The semaphore starts at zero, so this job blocks the database worker until the test releases
  // it, and whatever is queued meanwhile has to line up behind it.
  std::function<int(tables::Session&)> hold = [&gate](tables::Session&) {
    gate.acquire();
    return 0;
  };
  auto held = db->connection()->run<int>(hold);
  // Started before the sale is recorded: the order of these two calls puts the reading of the
  // unsent rows ahead of the insert.
  auto cleanup = SessionCleanup::clearAll(*db);
  OrderTableCompanion sale;
  sale.order = QStringLiteral(R"({"items":[]})");
  sale.clientOrderId = std::optional<QString>(QStringLiteral("late-sale"));
  auto recording = OrderRecords(*db).insertOrder(sale);
  // Has to come before the waits. The held job cannot end while the gate is shut, so waiting for
  // it first would never return.
  gate.release();
  waitTask(std::move(held));
  waitTask(std::move(recording));
  waitTask(std::move(cleanup));

  // The sale came after the unsent rows were read, so it stays in its table.
  const auto left = await(db->select(db->orderTable).get());
  // Of three orders one is left: the pending one moved to the file, the synced one was deleted and
  // the late sale was not touched. A delete of the whole table would have taken the sale along.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().clientOrderId, QStringLiteral("late-sale"));
  const QStringList files = recoveryFiles();
  ASSERT_EQ(files.size(), 1);
  const std::optional<Json> read = SessionCleanup::readRecoveryFile(QDir(AppFolders::documentsDir()).filePath(files.front()));
  ASSERT_TRUE(read.has_value());
  const Json& content = *read;
  // The file holds the pending order alone. The late sale is not in it, so it exists in one place
  // and not in two.
  ASSERT_EQ(content["order_table"].size(), 1u);
  EXPECT_EQ(content["order_table"][0]["clientOrderId"], "client-1");
}

TEST_F(SessionCleanupTest, UnwritableRecoveryFileKeepsTheUnsentRowsAndDropsTheSentOnes) {
  FakeClock clock;
  Clock::setInstance(&clock);
  // A folder where the recovery file's temporary copy would go: the file cannot be made.
  const QString stamp = clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  // The file name carries the time to the second. The fake clock stands still, so the name the
  // clean-up will choose can be worked out beforehand.
  const QString blocker = QDir(AppFolders::documentsDir())
                              .filePath(SessionCleanup::recoveryFilePrefix + stamp + QStringLiteral(".json.tmp"));
  ASSERT_TRUE(QDir().mkpath(blocker));
  addOrder(1, "pending");
  addOrder(2, "synced");
  await(SessionCleanup::clearAll(*db));
  // Removed before the checks, because a failing ASSERT leaves the test at once and
  // removeRecoveryFiles() does not pick up this folder.
  QDir(blocker).removeRecursively();
  EXPECT_TRUE(log().contains("SessionCleanup recovery file error: ")) << log().toStdString();
  EXPECT_TRUE(recoveryFiles().isEmpty());
  const auto left = await(db->select(db->orderTable).get());
  // With no file written, the table is the only place that still has order 1, so it must stay.
  // Order 2 has reached the server and may go.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().invoiceNo, 1);
}

TEST_F(SessionCleanupTest, FailedTableDeleteSkipsTheRestOfTheTablesButNotTheLaterSteps) {
  // The delete of the second session table fails; the first is emptied, the later ones stay.
  QStringList session;
  // Keeps the order of clearedTables, as the test depends on which table is emptied first and
  // which second.
  for (const QString& table : SessionCleanup::clearedTables) {
    if (declared(table)) session << table;
  }
  ASSERT_GE(session.size(), 2);
  const auto filled = fillEveryTable();
  // The trigger fires for each deleted row, so it only refuses when the table has one; that is why
  // every table is filled first.
  await(db->customStatement(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON %1 "
                                           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                                .arg(tables::quoted(session[1]))));
  await(SessionCleanup::clearAll(*db));

  EXPECT_TRUE(log().contains("SessionCleanup db clear error: ")) << log().toStdString();
  EXPECT_TRUE(log().contains("disk says no"));
  EXPECT_EQ(rows(session[0]), 0);
  // Starts at 1 so that the refused table is included: ABORT undoes its statement and the row is
  // still there. The first table stays empty, so its delete is not rolled back along with the
  // failed one.
  for (qsizetype i = 1; i < session.size(); ++i) {
    EXPECT_EQ(rows(session[i]), filled.at(session[i])) << session[i].toStdString();
  }
  expectDataStoreCleared();
  expectValuesReset();
}

TEST_F(SessionCleanupTest, DataStoreFailureIsLoggedAndTheValuesAreStillReset) {
  QmStorage::resetForTesting();  // no data store open
  await(SessionCleanup::clearAll(*db));
  EXPECT_TRUE(log().contains("SessionCleanup kv clear error: ")) << log().toStdString();
  expectValuesReset();
}

TEST_F(SessionCleanupTest, SettingsOfOpenChecksTheInvoiceCounterAndUnsentSettlementsStay) {
  if (!declared("setting_table")) GTEST_SKIP() << "setting_table is not declared in this schema";
  // All six rows get the same value, so what stays can only be chosen by name. "pos_device_id" and
  // "tip_config" go, the other four stay.
  for (const char* name : {"invoice_no", "pos_device_id", "fired_round_12", "split_table_12", "tip_config", "order_settle_7"}) {
    await(db->customStatement(QStringLiteral("INSERT INTO \"setting_table\" (\"name\", \"value\") VALUES (?, ?)"),
                              {QString::fromLatin1(name), QStringLiteral("{}")}));
  }
  await(SessionCleanup::clearAll(*db));
  const auto left = await(db->customSelect(QStringLiteral("SELECT \"name\" FROM \"setting_table\" ORDER BY \"name\"")));
  QStringList names;
  for (const auto& row : left) {
    QString n;
    tables::fromSql(row.at(0), n);
    names << n;
  }
  EXPECT_EQ(names, (QStringList{"fired_round_12", "invoice_no", "order_settle_7", "split_table_12"}));
}

TEST_F(SessionCleanupTest, InvoiceNumbersContinueAfterSignOut) {
  OrderRecords records(*db);
  for (int i = 0; i < 3; ++i) await(records.insertOrder(OrderTableCompanion{.order = QStringLiteral("[]")}));
  // Marks all three as delivered so that the clean-up deletes them, leaving no row from which the
  // next number could be read.
  await(db->customStatement(QStringLiteral("UPDATE \"order_table\" SET \"sync_status\" = 'synced'")));
  await(SessionCleanup::clearAll(*db));
  ASSERT_EQ(rows(QStringLiteral("order_table")), 0);
  // The first three orders took 1, 2 and 3. A number derived from the now empty table would start
  // at 1 again, so 4 shows that the count is kept apart from the orders.
  EXPECT_EQ(await(records.insertOrder(OrderTableCompanion{.order = QStringLiteral("[]")})).invoiceNo, 4);
}

TEST_F(SessionCleanupTest, ADeliveredOrderWithAnUnsentSettlementStaysWithIt) {
  addOrder(1, "synced");
  addOrder(2, "synced");
  const auto rowsBefore = await(db->select(db->orderTable).get());
  AppDatabase* dbp = db.get();
  // The settlement is tied to the row's id, which the database assigned, and not to the invoice
  // number given to addOrder().
  const qint64 settled = rowsBefore.front().id;
  // The body gets the plain pointer and the id by value, so it does not depend on the fixture or
  // on the row list while the transaction runs.
  await(db->transaction<void>([dbp, settled](tables::Session& s) {
    OpenCheckSettlements::keep(*dbp, s, settled, Json{{"payment_type", "card"}});
  }));
  await(SessionCleanup::clearAll(*db));
  const auto left = await(db->select(db->orderTable).get());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().id, settled);
  EXPECT_EQ(await(OpenCheckSettlements(*db).count()), 1);
}

// The sign-out's warning tells apart what has not reached the server from a card sale whose start
// did (or may have) and whose answer from the terminal is not known yet.
TEST(SignOutWarningTest, SaysWhatHasNotReachedTheServerAndWhatTheTerminalHasNotAnswered) {
  using Unsent = SessionCleanup::Unsent;
  // The cases cover the choices in the wording: nothing unsent gives an empty text, which leaves
  // nothing to warn about; one item takes "has", three take "have", and one sale with one punch
  // takes "have" because together they are two. Card sales still waiting for the terminal get a
  // sentence of their own, while approved ones are worded as unsent. When both kinds are present,
  // the advice changes to "sent and answered".
  const struct {
    Unsent unsent;
    const char* warning;
  } cases[] = {
      {Unsent{}, ""},
      {Unsent{.sales = 3},
       "3 sales have not reached the server yet. Stay signed in to let them be sent, or sign out: they are kept on this "
       "till and sent when this account signs in here again."},
      {Unsent{.approvedCardSales = 1},
       "1 approved card sale has not reached the server yet. Stay signed in to let them be sent, or sign out: they are "
       "kept on this till and sent when this account signs in here again."},
      {Unsent{.cardSales = 2},
       "The terminal's answers to 2 card sales are not known yet. Stay signed in to wait for them, or sign out: they are "
       "kept on this till and asked for again when this account signs in here."},
      {Unsent{.sales = 1, .punches = 1, .cardSales = 1},
       "1 sale and 1 punch have not reached the server yet, and the terminal's answer to 1 card sale is not known yet. "
       "Stay signed in to let them be sent and answered, or sign out: they are kept on this till and taken up again "
       "when this account signs in here."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.unsent.warning().toStdString(), c.warning);
}
