/*
 * Checks that opening a till file of an earlier version brings it to version 35 with its orders
 * kept, and that an upgrade that failed can run again. A test builds a file with buildFile, may
 * start a StatementTrace, then opens the file; the steps run with the first statement sent, so a
 * trace has to exist before that and be read after it. Results are judged by the statements traced
 * and by what is read back from the file. The fixture owns the temporary directory and the open
 * database, and tests that loop close and delete the file between rounds.
 */
#include <QDateTime>
#include <set>
#include <gtest/gtest.h>

#include "migration_support.h"

using namespace migration_test;

namespace {

// The version history as the upgrade knows it: the columns each version added to a table
// that existed before it.
struct AddedColumns {
  // A file below this version gains the columns; one at this version or above has them already
  // from its own schema script.
  int version;
  const char* table;
  // In the order the steps add them, because the trace is compared as an ordered list.
  std::vector<const char*> columns;
};
// Expected result of the upgrade, written out by hand so that it does not depend on the steps
// under test. Entries rise by version, and a table may appear several times. A new schema version
// that adds columns to an existing table needs an entry here, or the comparison of added columns
// fails.
const std::vector<AddedColumns>& columnHistory() {
  static const std::vector<AddedColumns> history{
      {18, "order_table",
       {"client_order_id", "sync_status", "retry_count", "last_error", "server_order_id", "payload_json",
        "payment_type"}},
      {20, "order_table", {"order_status"}},
      {23, "order_table", {"pay_status", "table_no"}},
      {25, "order_table",
       {"tip_amount", "tip_method", "staff_id", "staff_name", "tip_staff_id", "tip_staff_name", "till_session_id"}},
      {26, "order_table",
       {"subtotal", "total", "tax", "service_fee", "paid", "change", "discount_percent", "last_sync_at"}},
      {29, "dining_table_table", {"table_id"}},
      {30, "order_table", {"order_number"}},
      {31, "product_table", {"show_price"}},
      {32, "staff_shift_table", {"scheduled_shift_id"}},
      {35, "order_table", {"may_be_on_server"}},
  };
  return history;
}

// The 20 tables in creation order.
const QStringList& allTwentyTables() {
  // The order matters: the list is compared as a whole with the declared tables and with the
  // tables of a new file, which are read by rowid.
  static const QStringList names{
      "holded_cart_table", "dining_table_table", "phone_order_table", "remembered_caller_table", "order_table",
      "setting_table",     "product_table",      "product_sync_table", "category_table",          "printer_table",
      "payment_table",     "payment_test_table", "time_punch_table",   "staff_shift_table",       "photo_table",
      "photo_folder_table", "floor_table",       "restaurant_table",   "reservation_table",       "scheduled_shift_table"};
  return names;
}

// The last statement of an upgrade, and the only one for a file that is already current.
const QString kForeignKeysOn = QStringLiteral("PRAGMA foreign_keys = ON");
// StatementTrace::count compares whole strings, so this text and the index statement below must
// match the traced SQL to the character, spaces included.
const QString kMarkSynced = QStringLiteral("UPDATE order_table SET sync_status = 'synced'");
const QString kClientIdIndex =
    QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ux_order_table_client_order_id ON order_table (client_order_id)");

class MigrationTest : public ::testing::Test {
 protected:
  // No database file is made here. A test that calls open() without buildFile therefore starts
  // from a new file. A fatal failure in SetUp keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("till.sqlite"));
  }
  void TearDown() override { close(); }

