/*
 * Tests the pure part of the timesheet report, with shifts built in memory and no database.
 * summarise selects shifts by their local start day, groups them by staff member and pay period
 * and sorts the rows; toCsv and toSummaryCsv turn those rows into text. The UTC offset is passed
 * in explicitly, so the results do not depend on the zone of the machine. Names that need quoting
 * or look like formulas run through the exports as well.
 */
#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "features/time_clock/repository/timesheet_report_repository.h"

namespace {

QDateTime z(int month, int day, int h, int m = 0) {
  return QDateTime(QDate(2025, month, day), QTime(h, m), QTimeZone::utc());
}

// The status follows from the other arguments: without an end the shift is open, even if flagged;
// with an end, clock_skew makes it needs_review; otherwise it is closed.
Shift shift(qint64 staff, const QString& name, const QDateTime& start, std::optional<QDateTime> end,
            qint64 paid = 0, qint64 unpaid = 0, QStringList flags = {}, std::optional<QString> planned = std::nullopt) {
  Shift s;
  s.staffId = staff;
  s.staffName = name;
  s.startedAt = start;
  s.endedAt = end;
  s.paidBreakSeconds = paid;
  s.unpaidBreakSeconds = unpaid;
  s.flags = flags;
  s.status = !end ? QStringLiteral("open") : flags.contains(QStringLiteral("clock_skew")) ? QStringLiteral("needs_review")
                                                                                        : QStringLiteral("closed");
  s.scheduledShiftId = planned;
  return s;
}

QString fixture(const char* name) {
  QFile f(QStringLiteral(QM_TEST_SOURCE_DIR "/fixtures/timesheets/") + QLatin1String(name));
  // The placeholder differs from real export text, so an absent fixture fails the comparison
  // instead of passing as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<missing fixture>");
  return QString::fromUtf8(f.readAll());
}

// Seconds to add to UTC: -18000 turns 03:00 UTC on 1 March into 22:00 on 28 February.
constexpr qint64 kUtcMinus5 = -5 * 3600;

class TimesheetReportTest : public ::testing::Test {
 protected:
  TimesheetReportTest() {
    // Starts with an equals sign and contains quotes and a comma, so the exports must both disarm
    // and quote it.
    const QString hyperlink = QStringLiteral("=HYPERLINK(\"http://evil\",\"click\")");
    shifts = {
        // 22:00 on 28 February at the restaurant: before the range
        shift(1, QStringLiteral("Smith, Anna"), z(3, 1, 3), z(3, 1, 6)),
        shift(1, QStringLiteral("Smith, Anna"), z(3, 3, 14), z(3, 3, 22), 90, 0, {}, QStringLiteral("p1")),
        shift(1, QStringLiteral("Smith, Anna"), z(3, 4, 14), z(3, 4, 20, 30), 90, 1800,
              {QStringLiteral("clock_skew"), QStringLiteral("late")}, QStringLiteral("p2")),
        shift(2, QStringLiteral("Bob"), z(3, 5, 13, 30), std::nullopt),
        shift(2, QStringLiteral("Bob"), z(3, 11, 4), z(3, 11, 8)),
        shift(4, hyperlink, z(3, 6, 15), z(3, 6, 16)),
    };
    ScheduledShiftTableData p1;
    p1.startLocal = QStringLiteral("09:00");
    p1.endLocal = QStringLiteral("17:00");
    ScheduledShiftTableData p2 = p1;
    p2.endLocal = QStringLiteral("15:00");
    planned.insert(QStringLiteral("p1"), p1);
    planned.insert(QStringLiteral("p2"), p2);
  }
  std::vector<TimesheetRow> rows() const {
    // Bob is paid weekly, counted from 3 February; four weeks later a period starts on 3 March.
    // The others get the default biweekly periods.
    const auto lookup = [](qint64 staff) {
      if (staff == 2) return PayPeriodAssignment{QDateTime(QDate(2025, 2, 3), QTime(0, 0)), PayPeriodType::weekly};
      return PayPeriodAssignment{PayPeriodDirectory::_defaultAnchor(), PayPeriodType::biweekly};
    };
    return TimesheetReportRepository::summarise(shifts, QDateTime(QDate(2025, 3, 1), QTime(0, 0)), lookup,
                                                QDateTime(QDate(2025, 3, 31), QTime(12, 0)), kUtcMinus5);
  }

