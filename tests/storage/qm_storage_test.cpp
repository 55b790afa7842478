/*
 * Checks how QmStorage starts up: which files its session, data and mirror stores use, how a
 * legacy file is split between them, how the session and its mirror are reconciled, and what is
 * logged. The stores are static, so each test begins with a reset and emptied folders. A test that
 * needs earlier state builds it with previousRun(), which opens the stores, does the work and
 * forgets them while the store files stay on disk. The next init() then loads real files, and the
 * assertions look at the stores, the raw bytes and the log.
 */
#include "services/qm_storage.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include "data_protection.h"
#include "services/app_folders.h"
#include "services/app_log.h"
#include "store_test_util.h"

using namespace StoreTest;

namespace {
// The value is itself JSON text, so a JSON file has to escape its quotes, and its token is
// distinctive enough to be searched for in the raw bytes.
const QString kSession = R"({"id":7,"token":"tok-a1b2c3-secret"})";

class QmStorageTest : public ::testing::Test {
 protected:
  QString docs;
  QString support;

  // The reset drops only what is in memory. The files of an earlier test would still be loaded by
  // the next init(), so both folders are emptied too.
  void SetUp() override {
    QmStorage::resetForTesting();
    AppLogFile::resetForTesting();
    docs = AppFolders::documentsDir();
    support = AppFolders::applicationSupportDir();
    for (const QString& folder : {docs, support}) {
      QDir d(folder);
      // Without QDir::Hidden the listing would pass over dot files and leave them for the next
      // test.
      for (const QString& name : d.entryList(QDir::Files | QDir::Hidden)) d.remove(name);
    }
  }
  void TearDown() override { QmStorage::resetForTesting(); }