  // Opens `path` through the application's database; the first statement runs the steps.
  void open() {
    // Lets a test open again at any point: the former database is released before a second one is
    // made on the same path.
    close();
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(path));
    // The inspector keeps a reference to this database, so it has to be made anew with each open.
    inspect.emplace(*db);
  }
  // The inspector goes first because it refers to the database, and the connection is drained
  // while the database still exists. Calling it with nothing open does nothing, which open(),
  // TearDown() and the loops rely on.
  void close() {
    inspect.reset();
    if (db) drain(db->connection());
    db.reset();
  }
  // The names come from the application's own schema, not from a file, so they can be set against
  // what a file really holds.
  QStringList declaredTables() const {
    QStringList names;
    for (const auto* t : db->allSchemaEntities()) names << t->actualTableName();
    return names;
  }

  // The columns of every declared table in a new file, by table.
  std::map<QString, std::map<QString, ColumnInfo>> freshColumns() {
    // A second file beside the one under test, which stays open and untouched. Later calls in the
    // same test find this file already made and read the same columns from it.
    const QString freshPath = dir.filePath(QStringLiteral("fresh.sqlite"));
    AppDatabase fresh(AppDatabase::openConnection(freshPath));
    Inspector freshInspect(fresh);
    std::map<QString, std::map<QString, ColumnInfo>> out;
    for (const QString& table : freshInspect.tableNames()) out[table] = freshInspect.columns(table);
    // Done by hand because this database is local and does not pass through close().
    drain(fresh.connection());
    return out;
  }

  // Every declared table holds exactly the columns of a new file, each with its definition.
  void expectCurrentSchema() {
    // Opening the new file can run schema steps too, and a live StatementTrace would record them.
    // Tests therefore check their trace before they call this method.
    const auto fresh = freshColumns();
    for (const QString& table : declaredTables()) {
      SCOPED_TRACE(table.toStdString());
      // Without this check a missing table would only show as an empty column map. The assertion
      // leaves this helper, not the calling test.
      ASSERT_TRUE(inspect->hasTable(table));
      // Both maps are keyed by column name, so position does not count: a column added by ALTER
      // TABLE stands at the end of an upgraded table but may stand elsewhere in a new one. Type,
      // NOT NULL, default and primary key must agree.
      EXPECT_EQ(inspect->columns(table), fresh.at(table));
    }
  }

  // Declared first and so destroyed last: the directory is removed only after the database in it
  // is gone.
  QTemporaryDir dir;
  QString path;
  std::unique_ptr<AppDatabase> db;
  // Empty while nothing is open. Declared after the database it refers to, so it is destroyed
  // before it.
  std::optional<Inspector> inspect;
};

// With no file at the path, the steps create everything from nothing. Both the result and the way
// there are checked: one CREATE TABLE for each declared table and no ALTER TABLE or DROP.
TEST_F(MigrationTest, NewFileHasEveryTableOneMainFloorForeignKeysAndVersion35) {
  StatementTrace trace;
  open();
  // This is the first statement after open(), so it is the one that makes the steps run.
  EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);
  EXPECT_EQ(declaredTables(), allTwentyTables());
  EXPECT_EQ(inspect->tableNames(), allTwentyTables());

  const auto floors = await(db->select(db->floorTable).get());
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_EQ(floors[0].name, QStringLiteral("Main Floor"));
  EXPECT_EQ(floors[0].sortOrder, 0);
  EXPECT_EQ(floors[0].serverId, std::nullopt);
  EXPECT_EQ(floors[0].createdAt, floors[0].updatedAt);
  // The times come from the clock during the upgrade; up to ten minutes of difference either way
  // leaves room for a slow run.
  EXPECT_LT(qAbs(floors[0].createdAt.secsTo(QDateTime::currentDateTime())), 600);
  for (const QString& table : declaredTables()) {
    if (table != QLatin1String("floor_table")) {
      EXPECT_EQ(inspect->count(table), 0) << table.toStdString();
    }
  }
  EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA foreign_keys")), 1);
  // Lists only indexes with SQL text of their own. Those SQLite makes for UNIQUE or PRIMARY KEY
  // constraints have none and do not count here.
  EXPECT_TRUE(inspect->explicitIndexes().isEmpty());
  // Nothing dropped, nothing altered; the steps end with the foreign keys.
  const QStringList statements = trace.statements();
  EXPECT_TRUE(trace.addedColumns().isEmpty());
  EXPECT_TRUE(statements.filter(QStringLiteral("DROP")).isEmpty());
  EXPECT_EQ(statements.filter(QStringLiteral("CREATE TABLE IF NOT EXISTS")).size(), declaredTables().size());
  // last() needs a list that is not empty, so the test stops here otherwise.
  ASSERT_FALSE(statements.isEmpty());
  EXPECT_EQ(statements.last(), kForeignKeysOn);
}

