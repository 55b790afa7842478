/*
 * Runs the same test binary again as a child process for each launch case and checks there that
 * building the root brings the database file to the current version and tables. The parent names
 * the case in an environment variable; the child test skips itself when that is empty, so a plain
 * run builds no root in the shared process. The child prepares the file and the platform messenger
 * first, builds the root, then polls the file over a second connection. The parent judges the
 * result by exit code and output.
 */
#include <QCborArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "core/method_channel.h"
#include "features/sync/bloc/sync_cubit.h"
#include "main/my_app.h"
#include "migrations/migration_support.h"
#include "qm_method_codec.h"
#include "services/connectivity.h"
#include "tables/app_database.h"

namespace {

const char* const kLaunchCase = "QM_SYNC_LAUNCH_CASE";

// The tables and version of the file at `path`, read over a connection of its own.
struct FileSchema {
  QSet<QString> tables;
  qint64 version = -1;
};

FileSchema schemaOf(const QString& path) {
  FileSchema out;
  tables::DatabaseConnection connection([path](QString*) { return path; });
  const tables::ResultSet names = await(connection.run<tables::ResultSet>(
      [](tables::Session& s) { return s.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")); }));
  for (const auto& row : names) {
    QString name;
    tables::fromSql(row.at(0), name);
    out.tables.insert(name);
  }
  out.version = migration_test::storedVersion(path);
  return out;
}

// Takes the names from a scratch database's own table list, so a new table is expected here
// without a second list. The database is declared after the folder and so closes before the folder
// is removed.
QSet<QString> declaredTables() {
  QTemporaryDir scratch;
  AppDatabase names(AppDatabase::openConnection(scratch.filePath(QStringLiteral("names.sqlite"))));
  QSet<QString> out;
  for (const tables::TableInfoBase* t : names.allTables()) out.insert(t->actualTableName());
  return out;
}

// Runs in a process of its own (the database owner exists once per process): building the root
// opens the database file and brings it to the current schema, before anyone signs in.
TEST(SyncLaunchChild, TheRootOpensTheDatabaseAtLaunch) {
  const QByteArray kind = qgetenv(kLaunchCase);
  if (kind.isEmpty()) GTEST_SKIP() << "run by SyncLaunchTest in a process of its own";
  const QString path = AppDatabase::applicationSupportFolder() + QLatin1Char('/') + QLatin1String(AppDatabase::kFileName);
  // A file left from before could meet the wait below without the root having done anything.
  ASSERT_FALSE(QFileInfo::exists(path));
  if (kind == "older") {
    migration_test::buildFile(path, 17);
    ASSERT_EQ(migration_test::storedVersion(path), 17);
  }
  // Has to be in place before the root is built and outlive it: the app's block ends first, then
  // the instance is cleared, then the messenger goes.
  InProcessMessenger messenger;
  BinaryMessenger::setInstance(&messenger);
  messenger.setPlatformHandler(Connectivity::methodChannel, [](const QByteArray&, BinaryMessenger::Reply reply) {
    reply(qm::codec::encodeSuccess(QCborArray{QStringLiteral("wifi")}));
  });
  const QSet<QString> expected = declaredTables();
  ASSERT_EQ(expected.size(), 20);
  {
    MyApp app;
    const bool ready = QTest::qWaitFor(
        [&] {
          // Checked first so that the reading connection is not opened on a path the root has yet
          // to create.
          if (!QFileInfo::exists(path)) return false;
          const FileSchema schema = schemaOf(path);
          // A subset test, since sqlite_master can also list SQLite's own tables, such as
          // sqlite_sequence.
          return schema.version == AppDatabase::kSchemaVersion && schema.tables.contains(expected);
        },
        30000);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(app.scope().exists<SyncCubit>());
  }
  BinaryMessenger::setInstance(nullptr);
}

class SyncLaunchTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SyncLaunchTest, TheDatabaseIsReadyAtLaunch) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kLaunchCase), QString::fromLatin1(GetParam()));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter keeps the child from running this parent test again. The repeat count is given
  // outright because an inherited GTEST_REPEAT would otherwise launch twice in one process.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SyncLaunchChild.*"), QStringLiteral("--gtest_repeat=1")});
  ASSERT_TRUE(child.waitForStarted(30000));
  // Longer than the child's own 30-second wait, so a slow launch is reported by the child's failed
  // check.
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A skipped test also exits with 0, but then the summary counts 0 passed tests.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, SyncLaunchTest, ::testing::Values("fresh", "older"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