  // Blocks until the task has ended and rethrows its exception, which lets a test wrap init() in
  // EXPECT_THROW.
  void init() { await(QmStorage::init()); }
  // Seeds the stores through a first run, then forgets them as a restart does.
  void previousRun(const std::function<void()>& work) {
    init();
    work();
    restart();
  }
  // Removes the log as well, so logLines() afterwards shows only what the next start wrote. The
  // wait comes first because a line still being written could bring the file back after the
  // removal.
  void restart() {
    QmStorage::resetForTesting();
    AppLogFile::waitForIdle();
    QFile::remove(logPath());
  }
  QString logPath() const { return QDir(docs).filePath("app_logs.txt"); }
  QStringList logLines() {
    AppLogFile::waitForIdle();
    QStringList lines;
    // The marker "] [dd] " is seven characters long, so adding 7 to its position leaves just the
    // message. A missing log file gives an empty list.
    for (const QString& line : QString::fromUtf8(readFile(logPath()).value_or(QByteArray())).split('\n'))
      if (!line.isEmpty()) lines << line.mid(line.indexOf("] [dd] ") + 7);
    return lines;
  }
  // Meant for files that exist: a missing one would give "0B", while the log line says "missing"
  // for it.
  static QString size(const QString& path) { return QString::number(QFileInfo(path).size()) + "B"; }
  QString legacyPath() const { return QDir(docs).filePath(QmStorage::legacyFileName); }
};

TEST_F(QmStorageTest, FirstStartOpensEmptyStoresAndLogsNoneAnywhere) {
  init();
  ASSERT_TRUE(QmStorage::session() && QmStorage::data() && QmStorage::mirror());
  EXPECT_TRUE(QmStorage::initialised());
  EXPECT_TRUE(QmStorage::session()->entries().empty());
  EXPECT_EQ(QmStorage::session()->mainFile(), QDir(docs).filePath("qm_session.json"));
  EXPECT_EQ(QmStorage::data()->mainFile(), QDir(docs).filePath("qm_storage.json"));
  EXPECT_EQ(QmStorage::mirror()->mainFile(), QDir(support).filePath("qm_session_mirror.json"));
  EXPECT_TRUE(support.endsWith("/Quillmart/quillmart"));
  // Opening a store writes nothing; its file appears with the first set().
  EXPECT_FALSE(QFile::exists(QmStorage::session()->mainFile()));
  EXPECT_EQ(logLines(), QStringList{"session at launch: noneAnywhere; session file main=missing bak=missing "
                                    "tmp=missing; mirror main=missing bak=missing tmp=missing"});
  // storeFor() picks the store by key: the session identifier goes to the session store, an
  // ordinary key to the data store.
  EXPECT_EQ(&QmStorage::storeFor("identifier-v2"), QmStorage::session());
  EXPECT_EQ(&QmStorage::storeFor("SERVER_URL"), QmStorage::data());
}

TEST_F(QmStorageTest, SecondInitChangesNothing) {
  init();
  AtomicFileStore* session = QmStorage::session();
  QmStorage::data()->set("k", "v");
  // With the file gone, a second init() that reopened the store would lose "k". Finding it
  // afterwards shows that the open store was kept.
  QFile::remove(QmStorage::data()->mainFile());
  init();
  EXPECT_EQ(QmStorage::session(), session);
  EXPECT_EQ(QmStorage::data()->get("k"), QString("v"));
  EXPECT_EQ(logLines().size(), 1);
}

TEST_F(QmStorageTest, StoresBeforeInitFailInsteadOfCrashing) {
  EXPECT_EQ(QmStorage::data(), nullptr);
  EXPECT_THROW(QmStorage::storeFor("SERVER_URL"), StorageError);
  QmStorage::syncSessionMirror();  // nothing to do
}

// A key already in the data store wins over the legacy value, so SERVER_URL stays current, while
// the keys that are missing there are added. The identifier goes to the session store instead.
TEST_F(QmStorageTest, LegacyFileIsMigratedOnceAndSetAside) {
  previousRun([] { QmStorage::data()->set("SERVER_URL", "https://current.example"); });
  // The session is a string inside the legacy JSON, so each quote in it is escaped: {"id":7
  // becomes {\"id\":7.
  writeFile(legacyPath(), R"({"SERVER_URL":"https://old.example","identifier-v2":")" +
                              QByteArray(kSession.toUtf8()).replace("\"", "\\\"") +
                              R"(","selected_printer":"p1","cart":"[]"})");
  writeFile(legacyPath() + ".migrated", "an earlier set-aside copy");
  init();
  EXPECT_EQ(QmStorage::session()->get("identifier-v2"), kSession);
  EXPECT_EQ(QmStorage::mirror()->get("identifier-v2"), kSession);
  EXPECT_EQ(QmStorage::data()->entries(),
            entries({{"SERVER_URL", "https://current.example"}, {"selected_printer", "p1"}, {"cart", "[]"}}));
  EXPECT_FALSE(QFile::exists(legacyPath()));
  // The set-aside copy replaces the earlier one and keeps no credentials in clear.
  EXPECT_EQ(readFile(legacyPath() + ".migrated"),
            QByteArray(R"({"SERVER_URL":"https://old.example","selected_printer":"p1","cart":"[]"})"));
  // The mirror holds the session by now, yet the line calls its file missing: the file states are
  // taken after the migration has written the session file and before the mirror is seeded.
  EXPECT_EQ(logLines(), QStringList{QString("session at launch: mirrorSeeded; session file main=%1 bak=missing "
                                            "tmp=missing; mirror main=missing bak=missing tmp=missing")
                                        .arg(size(QmStorage::session()->mainFile()))});
}

TEST_F(QmStorageTest, LegacySessionDoesNotReplaceTheCurrentOne) {
  previousRun([] { QmStorage::session()->set("identifier-v2", "current"); });
  // The second key shows that the rest of the file is still migrated when its session is turned
  // down.
  writeFile(legacyPath(), R"({"identifier-v2":"legacy","a":"1"})");
  init();
  EXPECT_EQ(QmStorage::session()->get("identifier-v2"), QString("current"));
  EXPECT_EQ(QmStorage::data()->get("a"), QString("1"));
}

// Covers a blank file, text that is no JSON, and JSON that is no object. In each case no entry is
// taken over and the bytes are kept unchanged under the .migrated name.
TEST_F(QmStorageTest, UnreadableLegacyFileIsSetAsideUnread) {
  for (const QByteArray& content : {QByteArray("  \n"), QByteArray("not json"), QByteArray("[\"a\"]")}) {
    SCOPED_TRACE(content.toStdString());
    // A repeated init() changes nothing while the stores are open, so each round has to forget
    // them first.
    restart();
    QFile::remove(legacyPath() + ".migrated");
    writeFile(legacyPath(), content);
    init();
    EXPECT_TRUE(QmStorage::data()->entries().empty());
    EXPECT_FALSE(QFile::exists(legacyPath()));
    EXPECT_EQ(readFile(legacyPath() + ".migrated"), content);
  }
}

// The session is saved and mirrored twice so that the mirror has both a main file and a .bak,
// whose sizes the expected log line names.
TEST_F(QmStorageTest, LostSessionFilesAreRestoredFromTheMirror) {
  previousRun([] {
    QmStorage::session()->set("identifier-v2", "first");
    QmStorage::syncSessionMirror();
    QmStorage::session()->set("identifier-v2", kSession);
    QmStorage::syncSessionMirror();
  });
  // All three files have to go, since a .bak or .tmp left behind could supply the session without
  // the mirror.
  for (const char* suffix : {"", ".bak", ".tmp"}) QFile::remove(QDir(docs).filePath(QString("qm_session.json") + suffix));
  const QString mirrorMain = QDir(support).filePath("qm_session_mirror.json");
  // Built before init() because the line describes the files as the launch finds them; the session
  // file exists again once init() returns.
  const QString expected = QString("session at launch: restoredFromMirror; session file main=missing bak=missing "
                                   "tmp=missing; mirror main=%1 bak=%2 tmp=missing")
                               .arg(size(mirrorMain), size(mirrorMain + ".bak"));
  init();
  EXPECT_EQ(QmStorage::session()->get("identifier-v2"), kSession);
  EXPECT_TRUE(DataProtection::isProtected(*readFile(QmStorage::session()->mainFile())));
  EXPECT_EQ(logLines(), QStringList{expected});
}

// The session wins whenever it has a value, and the mirror is then brought level with it. The
// mirror's value is used only when the session has none.
TEST_F(QmStorageTest, ReconcileCases) {
  struct Case {
    const char* name;
    // An empty optional means that the key is not set at all, which is different from an empty
    // text.
    std::optional<QString> session, mirror;
    bool hasMirror;
    SessionReconcile result;
    std::optional<QString> sessionAfter, mirrorAfter;
  };
  const std::vector<Case> cases = {
      {"no mirror, no session", {}, {}, false, SessionReconcile::noneAnywhere, {}, {}},
      {"no mirror, a session", "s", {}, false, SessionReconcile::intact, "s", {}},
      {"none anywhere", {}, {}, true, SessionReconcile::noneAnywhere, {}, {}},
      {"mirror only", {}, "m", true, SessionReconcile::restoredFromMirror, "m", "m"},
      {"equal", "s", "s", true, SessionReconcile::intact, "s", "s"},
      {"session only", "s", {}, true, SessionReconcile::mirrorSeeded, "s", "s"},
      {"different", "s", "m", true, SessionReconcile::mirrorUpdated, "s", "s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the values of one case out of the next.
    QTemporaryDir folder;
    auto session = AtomicFileStore::open(folder.path(), "session", true);
    auto mirror = AtomicFileStore::open(folder.path(), "mirror", true);
    if (c.session) session->set("identifier-v2", *c.session);
    if (c.mirror) mirror->set("identifier-v2", *c.mirror);
    // A null mirror is a permitted argument: the result then depends on the session alone, and
    // nothing is seeded.
    EXPECT_EQ(QmStorage::reconcileSession(*session, c.hasMirror ? mirror.get() : nullptr), c.result);
    EXPECT_EQ(session->get("identifier-v2"), c.sessionAfter);
    if (c.hasMirror) {
      EXPECT_EQ(mirror->get("identifier-v2"), c.mirrorAfter);
    }
  }
  EXPECT_EQ(sessionReconcileName(SessionReconcile::mirrorUpdated), "mirrorUpdated");
}

TEST_F(QmStorageTest, DifferingMirrorIsUpdatedAtLaunchAndIntactLogsNothing) {
  // Setting the two stores directly, without syncSessionMirror(), is what leaves them with
  // different values.
  previousRun([] {
    QmStorage::session()->set("identifier-v2", "new");
    QmStorage::mirror()->set("identifier-v2", "old");
  });
  init();
  EXPECT_EQ(QmStorage::mirror()->get("identifier-v2"), QString("new"));
  ASSERT_EQ(logLines().size(), 1);
  EXPECT_TRUE(logLines()[0].startsWith("session at launch: mirrorUpdated; session file main="));
  // This also deletes the first launch's log line, so the empty log below speaks for the second
  // launch alone.
  restart();
  init();
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(QmStorageTest, MirrorThatCannotBeOpenedIsLoggedAndSkipped) {
  previousRun([] { QmStorage::session()->set("identifier-v2", "s"); });
  ASSERT_TRUE(QDir(support).removeRecursively());
  // A plain file at the folder's path keeps the folder from being created.
  writeFile(support, "a file where the folder should be");
  init();
  // Removed before the first assertion, so that a failing ASSERT cannot leave the file in the way
  // of later tests.
  QFile::remove(support);
  EXPECT_EQ(QmStorage::mirror(), nullptr);
  EXPECT_EQ(QmStorage::session()->get("identifier-v2"), QString("s"));
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), 1);  // intact: a session and no mirror
  EXPECT_TRUE(lines[0].startsWith("session mirror unavailable: cannot create the application-support folder"))
      << lines[0].toStdString();
  // Without a mirror this call has to return quietly, as it does before init().
  QmStorage::syncSessionMirror();
}

// A failed init() must leave the storage uninitialised, so that a later call tries again in full
// and succeeds once the obstacle is gone.
TEST_F(QmStorageTest, InitFailsWithoutADocumentsFolder) {
  ASSERT_TRUE(QDir(docs).removeRecursively());
  writeFile(docs, "not a folder");
  EXPECT_THROW(init(), AppFolders::FolderError);
  QFile::remove(docs);
  EXPECT_FALSE(QmStorage::initialised());
  init();
  EXPECT_TRUE(QmStorage::initialised());
}

TEST_F(QmStorageTest, DataStoreIsPlainAndSessionStoreHidesTheToken) {
  init();
  QmStorage::session()->set("identifier-v2", kSession);
  QmStorage::syncSessionMirror();
  QmStorage::data()->set("SERVER_URL", "https://x.example");
  EXPECT_EQ(readFile(QmStorage::data()->mainFile()), QByteArray(R"({"SERVER_URL":"https://x.example"})"));
  // The mirror holds the same token as the session, so its file is checked as well.
  for (AtomicFileStore* store : {QmStorage::session(), QmStorage::mirror()})
    EXPECT_FALSE(readFile(store->mainFile())->contains("tok-a1b2c3-secret"));
}
}  // namespace