// The oldest layout passes through every step. Its orders predate the sync columns, so they must
// come out marked as synced, while the other later columns hold their defaults or NULL.
TEST_F(MigrationTest, Version17KeepsEveryOrderMarkedSyncedWithTheLaterColumnsAndEmptyMenuCaches) {
  buildFile(path, 17, {QStringLiteral("rows_17.sql")});
  open();
  EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);
  expectCurrentSchema();

  // Every order kept, read back through the table layer with every current column.
  const auto orders = await(db->select(db->orderTable).orderBy({db->orderTable.id.asc()}).get());
  // The lines below index into the result, so a wrong count has to end the test here.
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[1].id, 2);
  EXPECT_EQ(orders[1].invoiceNo, 102);
  EXPECT_EQ(orders[1].order, QStringLiteral("{\"items\":[{\"name\":\"Soup\",\"qty\":2}]}"));
  EXPECT_EQ(orders[1].createdAt.toSecsSinceEpoch(), 1600000100);
  EXPECT_EQ(orders[1].updatedAt.toSecsSinceEpoch(), 1600000200);
  for (const auto& o : orders) {
    SCOPED_TRACE(o.id);
    EXPECT_EQ(o.syncStatus, QStringLiteral("synced"));
    EXPECT_EQ(o.clientOrderId, std::nullopt);
    EXPECT_EQ(o.retryCount, 0);
    EXPECT_EQ(o.lastError, std::nullopt);
    EXPECT_EQ(o.serverOrderId, std::nullopt);
    EXPECT_EQ(o.payloadJson, std::nullopt);
    EXPECT_EQ(o.paymentType, std::nullopt);
    EXPECT_EQ(o.orderStatus, QStringLiteral("active"));
    EXPECT_EQ(o.payStatus, QStringLiteral("paid"));
    EXPECT_EQ(o.tableNo, std::nullopt);
    EXPECT_EQ(o.tipAmount, 0.0);
    EXPECT_EQ(o.tipMethod, QStringLiteral("none"));
    EXPECT_EQ(o.staffId, std::nullopt);
    EXPECT_EQ(o.tillSessionId, std::nullopt);
    EXPECT_EQ(o.subtotal, 0.0);
    EXPECT_EQ(o.change, 0.0);
    EXPECT_EQ(o.discountPercent, 0.0);
    EXPECT_EQ(o.lastSyncAt, std::nullopt);
    EXPECT_EQ(o.orderNumber, std::nullopt);
  }

  // The client id is unique through the index: NULLs do not clash, a repeated id does.
  EXPECT_EQ(inspect->explicitIndexes(), QStringList{QStringLiteral("ux_order_table_client_order_id")});
  await(db->customStatement(QStringLiteral("UPDATE order_table SET client_order_id = 'a' WHERE id = 1")));
  // Row 1 already holds 'a', so the unique index must refuse it for row 2.
  EXPECT_THROW(await(db->customStatement(QStringLiteral("UPDATE order_table SET client_order_id = 'a' WHERE id = 2"))),
               tables::SqliteException);

  // The menu caches are empty; every other row stays.
  for (const QString& cache : {QStringLiteral("product_table"), QStringLiteral("category_table")}) {
    EXPECT_EQ(inspect->count(cache), 0) << cache.toStdString();
  }
  for (const auto& [table, rows] : std::vector<std::pair<QString, qint64>>{{"holded_cart_table", 1},
                                                                             {"dining_table_table", 1},
                                                                             {"phone_order_table", 1},
                                                                             {"remembered_caller_table", 1},
                                                                             {"setting_table", 2},
                                                                             {"product_sync_table", 1},
                                                                             {"printer_table", 1},
                                                                             {"payment_table", 1},
                                                                             {"payment_test_table", 1}}) {
    EXPECT_EQ(inspect->count(table), rows) << table.toStdString();
  }
  // isNull is false when there is no row, so this also shows that the old dining table row is
  // still there.
  EXPECT_TRUE(inspect->isNull(QStringLiteral("SELECT table_id FROM dining_table_table")));

  const auto floors = await(db->select(db->floorTable).get());
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_EQ(floors[0].name, QStringLiteral("Main Floor"));
  EXPECT_EQ(floors[0].sortOrder, 0);
  EXPECT_EQ(floors[0].serverId, std::nullopt);
  EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA foreign_keys")), 1);
}

