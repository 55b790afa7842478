#include "services/atomic_file_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>

#include "crash_content.h"
#include "data_protection.h"
#include "store_test_util.h"

using namespace StoreTest;

namespace {
class AtomicFileStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString main() const { return dir.filePath("s.json"); }
  QString bak() const { return dir.filePath("s.json.bak"); }
  QString tmp() const { return dir.filePath("s.json.tmp"); }
  std::unique_ptr<AtomicFileStore> open(bool isProtected = false) {
    return AtomicFileStore::open(dir.path(), "s", isProtected);
  }
};

TEST_F(AtomicFileStoreTest, WritesCompactJsonInInsertionOrderAndReadsItBack) {
  auto store = open();
  store->set("zeta", "1");
  store->set("alpha", "2");
  store->set("zeta", "3");  // keeps its place
  store->setAll(entries({{"mid", "é \"q\""}, {"alpha", "4"}}));
  EXPECT_EQ(readFile(main()), QByteArray(R"({"zeta":"3","alpha":"4","mid":"é \"q\""})"));
  auto again = open();
  EXPECT_EQ(again->entries(), entries({{"zeta", "3"}, {"alpha", "4"}, {"mid", "é \"q\""}}));
  store->remove("zeta");
  store->set("zeta", "5");  // a removed key comes back at the end
  EXPECT_EQ(open()->entries(), entries({{"alpha", "4"}, {"mid", "é \"q\""}, {"zeta", "5"}}));
}

TEST_F(AtomicFileStoreTest, SavesKeepThePreviousCopyAsBackup) {
  auto store = open();
  store->set("k", "1");
  EXPECT_FALSE(QFile::exists(bak()));
  store->set("k", "2");
  EXPECT_EQ(readFile(bak()), QByteArray(R"({"k":"1"})"));
  EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"2"})"));
  EXPECT_FALSE(QFile::exists(tmp()));
}

