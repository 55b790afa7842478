/*
 * Checks how worked shifts are graded against published plans. A test publishes plans, punches
 * through PunchRepository, and then looks either at the cached shift rows or at the report that
 * TimesheetReportCubit builds for a range. Plans, punches and ranges all use local wall-clock
 * time, so the results do not depend on the zone of the machine.
 */
#include "features/time_clock/bloc/timesheet_report_cubit.h"
#include "services/storage.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "tables/staff_shift_table.h"
#include "time_test_support.h"

namespace {

// Published plans, punches at local wall-clock times and the report over them.
class TimesheetAdherenceTest : public TimeTablesTest {
 protected:
  void SetUp() override {
    TimeTablesTest::SetUp();
    // QmStorage is initialised once per process, so identities kept there could carry over from
    // another test.
    waitTask(Storage().removeStorage(StorageKeys::staffIdentities));
  }
  // Inserts the plan, then sets status and tzSource directly in the table. The returned row was
  // read before that update, so use it for its ids and not for its status.
  ScheduledShiftTableData publish(qint64 staff, const char* name, const char* date, const char* start, const char* end) {
    ScheduledShiftStore schedule(*db);
    auto planned = waitTask(schedule.insertNew(PlannedShift{staff, QString::fromUtf8(name), QString(),
                                                            QString::fromLatin1(date), QString::fromLatin1(start),
                                                            QString::fromLatin1(end), 0, std::nullopt}));
    const auto& st = db->scheduledShiftTable;
    waitTask(db->update(st).where(st.id.equals(planned.id))
                 .write(ScheduledShiftTableCompanion{.tzSource = QStringLiteral("server"),
                                                     .status = QStringLiteral("published")}));
    return planned;
  }
  // A punch at a local wall-clock time of the device's zone.
  void punchLocal(qint64 staff, const char* name, const char* type, QDate day, int h, int m) {
    PunchOptions o;
    // Without a zone argument QDateTime takes local time, matching the plan's local start and end.
    o.at = QDateTime(day, QTime(h, m));
    waitTask(PunchRepository(*db).punch(staff, QString::fromUtf8(name), QString::fromLatin1(type), o));
  }
};

TEST_F(TimesheetAdherenceTest, EveryCacheRebuildIsGradedAgainstThePublishedPlans) {
  const auto plan = publish(7, "Ana", "2025-03-07", "09:00", "17:00");
  const QDate day(2025, 3, 7);
  // Twenty minutes after the planned 09:00. The clock-out is on the planned minute, so "late" is
  // the only flag expected.
  punchLocal(7, "Ana", "clock_in", day, 9, 20);
  punchLocal(7, "Ana", "clock_out", day, 17, 0);
  const auto rows = waitTask(StaffShiftStore(*db).allRows());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].scheduledShiftId, plan.clientShiftId);
  EXPECT_EQ(rows[0].flags, "late");
}

TEST_F(TimesheetAdherenceTest, AFailedGradingLeavesTheReportWithoutAdherence) {
  publish(7, "Ana", "2025-03-07", "09:00", "17:00");
  const QDate day(2025, 3, 7);
  punchLocal(7, "Ana", "clock_in", day, 9, 0);
  punchLocal(7, "Ana", "clock_out", day, 17, 0);
  // Dropping the table makes the report's grading fail. It comes after the punches because their
  // cache rebuild is graded against the plans too.
  waitTask(db->connection()->run<void>(
      [](tables::Session& s) { s.executeScript(QStringLiteral("DROP TABLE scheduled_shift_table;")); }));

  TimesheetReportCubit cubit(*db);
  waitTask(cubit.setRange(QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(day, QTime(0, 0))));
  const auto& s = cubit.state();
  // The streamed text is evaluated only when the check fails, so the empty optional is not
  // dereferenced on success.
  EXPECT_FALSE(s.error) << s.error->toStdString();
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_DOUBLE_EQ(s.totalHours(), 8.0);
  EXPECT_TRUE(s.adherence.empty());
  EXPECT_TRUE(s.scheduledById.isEmpty());
}

TEST_F(TimesheetAdherenceTest, PlansAreGradedUpToTheLastDayOfTheRangeOnly) {
  publish(7, "Ana", "2025-03-06", "09:00", "17:00");
  publish(7, "Ana", "2025-03-07", "09:00", "17:00");  // the day after the range: not graded
  punchLocal(7, "Ana", "clock_in", QDate(2025, 3, 6), 9, 0);
  punchLocal(7, "Ana", "clock_out", QDate(2025, 3, 6), 17, 0);
  // By now the unworked plan of 7 March is over, so it would count as a no-show if the range let
  // it in.
  clock.setNowMs(QDateTime(QDate(2025, 3, 8), QTime(12, 0)).toMSecsSinceEpoch());

  TimesheetReportCubit cubit(*db);
  // The end is given as midnight of 6 March, yet the whole of that day belongs to the range.
  waitTask(cubit.setRange(QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 6), QTime(0, 0))));
  const auto& s = cubit.state();
  ASSERT_EQ(s.adherence.size(), 1u);
  EXPECT_EQ(s.adherenceCount(QStringLiteral("on_time")), 1);
  EXPECT_EQ(s.adherenceCount(QStringLiteral("no_show")), 0);
  EXPECT_EQ(s.scheduledById.size(), 1);
}

}  // namespace
