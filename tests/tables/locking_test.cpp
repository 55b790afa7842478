// Two connections to one file, nested transactions and the row ids that inserts answer.
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include "db_test_support.h"

using tables::DatabaseConnection;
using tables::DatabaseException;
using tables::Session;
using tables::SqliteException;

namespace {

// A second connection to the same file, straight through the C API (another program or tool).
class OtherConnection {
 public:
  // With a timeout of 0, SQLite answers SQLITE_BUSY at once when a lock is taken; a positive value
  // makes it retry for that many milliseconds first.
  explicit OtherConnection(const QString& path, int busyTimeoutMs = 0) : api_(*tables::SqliteLibrary::api()) {
    api_.open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    api_.busy_timeout(db_, busyTimeoutMs);
  }
  // Closing a connection rolls back a transaction still open on it, so a test that stops early
  // leaves no lock behind.
  ~OtherConnection() { api_.close_v2(db_); }
  // Runs several statements separated by semicolons, stops at the first that fails and answers its
  // result code.
  int exec(const char* sql) { return api_.exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  const tables::SqliteApi& api_;
  sqlite3* db_ = nullptr;
};

// Sorted by id, so the names come back in the order they were inserted and a test can compare
// whole lists.
std::vector<QString> floorNames(AppDatabase& db) {
  std::vector<QString> names;
  for (const auto& row : await(db.select(db.floorTable).orderBy({db.floorTable.id.asc()}).get())) names.push_back(row.name);
  return names;
}

// Sets the name alone; the other columns stay absent and take their SQL defaults.
FloorTableCompanion floor(const char* name) { return FloorTableCompanion::insert({.name = QString::fromUtf8(name)}); }

}  // namespace

using ConnectionLockTest = DbFixture;

// BEGIN IMMEDIATE takes the write lock before our insert starts. The insert has to wait about 150
// ms for the COMMIT, and "Other" therefore gets the lower id.
TEST_F(ConnectionLockTest, WriteWaitsForAnotherConnectionsLockInsteadOfFailing) {
  OtherConnection other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO floor_table (name) VALUES ('Other')"), SQLITE_OK);
  // The timer can fire only while this thread runs an event loop, which await does. An insert that
  // blocked this thread would also hold back the COMMIT it is waiting for.
  QTimer::singleShot(150, [&] { other.exec("COMMIT"); });
  EXPECT_NO_THROW(await(db->into(db->floorTable).insert(floor("Ours"))));
  EXPECT_EQ(floorNames(*db), (std::vector<QString>{"Other", "Ours"}));
}

TEST_F(ConnectionLockTest, TransactionHoldsTheWriteLockFromItsStart) {
  // Read, then another connection tries to write, then write: with a deferred BEGIN the other
  // write lands in between and this transaction's own write fails at once.
  OtherConnection other(path, 50);
  // Starts as SQLITE_OK, so the check for SQLITE_BUSY below also fails if the body never gets to
  // the other connection's insert.
  int otherResult = SQLITE_OK;
  EXPECT_NO_THROW(await(db->transaction<void>([&](Session& s) {
    // The overloads that take the session run directly inside this transaction, with no await. The
    // table is empty here, so the count is 0.
    const qint64 before = db->select(db->floorTable).count(s);
    otherResult = other.exec("INSERT INTO floor_table (name) VALUES ('Other')");
    db->into(db->floorTable).insert(s, FloorTableCompanion::insert({.name = QStringLiteral("Ours"), .sortOrder = before}));
  })));
  // The low byte holds the primary result code. An extended code such as SQLITE_BUSY_SNAPSHOT
  // (517) masks to 5, which is SQLITE_BUSY.
  EXPECT_EQ(otherResult & 0xff, SQLITE_BUSY);
  EXPECT_EQ(floorNames(*db), std::vector<QString>{"Ours"});
}

// Uses its own file instead of the fixture, because the lock must be in place before the app first
// touches the database.
TEST(ConnectionSetupTest, SchemaStepsThatFailedRunAgainAtTheNextStatement) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("locked.sqlite"));
  OtherConnection other(file);
  // WAL comes first because the journal mode can't change inside a transaction. The table is
  // created in the open transaction, so the later ROLLBACK removes it along with the lock.
  ASSERT_EQ(other.exec("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; CREATE TABLE other_tool (x)"), SQLITE_OK);
  DatabaseConnection::setBusyTimeoutForTesting(50);
  AppDatabase db(AppDatabase::openConnection(file));
  // The override is static and would reach connections made by later tests, so the default goes
  // back as soon as this one exists.
  DatabaseConnection::setBusyTimeoutForTesting(DatabaseConnection::kDefaultBusyTimeoutMs);
  try {
    await(db.select(db.floorTable).count());
    ADD_FAILURE() << "the schema steps ran while another connection held the write lock";
  } catch (const SqliteException& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("locked"))) << e.message().toStdString();
  }
  ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
  // The same AppDatabase object is used again without reopening, so this count succeeds only if
  // the schema steps are retried and not remembered as failed.
  EXPECT_EQ(await(db.select(db.floorTable).count()), 1);  // the first floor of a new file
  const auto version = await(db.customSelect(QStringLiteral("PRAGMA user_version")));
  EXPECT_EQ(std::get<qint64>(version.front().at(0)), 35);
  // No fixture does the teardown here, so queued work has to finish before db, the other
  // connection and the folder are destroyed, in that order.
  drain(db.connection());
}

