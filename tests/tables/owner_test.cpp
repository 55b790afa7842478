/*
 * Checks who holds the app's database, when it opens and what its statements answer when it can't.
 * The helper test works on the real file in the application support folder, the loader tests on
 * temporary folders. The list of SQLite library candidates is shared by the whole process, so the
 * test that changes it puts the default back at its end. A small test of the bloc closes the file.
 */
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "services/db_helper.h"
#include "tables/db_bloc.h"

using tables::SqliteException;
using tables::SqliteLibrary;

// The count of 1 relies on the file in the support folder holding just its first floor.
TEST(DbHelperTest, OneOwnerWhoseFirstStatementWaitsForTheOpen) {
  DbHelper& first = DbHelper::instance();
  // issued in the same turn as the first use: runs after the open and the schema steps
  auto task = first.database().select(first.database().floorTable).count();
  DbHelper& second = DbHelper::instance();
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(&first.database(), &second.database());
  EXPECT_EQ(await(std::move(task)), 1);  // the first floor of a new file
  const QString file = AppDatabase::applicationSupportFolder() + QStringLiteral("/quillmart_database.sqlite");
  EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral("/Quillmart/quillmart/quillmart_database.sqlite")));
  const auto version = await(first.database().customSelect(QStringLiteral("PRAGMA user_version")));
  EXPECT_EQ(std::get<qint64>(version.front().at(0)), 35);
}

TEST(SqliteLoaderTest, NoUsableLibraryFailsEveryStatement) {
  QTemporaryDir dir;
  // One candidate exists but can't be loaded and the other doesn't exist, so both ways of failing
  // are met before the loader gives up.
  QFile junk(dir.filePath(QStringLiteral("libsqlite3.so")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a library");
  junk.close();
  SqliteLibrary::setCandidatesForTesting({junk.fileName(), dir.filePath(QStringLiteral("missing.so"))});
  {
    AppDatabase db(AppDatabase::openConnection(dir.filePath(QStringLiteral("x.sqlite"))));
    // The second pass shows that a later statement gets the same full error as the first one.
    for (int i = 0; i < 2; ++i) {
      try {
        await(db.select(db.floorTable).get());
        ADD_FAILURE() << "statement ran without a library";
      } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to load the SQLite library"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("missing.so")));
      }
    }
    EXPECT_THROW(await(db.customStatement(QStringLiteral("SELECT 1"))), SqliteException);
    // an update with nothing to write still answers 0 rows without touching the library
    EXPECT_EQ(await(db.update(db.floorTable).write(FloorTableCompanion{})), 0);
    // Without the library nothing could open the database, so no file may appear.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("x.sqlite"))));
  }
  // the system library beside a missing first choice
  SqliteLibrary::setCandidatesForTesting({dir.filePath(QStringLiteral("missing.so")), QStringLiteral("libsqlite3.so.0")});
  // The first candidate is missing, so the loader has to go on to the second, which must be
  // installed on the system.
  AppDatabase db(AppDatabase::openConnection(dir.filePath(QStringLiteral("y.sqlite"))));
  EXPECT_EQ(await(db.select(db.floorTable).count()), 1);
  drain(db.connection());
  // Put back only after the drain, when no queued statement of this database is left.
  SqliteLibrary::setCandidatesForTesting(SqliteLibrary::defaultCandidates());
}

TEST(SqliteLoaderTest, UnopenableFileFailsTheOpenOnce) {
  QTemporaryDir dir;
  // SQLite creates a missing file but not missing folders, so the open itself fails, and both
  // statements have to report it.
  AppDatabase db(AppDatabase::openConnection(dir.filePath(QStringLiteral("no/such/folder/x.sqlite"))));
  EXPECT_THROW(await(db.select(db.floorTable).count()), SqliteException);
  EXPECT_THROW(await(db.select(db.floorTable).count()), SqliteException);
}

TEST(DbBlocTest, IgnoresEventsAndKeepsItsInitialState) {
  DbBloc bloc;
  QSignalSpy spy(&bloc, &StateHolder::stateChanged);
  bloc.add(DbEvent{});
  bloc.add(DbEvent{});
  // Gives handlers queued by the two events a chance to run before the state and the signal count
  // are checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::holds_alternative<DbInitial>(bloc.state()));
  EXPECT_EQ(spy.count(), 0);
}