// Each stored version runs exactly the steps above it; versions the list skips fall under
// the next threshold.
TEST_F(MigrationTest, EachVersionGainsOnlyTheColumnsOfLaterVersions) {
  // Version 1 gets the layout of 17 with a lower stored number. Version 19 has the scripts of 17
  // and 18 and gains everything from 20 on. For version 24 the order columns of 25, 26, 30 and 35
  // are due: 7 + 8 + 1 + 1 = 17 lookups in order_table.
  for (int version : {1, 17, 18, 19, 20, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34}) {
    SCOPED_TRACE(version);
    // The database must be closed before its files are deleted. The -wal and -shm files go too,
    // since a leftover log belongs to the previous database and not to the one built next.
    close();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // The same rows go into every layout, so columns a later layout already has take their
    // defaults. That is why orders from version 18 on start as 'pending'.
    buildFile(path, version, {QStringLiteral("rows_17.sql")});

    StatementTrace trace;
    open();
    EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);

    QStringList expectedAdded;
    int orderLookups = 0;
    for (const AddedColumns& step : columnHistory()) {
      if (version >= step.version) continue;
      // Tables the file lacks, and the rebuilt menu cache, are created with every column.
      const QLatin1String table(step.table);
      // product_table is dropped and made again in each of these upgrades, so show_price never
      // needs an ALTER TABLE. Below 27 the file has no staff_shift_table, which is then created
      // with scheduled_shift_id; from 27 to 31 the column is added.
      if (table == QLatin1String("product_table") || (table == QLatin1String("staff_shift_table") && version < 27)) {
        continue;
      }
      for (const char* column : step.columns) expectedAdded << QLatin1String(step.table) + QLatin1Char('.') + column;
      if (QLatin1String(step.table) == QLatin1String("order_table")) orderLookups += int(step.columns.size());
    }
    // Compares order as well as content, so steps run out of sequence fail here too.
    EXPECT_EQ(trace.addedColumns(), expectedAdded);
    // Every column of a step that runs is looked up first, none of a step that does not.
    EXPECT_EQ(trace.count(QStringLiteral("PRAGMA table_info(order_table)")), orderLookups);
    // The index and the marking of old orders belong to the step to 18: once for versions 1 and
    // 17, not at all from 18 on.
    EXPECT_EQ(trace.count(kClientIdIndex), version < 18 ? 1 : 0);
    EXPECT_EQ(trace.count(kMarkSynced), version < 18 ? 1 : 0);
    // Once even when many steps run, and also for version 34: every file below 35 has its menu
    // caches rebuilt.
    EXPECT_EQ(trace.count(QStringLiteral("DROP TABLE IF EXISTS \"product_table\";")), 1);
    EXPECT_EQ(trace.count(QStringLiteral("DROP TABLE IF EXISTS \"category_table\";")), 1);
    EXPECT_EQ(trace.statements().last(), kForeignKeysOn);

    expectCurrentSchema();
    // Orders of an outbox-era file keep their status; older ones are marked sent.
    EXPECT_EQ(inspect->count(QStringLiteral("order_table")), 3);
    EXPECT_EQ(inspect->scalar(QStringLiteral("SELECT COUNT(*) FROM order_table WHERE sync_status = ?"),
                              {version < 18 ? QStringLiteral("synced") : QStringLiteral("pending")}),
              3);
    // These rows bring no floor, so the one found is the floor the upgrade adds.
    EXPECT_EQ(inspect->count(QStringLiteral("floor_table")), 1);
  }
}

