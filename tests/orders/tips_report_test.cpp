/*
 * Checks how tips on stored orders are added up per payee, listed on the report screen and saved
 * as CSV. Orders go in through add(), the repository groups those of a period by staff, and the
 * screen and the export show the same figures. The fixture fixes the clock at 10 May 2025 and
 * sends exports to a temporary folder. One shared day of sales feeds several tests, so changing it
 * calls for new expected figures and golden files.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/snack_bar.h"
#include "features/tips/repository/tip_config_repository.h"
#include "features/tips/repository/tip_report_repository.h"
#include "features/tips/screen/tips_report_screen.h"
#include "orders_test_support.h"
#include "utils/csv_cell.h"

namespace {

QDateTime when(int y, int m, int d, int h = 12, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

struct Tip {
  double amount;
  const char* type;
  // 0 and empty are different payees: 0 is reported as Default Staff, empty as Unattributed.
  std::optional<qint64> staffId;
  std::optional<QString> staffName;
  QDateTime at;
  const char* orderStatus = "active";
  const char* payStatus = "paid";
};

class TipsReportTest : public OrdersDbTest {
 protected:
  // The export folder and the current tip config are global, so both are set here and do not
  // depend on the test that ran before.
  void SetUp() override {
    clock.setNowMs(when(2025, 5, 10, 15, 30).toMSecsSinceEpoch());
    OrdersDbTest::SetUp();
    ASSERT_TRUE(exports.isValid());
    TipsReportScreen::exportFolder() = [this] { return exports.path(); };
    TipConfigRepository::current = TipConfig{};
  }
  // The screen was built on the database and goes before the base class tears down. The folder
  // hook captures this fixture and must be replaced before the fixture is gone.
  void TearDown() override {
    delete screen;
    TipsReportScreen::exportFolder() = [] { return QString(); };
    TipsReportScreen::flagSender() = {};
    OrdersDbTest::TearDown();
  }
  void add(const Tip& t) {
    OrderTableCompanion row = sale();
    row.paymentType = std::optional<QString>(QString::fromLatin1(t.type));
    row.tipAmount = t.amount;
    row.tipStaffId = t.staffId;
    row.tipStaffName = t.staffName;
    row.createdAt = t.at;
    row.orderStatus = QString::fromLatin1(t.orderStatus);
    row.payStatus = QString::fromLatin1(t.payStatus);
    waitTask(OrderRecords(*db).insertOrder(row));
  }
  // A day of sales at the till: named staff, the owner's Default Staff, a tip without a payee,
  // and sales whose tips do not count.
  void dayOfSales() {
    const QDateTime today = when(2025, 5, 10, 11);
    // Counted are 4.00 + 1.25 cash and 5.50 card for id 7, 10.00 + 0.10 + 0.20 card for id 9, 3.00
    // cash for id 0, 2.00 card without a payee and 1.00 cash for id 12. The sale at 23:59 lies one
    // minute outside today.
    for (const Tip& t : std::vector<Tip>{
             {4.0, "cash", 7, QStringLiteral("Maria Lopez"), today},
             {5.5, "valor", 7, QStringLiteral("Maria Lopez"), today.addSecs(60)},
             {1.25, "cod", 7, QStringLiteral("Maria Lopez"), today.addSecs(120)},
             {10.0, "ebt", 9, QStringLiteral("Smith, \"Sam\""), today.addSecs(180)},
             {0.1, "reward", 9, QStringLiteral("Smith, \"Sam\""), today.addSecs(240)},
             {0.2, "valor", 9, QStringLiteral("Smith, \"Sam\""), today.addSecs(300)},
             {3.0, "cash", 0, std::nullopt, today.addSecs(360)},
             {2.0, "valor", std::nullopt, std::nullopt, today.addSecs(420)},
             {1.0, "cash", 12, QStringLiteral("=HYPERLINK(\"x\")"), today.addSecs(480)},
             // not counted: voided, refunded, an open phone order, no tip, yesterday
             {50.0, "cash", 7, QStringLiteral("Maria Lopez"), today.addSecs(540), "voided"},
             {50.0, "valor", 7, QStringLiteral("Maria Lopez"), today.addSecs(600), "refunded"},
             {50.0, "open", 7, QStringLiteral("Maria Lopez"), today.addSecs(660), "active", "open"},
             {0.0, "cash", 7, QStringLiteral("Maria Lopez"), today.addSecs(720)},
             {6.0, "cash", 7, QStringLiteral("Maria Lopez"), when(2025, 5, 9, 23, 59)},
         }) {
      add(t);
    }
  }
  TipsReportScreen* open() {
    screen = new TipsReportScreen(*db);
    screen->resize(1280, 720);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() != QLatin1String("loading"); }, 10000));
    return screen;
  }
  // Opened without text mode, so line ends are compared byte for byte. A missing file is reported
  // here and then compares as empty.
  static QByteArray golden(const char* name) {
    QFile f(QStringLiteral(QM_TEST_SOURCE_DIR "/fixtures/tips/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
  }

  QTemporaryDir exports;
  QPointer<TipsReportScreen> screen;
};

// Named staff come first, then id 0, then tips without a payee. The tier outranks the amount: the
// named payee with 1.00 stands above Default Staff with 3.00. Sales whose tips do not count are
// left out of the order count as well.
TEST_F(TipsReportTest, RowsByPayeeInThreeTiers) {
  dayOfSales();
  const auto period = TipReportRepository::periodOf(TipReportRepository::Range::today, clock.now());
  const std::vector<TipReportRow> rows = waitTask(TipReportRepository(*db).byStaff(period.start, period.end));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (TipReportRow{7, QStringLiteral("Maria Lopez"), 5.25, 5.5, 3}));  // "cod" is cash
  EXPECT_EQ(rows[1], (TipReportRow{9, QStringLiteral("Smith, \"Sam\""), 0, 10.3, 3}));  // EBT and reward are card
  EXPECT_EQ(rows[2].displayName(), QStringLiteral("=HYPERLINK(\"x\")"));
  EXPECT_EQ(rows[3], (TipReportRow{0, QStringLiteral("Default Staff"), 3, 0, 1}));
  EXPECT_EQ(rows[4], (TipReportRow{std::nullopt, QString(), 0, 2, 1}));
  EXPECT_EQ(rows[4].displayName(), QStringLiteral("Unattributed"));
  EXPECT_DOUBLE_EQ(rows[0].totalTips(), 10.75);
}

// The time of day in now plays no part. A period ends at the midnight after its last day, so
// yesterday ends where today starts. last7 includes today (4 to 10 May), and thisMonth stops after
// today, not at the end of May.
TEST_F(TipsReportTest, PeriodsStepByDaysFromLocalMidnight) {
  using R = TipReportRepository::Range;
  const QDateTime now = when(2025, 5, 10, 15, 30);
  const struct {
    R range;
    QDateTime start, end;
  } cases[] = {
      {R::today, when(2025, 5, 10, 0), when(2025, 5, 11, 0)},
      {R::yesterday, when(2025, 5, 9, 0), when(2025, 5, 10, 0)},
      {R::last7, when(2025, 5, 4, 0), when(2025, 5, 11, 0)},
      {R::thisMonth, when(2025, 5, 1, 0), when(2025, 5, 11, 0)},
  };
  for (const auto& c : cases) {
    const auto p = TipReportRepository::periodOf(c.range, now);
    EXPECT_EQ(p.start, c.start) << int(c.range);
    EXPECT_EQ(p.end, c.end) << int(c.range);
  }
}

TEST_F(TipsReportTest, CsvMatchesTheGoldenFileAndDisarmsFormulas) {
  dayOfSales();
  const auto today = TipReportRepository::periodOf(TipReportRepository::Range::today, clock.now());
  const auto rows = waitTask(TipReportRepository(*db).byStaff(today.start, today.end));
  EXPECT_EQ(TipReportRepository::toCsv(rows, today.start, today.end).toUtf8(), golden("today.csv"));
  const auto yesterday = TipReportRepository::periodOf(TipReportRepository::Range::yesterday, clock.now());
  const auto before = waitTask(TipReportRepository(*db).byStaff(yesterday.start, yesterday.end));
  EXPECT_EQ(TipReportRepository::toCsv(before, yesterday.start, yesterday.end).toUtf8(), golden("yesterday.csv"));
  // A period without tips still gives the header line.
  EXPECT_EQ(TipReportRepository::toCsv({}, today.start, today.end),
            QStringLiteral("staff_id,staff_name,period_start,period_end,orders,cash_tips,card_tips,total_tips\n"));

  // An apostrophe goes in front when the first character after leading tabs or line breaks is one
  // of = + - @, so even -5 becomes '-5. A tab before plain text changes nothing. A line break in
  // the cell also brings the double quotes of CSV.
  const std::vector<std::pair<QString, QString>> cells{
      {QStringLiteral("Anna"), QStringLiteral("Anna")},
      {QStringLiteral("-5"), QStringLiteral("'-5")},
      {QStringLiteral("\t=cmd"), QStringLiteral("'\t=cmd")},
      {QStringLiteral("\r@SUM(A1)"), QStringLiteral("\"'\r@SUM(A1)\"")},
      {QStringLiteral("\n+1"), QStringLiteral("\"'\n+1\"")},
      {QStringLiteral("\t plain"), QStringLiteral("\t plain")},
  };
  for (const auto& [in, out] : cells) EXPECT_EQ(Csv::cell(in), out) << in.toStdString();
}

TEST_F(TipsReportTest, TheScreenListsTheRowsAndExportsTheCsv) {
  dayOfSales();
  open();
  ASSERT_EQ(screen->bodyKind(), QStringLiteral("list"));
  TipReportModel* model = screen->model();
  ASSERT_EQ(model->rowCount(), 5);
  EXPECT_EQ(model->index(0).data(TipReportModel::SubtitleRole).toString(),
            QStringLiteral("3 orders   \u2022   Cash $5.25   \u2022   Card $5.50"));
  EXPECT_EQ(model->index(3).data(TipReportModel::NameRole).toString(), QStringLiteral("Default Staff"));
  EXPECT_EQ(model->index(3).data(TipReportModel::SubtitleRole).toString(),
            QStringLiteral("1 order   \u2022   Cash $3.00   \u2022   Card $0.00\nRung by the owner \u2014 shared out by the business"));
  EXPECT_EQ(model->index(4).data(TipReportModel::KindRole).toInt(), 2);
  EXPECT_EQ(model->index(0).data(TipReportModel::TotalRole).toString(), QStringLiteral("$10.75"));
  // Cash is 5.25 + 3.00 + 1.00 = 9.25 and card 5.50 + 10.30 + 2.00 = 17.80, together 27.05.
  EXPECT_EQ(screen->totalLabel()->text(), QStringLiteral("Total $27.05"));
  EXPECT_EQ(screen->splitLabel()->text(),
            QStringLiteral("Cash $9.25  (owed from the drawer)   \u2022   Card $17.80  (owed via payroll)"));

  QTest::mouseClick(screen->exportButton(), Qt::LeftButton);
  const QString path = QDir(exports.path()).filePath(QStringLiteral("tips_2025-05-10.csv"));
  EXPECT_EQ(SnackBar::of(screen)->text(), QStringLiteral("Saved ") + path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), golden("today.csv"));
  file.close();

  // yesterday: one row, and a second export of the same start date replaces the file
  QTest::mouseClick(screen->rangeChips().at(1), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bodyKind() == QLatin1String("list"); }, 10000));
  EXPECT_EQ(model->rowCount(), 1);
  // The old file is longer than the new export on purpose: if it were overwritten without being
  // cut off, its tail would remain and the comparison would fail.
  QFile stale(QDir(exports.path()).filePath(QStringLiteral("tips_2025-05-09.csv")));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write("an older export that is much longer than the new one\n\n\n");
  stale.close();
  QTest::mouseClick(screen->exportButton(), Qt::LeftButton);
  ASSERT_TRUE(stale.open(QIODevice::ReadOnly));
  EXPECT_EQ(stale.readAll(), golden("yesterday.csv"));

  // a folder that cannot be written
  TipsReportScreen::exportFolder() = [this] { return exports.filePath(QStringLiteral("missing/deeper")); };
  // The folder is asked for at the click, so a hook changed while the screen is open takes effect.
  // Its parent does not exist either, so the file cannot be created.
  QTest::mouseClick(screen->exportButton(), Qt::LeftButton);
  EXPECT_TRUE(SnackBar::of(screen)->text().startsWith(QStringLiteral("Could not save the CSV: ")));
}

// The period does have an order with a tip, but it is voided, so the screen must treat the day as
// empty.
TEST_F(TipsReportTest, NoTipsShowsTheEmptyTextAndExportsNothing) {
  add(Tip{5, "cash", 7, QStringLiteral("Maria Lopez"), when(2025, 5, 10, 9), "voided"});
  open();
  EXPECT_EQ(screen->bodyKind(), QStringLiteral("empty"));
  EXPECT_EQ(screen->messageLabel()->text(), QStringLiteral("No tips in this period"));
  EXPECT_TRUE(QDir(exports.path()).entryList(QDir::Files).isEmpty());
}

// Entries that are not numbers, 0 and 150 are dropped, while 100 is still accepted. A percent sign
// and spaces are ignored, and the typed order is kept: 100 stays before 5. An empty text falls
// back to 15, 18, 20. presetText() writes whole numbers without decimals.
TEST_F(TipsReportTest, PresetsAreReadAsTheOwnerTypedThem) {
  EXPECT_EQ(TipSettingsDialog::parsePresets(QStringLiteral("10%, 0, 150, abc, 12.5")), (QList<double>{10, 12.5}));
  EXPECT_EQ(TipSettingsDialog::parsePresets(QString()), (QList<double>{15, 18, 20}));
  EXPECT_EQ(TipSettingsDialog::parsePresets(QStringLiteral(" 100 ,  5 % ")), (QList<double>{100, 5}));
  EXPECT_EQ(TipSettingsDialog::presetText({15, 18, 20}), QStringLiteral("15, 18, 20"));
  EXPECT_EQ(TipSettingsDialog::presetText({12.5, 10, 17.75}), QStringLiteral("12.5, 10, 17.75"));
}

}  // namespace