TEST_F(AtomicFileStoreTest, WritesOnlyWhenTheDesignSaysSo) {
  struct Case {
    const char* name;
    std::function<void(AtomicFileStore&)> op;
    bool writes;
  };
  const std::vector<Case> cases = {
      {"remove of an absent key", [](AtomicFileStore& s) { s.remove("nope"); }, false},
      {"setAll of nothing", [](AtomicFileStore& s) { s.setAll({}); }, false},
      {"set of an unchanged value", [](AtomicFileStore& s) { s.set("k", "v"); }, true},
      {"clear of an empty store", [](AtomicFileStore& s) { s.clear(); }, true},
      {"remove of a present key", [](AtomicFileStore& s) { s.remove("k"); }, true},
      {"clear keeping every key", [](AtomicFileStore& s) { s.clear({"k"}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    {
      auto seed = AtomicFileStore::open(folder.path(), "s");
      if (QString(c.name) != "clear of an empty store") seed->set("k", "v");
    }
    QFile::remove(folder.filePath("s.json.bak"));
    auto store = AtomicFileStore::open(folder.path(), "s");
    QFile::remove(folder.filePath("s.json"));  // any save brings it back
    c.op(*store);
    EXPECT_EQ(QFile::exists(folder.filePath("s.json")), c.writes);
  }
}

TEST_F(AtomicFileStoreTest, WhiteSpaceMainWithGoodBackupRestoresAndSaves) {
  writeFile(main(), " \n\t ");
  writeFile(bak(), R"({"a":"1","b":"2"})");
  auto store = open();
  EXPECT_EQ(store->entries(), entries({{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(readFile(main()), QByteArray(R"({"a":"1","b":"2"})"));
  EXPECT_EQ(readFile(bak()), QByteArray(" \n\t "));
  EXPECT_FALSE(QFile::exists(tmp()));
}

TEST_F(AtomicFileStoreTest, MissingMainWithGoodTemporaryPromotesIt) {
  writeFile(tmp(), R"({"new":"yes"})");
  writeFile(bak(), R"({"old":"yes"})");
  auto store = open();
  EXPECT_EQ(store->entries(), entries({{"new", "yes"}}));
  EXPECT_EQ(readFile(main()), QByteArray(R"({"new":"yes"})"));
  EXPECT_FALSE(QFile::exists(tmp()));
  EXPECT_EQ(readFile(bak()), QByteArray(R"({"old":"yes"})"));
}

// Rewriting the recovered content would first truncate the only good copy; a crash then would bring
// back the older backup. The temporary file is moved into place as it is instead.
TEST_F(AtomicFileStoreTest, RecoveredTemporaryFileIsMovedIntoPlaceNotRewritten) {
  open(true)->set("k", "old");
  open(true)->set("k", "new");
  ASSERT_TRUE(QFile::rename(main(), tmp()));  // a crash between the two renames of a save
  const QByteArray recovered = *readFile(tmp());
  const QByteArray older = *readFile(bak());
  EXPECT_EQ(open(true)->get("k"), QString("new"));
  EXPECT_EQ(readFile(main()), recovered);
  EXPECT_EQ(readFile(bak()), older);
}

TEST_F(AtomicFileStoreTest, UnreadableFilesGiveAnEmptyStoreAndWriteNothing) {
  struct Case {
    const char* name;
    std::optional<QByteArray> main, tmp, bak;
  };
  const std::vector<Case> cases = {
      {"all missing", {}, {}, {}},
      {"empty, white space, missing", QByteArray(), QByteArray("  \r\n"), {}},
      {"array, number, string", QByteArray("[1,2]"), QByteArray("5"), QByteArray("\"x\"")},
      {"cut-off JSON and bad UTF-8", QByteArray(R"({"a":"1)"), QByteArray("{\"a\":\"\xff\xfe\"}"),
       QByteArray("{\"a\":")},
      {"protected garbage", QByteArray("QMDP1garbage-that-is-not-ciphertext"), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const QString base = folder.filePath("s.json");
    if (c.main) writeFile(base, *c.main);
    if (c.tmp) writeFile(base + ".tmp", *c.tmp);
    if (c.bak) writeFile(base + ".bak", *c.bak);
    for (bool isProtected : {false, true}) {
      auto store = AtomicFileStore::open(folder.path(), "s", isProtected);
      EXPECT_TRUE(store->entries().empty());
      EXPECT_EQ(readFile(base), c.main);
      EXPECT_EQ(readFile(base + ".tmp"), c.tmp);
      EXPECT_EQ(readFile(base + ".bak"), c.bak);
    }
  }
}

TEST_F(AtomicFileStoreTest, ArrayMainFallsBackToBackup) {
  writeFile(main(), R"([{"k":"v"}])");
  writeFile(bak(), R"({"k":"from backup"})");
  EXPECT_EQ(open()->get("k"), QString("from backup"));
}

TEST_F(AtomicFileStoreTest, ValuesThatAreNotTextsKeepTheirJsonText) {
  writeFile(main(), R"({"n":5,"f":1.5,"b":true,"o":{"x":1},"s":"t"})");
  EXPECT_EQ(open()->entries(),
            entries({{"n", "5"}, {"f", "1.5"}, {"b", "true"}, {"o", R"({"x":1})"}, {"s", "t"}}));
}

TEST_F(AtomicFileStoreTest, FailedSaveReachesTheCallerAndLeavesTheStoreAsOnDisk) {
  const std::pair<const char*, std::function<void(AtomicFileStore&)>> changes[] = {
      {"set", [](AtomicFileStore& s) { s.set("k", "2"); }},
      {"set of a new key", [](AtomicFileStore& s) { s.set("n", "2"); }},
      {"setAll", [](AtomicFileStore& s) { s.setAll(entries({{"k", "2"}, {"n", "3"}})); }},
      {"remove", [](AtomicFileStore& s) { s.remove("k"); }},
      {"clear", [](AtomicFileStore& s) { s.clear(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    QDir(tmp()).removeRecursively();
    auto store = open();
    store->clear();
    store->set("k", "1");
    ASSERT_TRUE(QDir().mkpath(tmp()));  // a folder where the temporary file must go
    EXPECT_THROW(change(*store), StorageError);
    // what a restart would read
    EXPECT_EQ(store->entries(), entries({{"k", "1"}}));
    EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"1"})"));
    QDir(tmp()).removeRecursively();
    store->set("m", "4");  // the next good save writes from the content on disk
    EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"1","m":"4"})"));
  }
}

// The cart's path: the value is answered at once and reaches the disk in the background, in order
// with every other change, and is never dropped by the store's end or by a failed write.
TEST_F(AtomicFileStoreTest, ValuesSetSoonReachTheDisk) {
  {
    auto store = open();
    store->set("k", "1");
    for (int i = 0; i < 200; ++i) store->setSoon("cart", QString::number(i));
    EXPECT_EQ(store->get("cart"), "199");
    store->flush();
    EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"1","cart":"199"})"));
    store->setSoon("cart", "a");
    store->set("k", "2");  // a save of the caller's own carries what is still queued
    EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"2","cart":"a"})"));
    store->setSoon("cart", "b");
  }  // the store's end writes what is queued
  EXPECT_EQ(open()->entries(), entries({{"k", "2"}, {"cart", "b"}}));
}

TEST_F(AtomicFileStoreTest, FailedBackgroundWriteIsTriedAgain) {
  auto store = open();
  store->set("k", "1");
  ASSERT_TRUE(QDir().mkpath(tmp()));  // every write fails while this folder is in the way
  store->setSoon("cart", "x");
  EXPECT_THROW(store->flush(), StorageError);
  EXPECT_THROW(store->set("k", "2"), StorageError);
  EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"1"})"));
  QDir(tmp()).removeRecursively();
  store->flush();  // the value set soon was kept for the next write
  EXPECT_EQ(readFile(main()), QByteArray(R"({"k":"1","cart":"x"})"));
}

TEST_F(AtomicFileStoreTest, FilesAreReadableByTheirOwnerOnly) {
  const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
  for (const bool isProtected : {false, true}) {
    SCOPED_TRACE(isProtected ? "protected" : "plain");
    for (const QString& f : {main(), bak(), tmp()}) QFile::remove(f);
    // a file an earlier version left readable by others
    writeFile(main(), R"({"k":"0"})");
    QFile::setPermissions(main(), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    auto store = open(isProtected);
    store->set("k", "1");
    EXPECT_EQ(QFile::permissions(main()), ownerOnly);
    store->set("k", "2");
    EXPECT_EQ(QFile::permissions(main()), ownerOnly);
    EXPECT_EQ(QFile::permissions(bak()), ownerOnly);
  }
}

TEST_F(AtomicFileStoreTest, DescribesItsFiles) {
  auto store = open();
  EXPECT_EQ(store->describeFiles(), "main=missing bak=missing tmp=missing");
  store->set("k", "1");
  store->set("k", "22");
  EXPECT_EQ(store->describeFiles(), "main=10B bak=9B tmp=missing");
}

// ---- protection at rest

TEST_F(AtomicFileStoreTest, ProtectedStoreHoldsNoReadableValueAndReadsItBack) {
  const QString token = "tok-5f2b9c1e-secret";
  auto store = open(true);
  store->set("identifier-v2", QString(R"({"token":"%1"})").arg(token));
  store->set("identifier-v2", QString(R"({"token":"%1","v":2})").arg(token));
  for (const QString& path : {main(), bak()}) {
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(DataProtection::isProtected(*bytes));
    EXPECT_FALSE(bytes->contains(token.toUtf8()));
    EXPECT_FALSE(bytes->contains("identifier"));
  }
  EXPECT_EQ(open(true)->get("identifier-v2"), QString(R"({"token":"%1","v":2})").arg(token));
  EXPECT_TRUE(open(false)->entries().empty());  // a plain reader sees no JSON
}

TEST_F(AtomicFileStoreTest, PlainFileOfAnEarlierVersionIsProtectedAfterTheNextSave) {
  writeFile(main(), R"({"identifier-v2":"{\"token\":\"old-secret\"}"})");
  auto store = open(true);
  EXPECT_EQ(store->get("identifier-v2"), QString(R"({"token":"old-secret"})"));
  EXPECT_FALSE(DataProtection::isProtected(*readFile(main())));
  store->set("other", "x");
  EXPECT_TRUE(DataProtection::isProtected(*readFile(main())));
  // No copy of the token stays in clear, not even as the backup.
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
    EXPECT_FALSE(readFile(dir.filePath(name))->contains("old-secret")) << name.toStdString();
  EXPECT_EQ(open(true)->get("identifier-v2"), QString(R"({"token":"old-secret"})"));
}

TEST_F(AtomicFileStoreTest, FileProtectedUnderAnotherUsersKeyReadsAsNothing) {
  QTemporaryDir other;
  DataProtection::setKeyFilePath(other.filePath("other_user_key"));
  open(true)->set("identifier-v2", "theirs");
  DataProtection::setKeyFilePath({});
  EXPECT_TRUE(open(true)->entries().empty());
  EXPECT_TRUE(QFile::exists(main()));  // left as it is until the first change
}

// ---- crash safety

// A child saves numbered content in a loop and is killed with SIGKILL at a random moment: before it
// opened the store, during a recovery, or at any point of a save. Each time, a copy of its folder must
// open with the last number it reported or the one after it, never empty, older or mixed.
TEST(AtomicFileStoreCrash, KilledWriterAlwaysLeavesThePreviousOrTheNewCopy) {
  for (bool isProtected : {false, true}) {
    SCOPED_TRACE(isProtected ? "protected" : "plain");
    QTemporaryDir folder;
    AtomicFileStore::open(folder.path(), "crash", isProtected)->setAll(CrashContent::entriesFor(1));
    long known = 1;
    auto* rng = QRandomGenerator::global();
    const int rounds = 60;
    int opened = 0;
    for (int round = 0; round < rounds; ++round) {
      QProcess child;
      child.setProgram(QStringLiteral(QM_CRASH_CHILD));
      child.setArguments({folder.path(), isProtected ? "protected" : "plain"});
      child.start();
      ASSERT_TRUE(child.waitForStarted(10000));
      const int waitFor = int(rng->bounded(5));  // reports to wait for; 0 kills at once
      long reported = known;
      int seen = 0;
      QByteArray pending;
      while (seen < waitFor && child.state() == QProcess::Running) {
        if (!child.waitForReadyRead(10000)) break;
        pending += child.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
          const QByteArray line = pending.left(nl);
          pending.remove(0, nl + 1);
          if (line.startsWith("open ")) {
            ++opened;
            ASSERT_EQ(line.mid(5).toLong(), known) << "the child opened other content";
          } else {
            reported = line.toLong();
            ++seen;
          }
        }
      }
      child.kill();
      child.waitForFinished(10000);
      pending += child.readAllStandardOutput();
      for (const QByteArray& line : pending.split('\n'))
        if (!line.isEmpty() && !line.startsWith("open ")) reported = std::max(reported, line.toLong());

      // Open a copy, so the child of the next round meets the files exactly as the kill left them.
      QTemporaryDir check;
      for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
        QFile::copy(folder.filePath(name), check.filePath(name));
      const long found = CrashContent::numberOf(*AtomicFileStore::open(check.path(), "crash", isProtected));
      ASSERT_TRUE(found == reported || found == reported + 1)
          << "round " << round << ": found " << found << " after " << reported << " was reported";
      known = found;
    }
    // The child really ran: it opened the store and saved, round after round.
    EXPECT_GT(opened, rounds / 2);
    EXPECT_GT(known, rounds);
  }
}
}  // namespace