// From version 18 on a stored sync status is real information. The four orders carry four
// different ones, and a step that marked them all as synced would lose the failed, pending and
// rejected ones.
TEST_F(MigrationTest, Version25KeepsItsSyncStatusesAndGainsTheLaterColumns) {
  buildFile(path, 25, {QStringLiteral("rows_17.sql"), QStringLiteral("rows_25.sql")});
  StatementTrace trace;
  open();
  // Read before expectCurrentSchema, which opens another database while this trace is still
  // recording.
  EXPECT_EQ(trace.count(kMarkSynced), 0);
  expectCurrentSchema();

  const auto orders = await(db->select(db->orderTable).orderBy({db->orderTable.id.asc()}).get());
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0].syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(orders[0].serverOrderId, 9001);
  EXPECT_EQ(orders[0].paymentType, QStringLiteral("cash"));
  EXPECT_EQ(orders[1].syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(orders[1].retryCount, 2);
  EXPECT_EQ(orders[1].lastError, QStringLiteral("HTTP 500"));
  EXPECT_EQ(orders[1].orderStatus, QStringLiteral("refunded"));
  EXPECT_EQ(orders[1].payStatus, QStringLiteral("unpaid"));
  EXPECT_EQ(orders[1].tableNo, QStringLiteral("4"));
  EXPECT_EQ(orders[2].syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(orders[3].syncStatus, QStringLiteral("rejected"));
  // a row ever posted may be on the server (a failed post's history is unknown); a pending row
  // never tried is not
  EXPECT_TRUE(orders[0].mayBeOnServer);
  EXPECT_TRUE(orders[1].mayBeOnServer);
  // The file has no such column yet, so the upgrade must work the value out from each row. One
  // default for all rows would fail either here or on the other three orders.
  EXPECT_FALSE(orders[2].mayBeOnServer);
  EXPECT_TRUE(orders[3].mayBeOnServer);
  EXPECT_EQ(orders[3].clientOrderId, QStringLiteral("0d6c3f7e-1f7a-4c55-9d0e-5a1b2c3d4e04"));
  EXPECT_EQ(orders[3].tipAmount, 1.5);
  EXPECT_EQ(orders[3].tipMethod, QStringLiteral("card"));
  EXPECT_EQ(orders[3].staffName, QStringLiteral("Bo"));
  EXPECT_EQ(orders[3].tillSessionId, 12);
  // The columns of versions 26 and 30 with their defaults.
  for (const auto& o : orders) {
    EXPECT_EQ(o.subtotal, 0.0);
    EXPECT_EQ(o.total, 0.0);
    EXPECT_EQ(o.lastSyncAt, std::nullopt);
    EXPECT_EQ(o.orderNumber, std::nullopt);
  }
  EXPECT_TRUE(inspect->columns(QStringLiteral("dining_table_table")).count(QStringLiteral("table_id")));
}

TEST_F(MigrationTest, Version33LosesOnlyTheMenuCacheRowsAndGetsMainFloorOnlyWithoutFloors) {
  struct Case {
    const char* name;
    // Scripts run in this order after the schema; the later ones build on the rows of the earlier
    // ones.
    QStringList rows;
    // Names expected after the upgrade, by id. An existing floor stands alone, and "Main Floor"
    // appears only where the table was empty.
    QStringList floors;
  };
  const std::vector<Case> cases{
      {"with a floor", {"rows_17.sql", "rows_25.sql", "rows_33.sql"}, {"Patio"}},
      {"without floors", {"rows_17.sql", "rows_25.sql"}, {"Main Floor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close();
    // The empty suffix stands for the database file itself.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(path + suffix);
    buildFile(path, 33, c.rows);
    StatementTrace trace;
    open();
    EXPECT_TRUE(trace.addedColumns().isEmpty());
    expectCurrentSchema();

    QStringList floors;
    for (const auto& f : await(db->select(db->floorTable).orderBy({db->floorTable.id.asc()}).get())) floors << f.name;
    EXPECT_EQ(floors, c.floors);
    for (const QString& cache : {QStringLiteral("product_table"), QStringLiteral("category_table")}) {
      EXPECT_EQ(inspect->count(cache), 0) << cache.toStdString();
    }
    EXPECT_EQ(inspect->count(QStringLiteral("order_table")), 4);
    EXPECT_EQ(inspect->count(QStringLiteral("setting_table")), 2);
    EXPECT_EQ(inspect->count(QStringLiteral("payment_test_table")), 1);
    // Only the case with rows_33.sql fills the tables of the later versions, so only there can
    // their rows be checked for survival.
    if (c.floors.first() == QLatin1String("Patio")) {
      EXPECT_EQ(inspect->count(QStringLiteral("restaurant_table")), 1);
      EXPECT_EQ(inspect->count(QStringLiteral("time_punch_table")), 1);
      EXPECT_EQ(inspect->count(QStringLiteral("staff_shift_table")), 1);
      EXPECT_EQ(inspect->count(QStringLiteral("scheduled_shift_table")), 1);
      EXPECT_EQ(inspect->count(QStringLiteral("photo_table")), 1);
      EXPECT_EQ(inspect->count(QStringLiteral("photo_folder_table")), 1);
      EXPECT_EQ(inspect->scalar<QString>(QStringLiteral("SELECT order_number FROM order_table WHERE id = 4")),
                QStringLiteral("A-12"));
    }
  }
}

TEST_F(MigrationTest, CurrentOrNewerFileRunsOnlyTheForeignKeysPragma) {
  // 36 stands for a file from a newer program. It gets no schema step either, but its stored
  // version is 35 after the open.
  for (int version : {35, 36}) {
    SCOPED_TRACE(version);
    close();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) QFile::remove(path + suffix);
    buildFile(path, version, {QStringLiteral("rows_17.sql")});
    StatementTrace trace;
    open();
    EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);
    // The whole list must match, so one extra statement of any kind fails the test.
    EXPECT_EQ(trace.statements(), QStringList{kForeignKeysOn});
    EXPECT_EQ(inspect->scalar(QStringLiteral("PRAGMA foreign_keys")), 1);
    // Nothing else ran: the menu cache stays and the empty floor table gets no floor.
    EXPECT_EQ(inspect->count(QStringLiteral("product_table")), 2);
    EXPECT_EQ(inspect->count(QStringLiteral("floor_table")), 0);
  }
}

// A statement of the steps fails at every position in turn: the open fails, the stored
// version stays, and the next open ends in the same file as an upgrade that never failed.
TEST_F(MigrationTest, FailedStepsRunAgainAtTheNextOpenWithoutDuplicates) {
  struct Case {
    const char* name;
    int version;  // 0: a new file
  };
  for (const Case& c : {Case{"new file", 0}, Case{"version 17", 17}}) {
    SCOPED_TRACE(c.name);
    // Puts the path back to the state before the upgrade. Version 0 leaves no file at all, so the
    // next open creates one.
    const auto prepare = [&] {
      close();
      for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile::remove(path + suffix);
      }
      if (c.version > 0) {
        buildFile(path, c.version,
                  c.version >= 25 ? QStringList{"rows_17.sql", "rows_25.sql"} : QStringList{"rows_17.sql"});
      }
    };

    // A run without failure comes first: it gives the number of statements to choose from and the
    // snapshot the repaired files must equal.
    prepare();
    int statements = 0;
    {
      StatementTrace trace;
      open();
      // Has to come before the count is read, because this statement is what runs the steps.
      ASSERT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);
      statements = int(trace.statements().size());
    }
    const std::string clean = inspect->snapshot();
    ASSERT_GT(statements, 1);

    // The first statements, some in between, and the last ones (first floor, foreign keys).
    std::set<int> positions{0, 1, 2, statements - 3, statements - 2, statements - 1};
    // Takes every ninth position between the two ends. With 30 statements that is 3, 12 and 21,
    // besides 0, 1, 2 and 27, 28, 29; the set drops duplicates when the ranges meet.
    for (int i = 3; i < statements - 3; i += 9) positions.insert(i);
    for (int failAt : positions) {
      // With few statements the subtraction can go below zero, and StatementTrace takes -1 to mean
      // that nothing fails.
      if (failAt < 0) continue;
      SCOPED_TRACE(failAt);
      prepare();
      {
        // The failing statement is not recorded, so the count stays at failAt and each later step
        // statement fails as well while this trace lives.
        StatementTrace trace(failAt);
        open();
        // The open fails, and so does every statement of this run.
        EXPECT_THROW(inspect->scalar(QStringLiteral("PRAGMA user_version")), tables::SqliteException);
        EXPECT_THROW(await(db->select(db->floorTable).get()), tables::SqliteException);
        // Closed inside the block, while the hook is still set. The trace's destructor removes the
        // hook, and the failed database should not outlive it.
        close();
      }
      // A version already raised here would make the next open skip the steps that did not finish.
      EXPECT_EQ(storedVersion(path), c.version);
      open();
      ASSERT_EQ(inspect->scalar(QStringLiteral("PRAGMA user_version")), 35);
      // Snapshots can be compared although the runs happen at different times, because the times
      // of the first floor are written as "now" and tables are sorted by name.
      EXPECT_EQ(inspect->snapshot(), clean);
      EXPECT_EQ(inspect->count(QStringLiteral("floor_table")), 1);
    }
  }
}