  std::vector<Shift> shifts;
  QHash<QString, ScheduledShiftTableData> planned;
};

TEST_F(TimesheetReportTest, RowsGroupByStaffAndPeriodWithinTheLocalRange) {
  const auto r = rows();
  // Bob's shifts of 5 and 10 March, local days, fall in different weeks and give two rows; the
  // other two people have one each.
  ASSERT_EQ(r.size(), 4u);
  // Rows are ordered by name, and the equals sign sorts before letters.
  EXPECT_EQ(r[0].staffId, 4);
  EXPECT_EQ(r[1].staffName, "Bob");
  EXPECT_EQ(r[1].period.toString(), "PayPeriod(2025-03-03 .. 2025-03-09, weekly)");
  EXPECT_EQ(r[2].period.toString(), "PayPeriod(2025-03-10 .. 2025-03-16, weekly)");
  EXPECT_EQ(r[1].netSeconds(), 0);  // open shift
  EXPECT_EQ(r[3].staffName, "Smith, Anna");
  ASSERT_EQ(r[3].shifts.size(), 2u);  // the 28 February shift is left out
  // Two paid breaks of 90 seconds.
  EXPECT_EQ(r[3].paidBreakSeconds(), 180);
  EXPECT_EQ(r[3].unpaidBreakSeconds(), 1800);
  // Paid breaks stay in the net time and unpaid ones are taken off: 8 hours give 28800, and 6.5
  // hours less 1800 seconds give 21600.
  EXPECT_EQ(r[3].netSeconds(), 28800 + 21600);
  // The shift flagged clock_skew; "late" alone would not ask for a review.
  EXPECT_EQ(r[3].needsReview().size(), 1u);
}

TEST_F(TimesheetReportTest, ExportsMatchTheirFixturesByteForByte) {
  const auto r = rows();
  // The detailed export also needs the plans and the offset, while the summary is made from the
  // rows alone.
  EXPECT_EQ(TimesheetReportRepository::toCsv(r, planned, kUtcMinus5).toUtf8(), fixture("shifts.csv").toUtf8());
  EXPECT_EQ(TimesheetReportRepository::toSummaryCsv(r).toUtf8(), fixture("summary.csv").toUtf8());
}

TEST(TimesheetRepositoryTest, EdgesOfTheRangeAndSortingByName) {
  std::vector<Shift> shifts{
      shift(1, QStringLiteral("Bob"), z(3, 1, 3), z(3, 1, 4)),        // 28 Feb locally: out
      shift(1, QStringLiteral("Bob"), z(3, 1, 14), z(3, 1, 15)),      // in
      shift(1, QStringLiteral("Bob"), z(4, 1, 4), z(4, 1, 5)),        // 31 Mar 23:00 locally: in
      shift(2, QStringLiteral("anna"), z(3, 10, 14), z(3, 10, 15)),
  };
  const auto lookup = [](qint64) { return PayPeriodAssignment{PayPeriodDirectory::_defaultAnchor(), PayPeriodType::monthly}; };
  // The end is midnight at the start of 31 March, but a shift starting at 23:00 that day still
  // counts: the range is compared by local date.
  const auto r = TimesheetReportRepository::summarise(shifts, QDateTime(QDate(2025, 3, 1), QTime(0, 0)), lookup,
                                                      QDateTime(QDate(2025, 3, 31), QTime(0, 0)), kUtcMinus5);
  ASSERT_EQ(r.size(), 2u);
  // The sort ignores case; by character code the capital B would come before the small a.
  EXPECT_EQ(r[0].staffName, "anna");
  // Two of Bob's three shifts are in range, and the monthly period keeps them in one row.
  EXPECT_EQ(r[1].shifts.size(), 2u);
}

TEST(TimesheetRepositoryTest, EscapeQuotesAndDisarmsFormulas) {
  // A comma, quote, line feed or carriage return makes the field quoted, with inner quotes
  // doubled. An apostrophe goes in front of the whole value when any of its lines starts with =,
  // +, - or @, even after tabs, so "Anna\r-2" is prefixed at Anna and then quoted. The same signs
  // in the middle of a line, as in a=b, change nothing.
  const std::vector<std::pair<QString, QString>> cases{
      {QStringLiteral("Anna"), QStringLiteral("Anna")},
      {QStringLiteral("Smith, Anna"), QStringLiteral("\"Smith, Anna\"")},
      {QStringLiteral("Big \"Al\""), QStringLiteral("\"Big \"\"Al\"\"\"")},
      {QStringLiteral("two\nlines"), QStringLiteral("\"two\nlines\"")},
      {QStringLiteral("carriage\rreturn"), QStringLiteral("\"carriage\rreturn\"")},
      {QStringLiteral("=1+1"), QStringLiteral("'=1+1")},
      {QStringLiteral("+1"), QStringLiteral("'+1")},
      {QStringLiteral("-2"), QStringLiteral("'-2")},
      {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
      {QStringLiteral("=HYPERLINK(\"x\",\"y\")"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"")},
      {QStringLiteral("a=b"), QStringLiteral("a=b")},
      {QStringLiteral("\t=1+1"), QStringLiteral("'\t=1+1")},
      {QStringLiteral("\t\t@SUM(A1)"), QStringLiteral("'\t\t@SUM(A1)")},
      {QStringLiteral("Anna\n=1+1"), QStringLiteral("\"'Anna\n=1+1\"")},
      {QStringLiteral("Anna\r-2"), QStringLiteral("\"'Anna\r-2\"")},
      {QStringLiteral("Anna\r\n\t+1"), QStringLiteral("\"'Anna\r\n\t+1\"")},
      {QStringLiteral("Anna\tx=1"), QStringLiteral("Anna\tx=1")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TimesheetReportRepository::_escape(in), out) << in.toStdString();
}

}  // namespace