using NestedTransactionTest = DbFixture;

TEST_F(NestedTransactionTest, InnerLevelsCommitOrUndoOnlyTheirOwnWork) {
  struct Case {
    const char* name;
    bool innerFails;
    bool outerFails;
    // Names expected in the table once the outer transaction has ended, in insert order.
    std::vector<QString> stored;
  };
  const Case cases[] = {
      {"inner failure caught by the outer", true, false, {"outer before", "outer after"}},
      {"both succeed", false, false, {"outer before", "inner", "outer after"}},
      {"outer failure after a good inner", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty table, otherwise the rows of the previous one would show up
    // in its list.
    await(db->deleteFrom(db->floorTable).go());
    const std::function<void(Session&)> body = [&](Session& s) {
      auto insert = db->into(db->floorTable);
      insert.insert(s, floor("outer before"));
      // Catching the inner error here lets the outer level go on: "inner" is undone, while "outer
      // before" stays and "outer after" follows.
      try {
        s.transaction([&] {
          insert.insert(s, floor("inner"));
          EXPECT_EQ(s.transactionDepth(), 2);
          if (c.innerFails) throw DatabaseException(QStringLiteral("inner failed"));
        });
      } catch (const DatabaseException&) {
      }
      insert.insert(s, floor("outer after"));
      // An error that leaves the body undoes the whole transaction, including an inner level that
      // had already succeeded, hence the empty list in the third case.
      if (c.outerFails) throw DatabaseException(QStringLiteral("outer failed"));
    };
    if (c.outerFails) {
      EXPECT_THROW(await(db->transaction<void>(body)), DatabaseException);
    } else {
      EXPECT_NO_THROW(await(db->transaction<void>(body)));
    }
    EXPECT_EQ(floorNames(*db), c.stored);
  }
}

using UpsertIdTest = DbFixture;

TEST_F(UpsertIdTest, AnswersTheRowItWroteOrRanInto) {
  auto& f = db->floorTable;
  const qint64 first = await(db->into(f).insert(floor("First")));
  const qint64 flagU = await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("u")})));
  const qint64 last = await(db->into(f).insert(floor("Last")));  // SQLite's last insert id from here on
  // The checks below tell the right row from SQLite's last insert id, which they can do only if
  // the two ids differ.
  ASSERT_NE(first, last);

  // This updates an existing row, and SQLite doesn't move its last insert id for that. Answering
  // that id would give last instead of first.
  EXPECT_EQ(await(db->into(f).insertOnConflictUpdate(FloorTableCompanion{.id = first, .name = QStringLiteral("Renamed")})), first);
  EXPECT_EQ(await(db->into(f).insertOrUpdate(FloorTableCompanion{.id = first, .name = QStringLiteral("X")},
                                             FloorTableCompanion{.sortOrder = 4})),
            first);
  // nothing to write on a conflict: DO NOTHING, and the answer is the row it met
  EXPECT_EQ(await(db->into(f).insertOrUpdate(FloorTableCompanion{.id = first, .name = QStringLiteral("X")}, FloorTableCompanion{})),
            first);
  // a skipped OR IGNORE insert: the row holding the unique name
  EXPECT_EQ(await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("u")}), tables::InsertMode::InsertOrIgnore)),
            flagU);
  // No id is given, so nothing conflicts: the row is inserted as it stands and the sortOrder of 4
  // meant for a conflict isn't used.
  const qint64 fresh = await(db->into(f).insertOrUpdate(floor("Fresh"), FloorTableCompanion{.sortOrder = 4}));
  EXPECT_GT(fresh, last);
  EXPECT_EQ(await(db->select(f).where(f.id.equals(fresh)).getSingle()).name, QStringLiteral("Fresh"));
  // The 4 was written by the first insertOrUpdate above, and the later call with nothing to write
  // left it alone.
  EXPECT_EQ(await(db->select(f).where(f.id.equals(first)).getSingle()).sortOrder, 4);
}