TEST_F(MigrationTest, HasColumnMatchesTheExactNameAndSeesColumnsAddedMeanwhile) {
  buildFile(path, 17);
  // A plain connection, not the application's database, so no schema step runs and order_table
  // keeps the layout of version 17.
  tables::DatabaseConnection connection([p = path](QString*) { return p; });
  const auto answers = await(connection.run<std::vector<bool>>([](tables::Session& s) {
    std::vector<bool> out;
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("order_table"), QStringLiteral("invoice_no")));
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("order_table"), QStringLiteral("INVOICE_NO")));
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("order_table"), QStringLiteral("invoice")));
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("order_table"), QStringLiteral("sync_status")));
    // Asked before and after within one session: the answer must turn from false to true, so it
    // cannot be remembered from the first lookup.
    s.execute(QStringLiteral("ALTER TABLE order_table ADD COLUMN sync_status TEXT NOT NULL DEFAULT 'pending'"));
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("order_table"), QStringLiteral("sync_status")));
    out.push_back(AppMigrations::_hasColumn(s, QStringLiteral("no_such_table"), QStringLiteral("id")));
    return out;
  }));
  // In the order asked: the exact name is found; other letter case, a mere prefix and a column not
  // yet added are not; the added column is found; an unknown table gives false and not an error.
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false, true, false}));
}

}  // namespace
