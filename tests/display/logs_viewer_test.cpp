/*
 * Runs the log viewer widget against a real file in a temporary folder and checks paging, the
 * error and empty states, reading the file again, row colours, clearing and the details dialog.
 * The fixture points AppLogFile::directory at that folder and installs a fake clock, so a page of
 * lines appears only when a test advances the clock by kPageDelayMs. Most tests write the file,
 * build and show the widget, advance the clock, then read the list and the count bar by object
 * name. The colour test needs no fixture because it only calls a static function.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/clock.h"
#include "core/snack_bar.h"
#include "features/system/screen/logs_viewer.h"
#include "services/app_log.h"

namespace {
// A log folder of its own and the fake clock for the page pauses.
class LogsViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Lines other tests queued must not land in this test's file.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    // Kept so that TearDown can put it back: the lambda set next captures this and must not
    // outlive the fixture.
    previous = AppLogFile::directory;
    AppLogFile::directory = [this] { return dir.path(); };
    Clock::setInstance(&clock);
  }
  void TearDown() override {
    Clock::setInstance(nullptr);
    // Waits while the directory still points at the temporary folder, so lines queued during the
    // test are not written to the restored one.
    AppLogFile::waitForIdle();
    AppLogFile::directory = previous;
    AppLogFile::resetForTesting();
  }
  // Replaces the whole content; the file is flushed and closed when f goes out of scope, before
  // the widget reads it.
  void writeLog(const QByteArray& content) {
    QFile f(LogsViewerWidget::logFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  void writeLines(int count) {
    QByteArray content;
    for (int i = 1; i <= count; ++i) content += QByteArray("[2025-03-07 14:05:09] [dd] line ") + QByteArray::number(i) + '\n';
    writeLog(content);
  }
  // The list rows holding log lines (the trailing row left out).
  static QStringList rows(LogsViewerWidget& w) {
    QStringList out;
    auto* list = w.findChild<QListWidget*>(QStringLiteral("LogsList"));
    for (int i = 0; i < list->count(); ++i) {
      if (!list->item(i)->text().isEmpty()) out << list->item(i)->text();
    }
    return out;
  }
  // Counts the trailing row too, unlike rows(), so comparing both tells whether that row is there.
  static int rowCount(LogsViewerWidget& w) { return w.findChild<QListWidget*>(QStringLiteral("LogsList"))->count(); }
  static QString bar(LogsViewerWidget& w) { return w.findChild<QLabel*>(QStringLiteral("LogsCountBar"))->text(); }
  // isVisible() also needs visible parents, so this is false for any child until the widget itself
  // is shown.
  static bool showing(LogsViewerWidget& w, const char* name) {
    auto* child = w.findChild<QWidget*>(QString::fromLatin1(name));
    return child && child->isVisible();
  }
  // Events run first so the layout settles and the scroll bar has its real maximum; the clock then
  // lets the page asked for by the scroll arrive.
  void scrollToEnd(LogsViewerWidget& w) {
    QCoreApplication::processEvents();
    QScrollBar* sb = w.findChild<QListWidget*>(QStringLiteral("LogsList"))->verticalScrollBar();
    sb->setValue(sb->maximum());
    clock.advance(LogsViewerWidget::kPageDelayMs);
  }

  QTemporaryDir dir;
  std::function<QString()> previous;
  FakeClock clock;
};
}  // namespace

TEST_F(LogsViewerTest, PagesNewestFirstAsTheListIsScrolled) {
  writeLines(250);
  LogsViewerWidget w;
  w.resize(1280, 720);
  w.show();
  EXPECT_EQ(w.shownCount(), 0);
  EXPECT_TRUE(w.isLoadingMore());
  clock.advance(LogsViewerWidget::kPageDelayMs);
  EXPECT_EQ(bar(w), "Showing 100 of 250 logs (newest first)");
  EXPECT_EQ(rows(w).first(), "[2025-03-07 14:05:09] [dd] line 250");
  EXPECT_EQ(rows(w).last(), "[2025-03-07 14:05:09] [dd] line 151");
  EXPECT_EQ(rowCount(w), 101);  // the trailing row while lines remain

  scrollToEnd(w);
  EXPECT_EQ(bar(w), "Showing 200 of 250 logs (newest first)");
  // The last page is a short one: 250 - 200 leaves 50 lines.
  scrollToEnd(w);
  EXPECT_EQ(bar(w), "Showing 250 of 250 logs (newest first)");
  EXPECT_FALSE(w.hasMore());
  EXPECT_EQ(rowCount(w), 250);
  EXPECT_EQ(rows(w).last(), "[2025-03-07 14:05:09] [dd] line 1");
  scrollToEnd(w);  // nothing left
  EXPECT_EQ(w.shownCount(), 250);
}

TEST_F(LogsViewerTest, MissingEmptyAndMultiLineFiles) {
  {
    LogsViewerWidget w;
    // The error shows without advancing the clock, as the page pause only applies once there are
    // lines to show.
    w.show();
    EXPECT_EQ(w.errorText(), QString("Log file not found"));
    EXPECT_TRUE(showing(w, "RetryLogsButton"));
  }
  // A file of zero bytes exists, so it gives the empty state and not the error.
  writeLog("");
  {
    LogsViewerWidget w;
    w.show();
    EXPECT_FALSE(w.errorText());
    EXPECT_TRUE(showing(w, "NoLogsText"));
  }
  // Each physical line becomes its own row, with or without a timestamp. The carriage return is
  // stripped and the final newline adds no fourth row.
  writeLog("[2025-03-07 14:05:09] [dd] first\nsecond part\r\nthird part\n");
  {
    LogsViewerWidget w;
    w.show();
    clock.advance(LogsViewerWidget::kPageDelayMs);
    EXPECT_EQ(rows(w), (QStringList{"third part", "second part", "[2025-03-07 14:05:09] [dd] first"}));
    // rows() skips blank texts, so only the raw count proves that no empty row was added.
    EXPECT_EQ(rowCount(w), 3);
  }
}

TEST_F(LogsViewerTest, RetryAndRefreshReadTheFileAgain) {
  LogsViewerWidget w;
  w.show();
  ASSERT_TRUE(w.errorText());
  writeLines(3);
  QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("RetryLogsButton")), Qt::LeftButton);
  clock.advance(LogsViewerWidget::kPageDelayMs);
  EXPECT_EQ(w.shownCount(), 3);
  // The file is rewritten, not appended to, so a fresh read finds 5 lines and not 3 + 5.
  writeLines(5);
  w.findChild<QToolButton*>(QStringLiteral("RefreshLogsButton"))->click();
  clock.advance(LogsViewerWidget::kPageDelayMs);
  EXPECT_EQ(bar(w), "Showing 5 of 5 logs (newest first)");
  EXPECT_EQ(rows(w).size(), 5);
}

TEST(LogsViewerColourTest, FirstMatchingLevelWins) {
  struct Case {
    const char* line;
    std::optional<QColor> colour;
  };
  const QColor red(0xFF, 0xEB, 0xEE), orange(0xFF, 0xF3, 0xE0), blue(0xE3, 0xF2, 0xFD), green(0xE8, 0xF5, 0xE9);
  // The first case has INFO earlier in the line yet expects red, so the rank of the level decides
  // and not its position. Tags match in all capitals or all lower case, with brackets; anything
  // else has no colour.
  const Case cases[] = {
      {"[x] [INFO] a [ERROR] b", red}, {"[error] lower", red},     {"[WARNING] w", orange}, {"[warning] w", orange},
      {"[info] i", blue},              {"[SUCCESS] s", green},     {"[success] s", green},  {"[Error] mixed", std::nullopt},
      {"ERROR without brackets", std::nullopt}, {"[dd] plain", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LogsViewerWidget::lineColor(QString::fromLatin1(c.line)), c.colour);
  }
}

TEST_F(LogsViewerTest, ClearAsksFirstThenEmptiesTheFile) {
  writeLines(3);
  LogsViewerWidget w;
  w.resize(800, 600);
  w.show();
  clock.advance(LogsViewerWidget::kPageDelayMs);
  ASSERT_EQ(w.shownCount(), 3);

  w.findChild<QToolButton*>(QStringLiteral("ClearLogsButton"))->click();
  auto* dialog = w.findChild<QDialog*>(QStringLiteral("ClearLogsDialog"));
  ASSERT_TRUE(dialog);
  dialog->findChild<QPushButton*>(QStringLiteral("CancelClearButton"))->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(QFile::exists(LogsViewerWidget::logFilePath()));
  EXPECT_EQ(w.shownCount(), 3);

  w.findChild<QToolButton*>(QStringLiteral("ClearLogsButton"))->click();
  QDialog* second = nullptr;
  // The cancelled dialog may still be a child under the same name, so the visible one is picked.
  for (auto* d : w.findChildren<QDialog*>(QStringLiteral("ClearLogsDialog"))) {
    if (d->isVisible()) second = d;
  }
  ASSERT_TRUE(second);
  second->findChild<QPushButton*>(QStringLiteral("ConfirmClearButton"))->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFile::exists(LogsViewerWidget::logFilePath()));
  EXPECT_EQ(w.shownCount(), 0);
  EXPECT_EQ(w.totalCount(), 0);
  // Clearing removes the file, yet the viewer shows the empty state here and not the missing file
  // error.
  EXPECT_TRUE(showing(w, "NoLogsText"));
  ASSERT_TRUE(SnackBar::of(&w));
  EXPECT_EQ(SnackBar::of(&w)->text(), "Logs cleared successfully");
}

TEST_F(LogsViewerTest, TappingALineShowsItsDetails) {
  writeLines(2);
  LogsViewerWidget w;
  w.show();
  clock.advance(LogsViewerWidget::kPageDelayMs);
  // Opens the dialog by a direct call with the row's text; no mouse event is sent.
  w.showDetails(rows(w).first());
  auto* dialog = w.findChild<QDialog*>(QStringLiteral("LogDetailsDialog"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Log Details");
  dialog->findChild<QPushButton*>(QStringLiteral("CloseLogDetailsButton"))->click();
  EXPECT_FALSE(dialog->isVisible());
}
