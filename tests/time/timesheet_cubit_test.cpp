/*
 * Runs TimesheetReportCubit against real punches: it loads a range, exports it, closes a shift
 * that was never clocked out, and loads a range without shifts. The review limit comes from the
 * stored settings, which are written before the cubit is created.
 */
#include "features/time_clock/bloc/timesheet_report_cubit.h"
#include "services/storage.h"
#include "tables/setting_table.h"
#include "time_test_support.h"

namespace {

class TimesheetCubitTest : public TimeTablesTest {
 protected:
  void punchAt(qint64 staff, const QString& name, const QString& type, const QDateTime& at) {
    PunchOptions o;
    o.at = at;
    waitTask(PunchRepository(*db).punch(staff, name, type, o));
  }
};

TEST_F(TimesheetCubitTest, LoadsRowsForTheRangeAndClosesAnAbandonedShift) {
  waitTask(Storage().removeStorage(StorageKeys::staffIdentities));
  // The settings cut shifts at 10 hours.
  waitTask(SettingRows(*db).write(SettingNames::timesheetConfig, QStringLiteral(R"({"maxShiftHours":10})")));
  const QDateTime day = clock.now().toUTC();  // 2025-03-07 18:00 UTC
  // Ana works from 09:00 to 17:00 UTC, 8 hours; Cy clocks in at 07:00 and stays open.
  punchAt(7, QStringLiteral("Ana"), QStringLiteral("clock_in"), day.addSecs(-9 * 3600));
  punchAt(7, QStringLiteral("Ana"), QStringLiteral("clock_out"), day.addSecs(-1 * 3600));
  punchAt(9, QStringLiteral("Cy"), QStringLiteral("clock_in"), day.addSecs(-11 * 3600));

  TimesheetReportCubit cubit(*db);
  // The constructor sets the first of the current month but starts no load.
  EXPECT_EQ(cubit.state().from, QDateTime(QDate(2025, 3, 1), QTime(0, 0)));
  EXPECT_FALSE(cubit.state().loading);
  waitTask(cubit.setRange(QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 31), QTime(0, 0))));
  const auto& s = cubit.state();
  EXPECT_FALSE(s.loading);
  EXPECT_FALSE(s.error);
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].staffName, "Ana");
  EXPECT_EQ(s.needsReviewCount(), 1);  // Cy's open shift is past 10 hours
  EXPECT_DOUBLE_EQ(s.totalHours(), 8.0);
  EXPECT_TRUE(cubit.csv().startsWith(QStringLiteral("employee_id,employee_name,")));
  // Three line ends: the header and one line for each of the two rows.
  EXPECT_EQ(cubit.summaryCsv().count(QLatin1Char('\n')), 3);

  // A copy, because closing the shift makes the cubit replace the rows it came from.
  Shift open = s.rows[1].shifts.front();
  // Closed at 16:00 UTC, Cy's shift lasts 9 hours, which brings the total from 8 to 17.
  waitTask(cubit.closeAbandoned(2, day.addSecs(-2 * 3600).toLocalTime(), QStringLiteral("left without punching"), open));
  ASSERT_EQ(cubit.state().rows.size(), 2u);
  EXPECT_TRUE(cubit.state().rows[1].shifts.front().endedAt);
  EXPECT_DOUBLE_EQ(cubit.state().totalHours(), 17.0);

  // A range that ends before the shifts leaves no rows.
  waitTask(cubit.setRange(QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 5), QTime(0, 0))));
  EXPECT_TRUE(cubit.state().rows.empty());
}

}  // namespace
