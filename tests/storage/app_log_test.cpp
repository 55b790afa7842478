/*
 * Checks the append log by calling dd() and comparing the exact bytes of app_logs.txt in a
 * temporary folder. The fixture replaces two process-wide hooks, the clock and the folder lookup,
 * and resets the log's own state around each test. Appends finish through a future, so a test that
 * logs waits on one before it reads the file. Later tests plant large files or obstacles by hand
 * to reach trimming and failed writes.
 */
#include "services/app_log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "core/clock.h"
#include "store_test_util.h"

using namespace StoreTest;

namespace {
class AppLogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FakeClock clock;
  int lookups = 0;
  // Copied when the fixture is built, before SetUp installs its own lambda, so TearDown can put
  // the original back.
  std::function<QString()> documents = AppLogFile::directory;

  void SetUp() override {
    Clock::setInstance(&clock);
    AppLogFile::resetForTesting();
    AppLogFile::directory = [this] {
      ++lookups;
      return dir.path();
    };
  }
  void TearDown() override {
    // The lookup lambda captures this, so no append may still be running when the fixture goes
    // away.
    AppLogFile::waitForIdle();
    AppLogFile::directory = documents;
    AppLogFile::resetForTesting();
    Clock::setInstance(nullptr);
  }
  QString path() const { return dir.filePath("app_logs.txt"); }
  QByteArray content() const { return readFile(path()).value_or(QByteArray()); }
  void log(const QString& message) { dd(message).waitForFinished(); }
};

// Lines of `width` bytes (line feed included), each starting with its number.
QByteArray numberedLines(qint64 total, int width) {
  // Whole lines only, so the result may pass total: 5242880 at width 100 gives 52429 lines,
  // 5242900 bytes.
  QByteArray out;
  out.reserve(total);
  for (int i = 0; out.size() < total; ++i) {
    QByteArray line = QByteArray::number(i).leftJustified(width - 1, '.');
    out += line + '\n';
  }
  return out;
}

TEST_F(AppLogTest, LinesCarryTimeAndLabel) {
  log("x");
  dd("wrong password", "login error").waitForFinished();
  log("first\nsecond");
  EXPECT_EQ(content(), QByteArray("[2025-03-07 14:05:09] [dd] x\n"
                                  "[2025-03-07 14:05:09] [login error] wrong password\n"
                                  "[2025-03-07 14:05:09] [dd] first\nsecond\n"));
  EXPECT_EQ(lookups, 1);  // the file is kept for the run
}

TEST_F(AppLogTest, TwoCallsKeepCallOrderEachWithItsOwnTime) {
  auto first = dd("é first");
  clock.advanceSeconds(61);
  auto second = dd("second");
  // Waiting on the second future is enough, since appends run in call order. The first line must
  // show 14:05:09 even if written after the clock moved, so the time is taken at the call.
  second.waitForFinished();
  EXPECT_TRUE(first.isFinished());
  EXPECT_EQ(QString::fromUtf8(content()),
            "[2025-03-07 14:05:09] [dd] é first\n[2025-03-07 14:06:10] [dd] second\n");
}

TEST_F(AppLogTest, FirstAppendCutsALongLogToItsLastThreeMebibytesFromALineStart) {
  const QByteArray old = numberedLines(5 * 1024 * 1024, 100);
  writeFile(path(), old);
  log("new");
  const qsizetype cut = old.size() - AppLogFile::keepBytes;
  // With keepBytes at 3145728, cut is 5242900 - 3145728 = 2097172, inside a line; the next line
  // feed is at 2097199, so start is 2097200. A failed search would give 0, which the assertion
  // below rejects.
  const qsizetype start = old.indexOf('\n', cut) + 1;
  ASSERT_GT(start, cut);
  EXPECT_EQ(content(), old.mid(start) + "[2025-03-07 14:05:09] [dd] new\n");
  EXPECT_LE(content().size(), AppLogFile::keepBytes + 40);
}

TEST_F(AppLogTest, CutPositionCases) {
  struct Case {
    const char* name;
    QByteArray file;
    qsizetype keptFrom;  // -1: the file stays as it is
  };
  const qint64 max = AppLogFile::maxBytes;
  const qint64 keep = AppLogFile::keepBytes;
  QByteArray noLineFeed = QByteArray(max + 10, 'a');
  noLineFeed[100] = '\n';  // a line feed before the cut position does not count
  QByteArray lastByteOnly = QByteArray(max + 10, 'b');
  // Starting after this line feed would keep nothing, so the raw cut position is used, as when no
  // line feed follows it.
  lastByteOnly[lastByteOnly.size() - 1] = '\n';
  const std::vector<Case> cases = {
      {"no line feed after the cut", noLineFeed, noLineFeed.size() - keep},
      {"only line feed is the last byte", lastByteOnly, lastByteOnly.size() - keep},
      {"exactly the limit", QByteArray(max, 'c'), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppLogFile::waitForIdle();
    writeFile(path(), c.file);
    AppLogFile::_trimIfLarge(path());
    EXPECT_EQ(content().size(), c.keptFrom < 0 ? c.file.size() : c.file.size() - c.keptFrom);
    EXPECT_EQ(content(), c.keptFrom < 0 ? c.file : c.file.mid(c.keptFrom));
  }
}

TEST_F(AppLogTest, OnlyTheTwoHundredthAppendAfterACheckChecksAgain) {
  log("first");  // checks: the file is small
  const QByteArray big = numberedLines(AppLogFile::maxBytes + 1000, 50);
  writeFile(path(), big);
  // These futures are dropped; waiting on the 199th covers them because appends keep their order.
  // The first append did the check, so 198 + 1 appends pass unchecked before the next one.
  for (int i = 1; i <= 198; ++i) dd("line");
  log("199th after the check");
  EXPECT_GT(content().size(), AppLogFile::maxBytes);  // never checked
  log("200th");
  EXPECT_LT(content().size(), AppLogFile::keepBytes + 200);
  EXPECT_TRUE(content().endsWith("[dd] 200th\n"));
}

TEST_F(AppLogTest, NoDocumentsFolderLosesTheLineWithoutFailing) {
  AppLogFile::directory = [this]() -> QString {
    ++lookups;
    throw std::runtime_error("no documents folder");
  };
  auto future = dd("lost");
  future.waitForFinished();
  EXPECT_TRUE(future.isFinished());
  EXPECT_FALSE(QFile::exists(path()));
  // The lookup is tried again at the next append.
  AppLogFile::directory = [this] {
    ++lookups;
    return dir.path();
  };
  log("kept");
  EXPECT_EQ(content(), QByteArray("[2025-03-07 14:05:09] [dd] kept\n"));
  // One failed lookup plus one good one: a failure is not remembered, unlike a found folder.
  EXPECT_EQ(lookups, 2);
}

TEST_F(AppLogTest, UnwritableLogDropsTheLineAndLaterLinesStillComeThrough) {
  ASSERT_TRUE(QDir().mkpath(path()));  // a folder where the file should be
  log("lost");
  QDir().rmdir(path());
  log("kept");
  EXPECT_EQ(content(), QByteArray("[2025-03-07 14:05:09] [dd] kept\n"));
}
}  // namespace
