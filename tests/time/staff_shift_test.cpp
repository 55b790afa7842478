/*
 * Stores punches in a database, rebuilds the shift table from them and checks the rows that come
 * out; a second group folds hand-made events in memory, without a database. The table tests call
 * punch() for each event and then rebuild(), which projects the stored punches at the fixture
 * clock's present time and returns the table's rows. A punch stored after a rebuild has no effect
 * on the rows until rebuild() runs again. The in-memory tests pass the maximum shift length, the
 * present time and the skew limit themselves, so they can sit exactly on a limit.
 */
#include <QUuid>

#include "features/time_clock/models/shift_projection.h"
#include "tables/scheduled_shift_table.h"
#include "tables/staff_shift_table.h"
#include "tables/time_punch_table.h"
#include "time_test_support.h"

namespace {

class StaffShiftTest : public TimeTablesTest {
 protected:
  // Writes the same instant as punch time and device time, so the skew is just what the caller
  // passes and is not derived from the two. Each insert is waited for, so punches are stored in
  // the order of the calls.
  void punch(const QDateTime& at, const QString& type, bool paid = false, qint64 skew = 0, qint64 staff = 7) {
    TimePunchTableCompanion c;
    c.clientPunchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.staffId = staff;
    c.staffName = QStringLiteral("Ana");
    c.type = type;
    c.breakPaid = paid;
    c.punchedAt = at;
    c.deviceAt = at;
    c.clockSkewSeconds = skew;
    waitTask(TimePunchStore(*db).insertPunch(c));
  }
  // Without a comparison an empty function goes to the store, and the rows carry only what the
  // projection finds. Rows are read after the rebuild has finished, so they are never a
  // half-replaced set.
  std::vector<StaffShiftTableData> rebuild(StaffShiftStore::ScheduleComparison compare = {}) {
    StaffShiftStore store(*db);
    waitTask(store.rebuild(clock.now().toUTC(), std::move(compare)));
    return waitTask(store.allRows());
  }
};

TEST_F(StaffShiftTest, ADayWithTwoBreaksBecomesOneClosedShift) {
  punch(utc(9, 0), "clock_in");
  punch(utc(12, 0), "break_start", true);
  // The end punch carries paid = false, yet these 15 minutes count as paid below: the start punch
  // decides the kind of break.
  punch(utc(12, 15), "break_end");
  punch(utc(13, 0), "break_start", false);
  punch(utc(13, 30), "break_end");
  punch(utc(17, 0), "clock_out");
  const auto rows = rebuild();
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  EXPECT_EQ(r.staffId, 7);
  EXPECT_EQ(r.staffName, "Ana");
  EXPECT_EQ(r.startedAt, utc(9, 0));
  EXPECT_EQ(r.endedAt, utc(17, 0));
  EXPECT_EQ(r.paidBreakSeconds, 900);
  EXPECT_EQ(r.unpaidBreakSeconds, 1800);
  // 9:00 to 17:00 is 28800 s; only the unpaid 1800 s come off, which leaves 27000. The paid 900 s
  // stay in the net time.
  EXPECT_EQ(r.netSeconds, 27000);
  EXPECT_EQ(r.status, "closed");
  EXPECT_EQ(r.flags, "");
  EXPECT_FALSE(r.tillSessionId);
  EXPECT_FALSE(r.scheduledShiftId);
}

struct OneShiftCase {
  const char* name;
  std::vector<std::pair<int, const char*>> punches;  // minutes before now, type
  // Given to every punch of the case, in seconds.
  qint64 skew;
  // Whether the row must have an end time; a lone clock-out has one, a lone clock-in does not.
  bool ended;
  const char* status;
  const char* flags;
};

class StaffShiftCaseTest : public StaffShiftTest, public ::testing::WithParamInterface<OneShiftCase> {};

TEST_P(StaffShiftCaseTest, ProjectsTheShift) {
  const auto c = GetParam();
  for (const auto& [minutesAgo, type] : c.punches) {
    // Counting back from the clock gives an open shift an exact age at the rebuild: 13 * 60
    // minutes ago makes it 13 hours old.
    punch(clock.now().toUTC().addSecs(-60 * minutesAgo), QString::fromLatin1(type), false, c.skew);
  }
  const auto rows = rebuild();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].endedAt.has_value(), c.ended);
  EXPECT_EQ(rows[0].status, c.status);
  EXPECT_EQ(rows[0].flags, c.flags);
  // An open shift keeps net time at zero however long it has run; hours count once there is an
  // end.
  if (!c.ended) EXPECT_EQ(rows[0].netSeconds, 0);
}

// The pairs sit on both sides of a limit: 13 hours open needs review and 11 does not; a skew of
// 121 s is flagged and one of -120 s is not. The last argument turns the name field into the
// test's suffix, so names must be unique and hold only letters, digits and the like.
INSTANTIATE_TEST_SUITE_P(
    Cases, StaffShiftCaseTest,
    ::testing::Values(
        OneShiftCase{"LoneClockOut", {{30, "clock_out"}}, 0, true, "needs_review", "no_clock_in"},
        OneShiftCase{"OpenThirteenHours", {{13 * 60, "clock_in"}}, 0, false, "needs_review", "over_max_hours"},
        OneShiftCase{"OpenElevenHours", {{11 * 60, "clock_in"}}, 0, false, "open", ""},
        OneShiftCase{"Skew121", {{120, "clock_in"}, {60, "clock_out"}}, 121, true, "needs_review", "clock_skew"},
        OneShiftCase{"Skew120", {{120, "clock_in"}, {60, "clock_out"}}, -120, true, "closed", ""},
        OneShiftCase{"DuplicateIn", {{120, "clock_in"}, {115, "clock_in"}, {60, "clock_out"}}, 0, true, "needs_review",
                     "duplicate_clock_in"},
        OneShiftCase{"OpenBreakAtOut", {{120, "clock_in"}, {90, "break_start"}, {60, "clock_out"}}, 0, true,
                     "needs_review", "open_break_at_clock_out"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no clock-in to start from, the clock-out's own time serves as start and end, so the shift
// exists but adds no hours.
TEST_F(StaffShiftTest, LoneClockOutIsAZeroLengthShift) {
  punch(utc(10, 0), "clock_out");
  const auto rows = rebuild();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].startedAt, utc(10, 0));
  EXPECT_EQ(rows[0].endedAt, utc(10, 0));
  EXPECT_EQ(rows[0].netSeconds, 0);
}

TEST_F(StaffShiftTest, EveryRebuildReplacesTheRowsAndCarriesTheServerIdOver) {
  punch(utc(9, 0), "clock_in");
  punch(utc(10, 0), "clock_out");
  // A second member, still on shift, shows that the server id given to one shift does not spread
  // to the other.
  punch(utc(11, 0), "clock_in", false, 0, 8);
  auto first = rebuild();
  ASSERT_EQ(first.size(), 2u);
  const auto& t = db->staffShiftTable;
  // Puts a server id on the first row only, straight into the table, as no punch holds it. The
  // next rebuild has to rescue it from the old row.
  waitTask(db->update(t).where(t.id.equals(first[0].id)).write(StaffShiftTableCompanion{.serverShiftId = std::optional<qint64>(77)}));
  auto second = rebuild();
  ASSERT_EQ(second.size(), 2u);
  for (const auto& r : second) {
    EXPECT_GT(r.id, first[1].id) << "ids are new after each rebuild";
    EXPECT_FALSE(r.tillSessionId);
  }
  // The row id has changed by now, so the server id was matched to the shift and not to the row
  // number.
  EXPECT_EQ(second[0].serverShiftId, qint64(77));
  EXPECT_FALSE(second[1].serverShiftId);
  // No punches left for a member: nothing of theirs remains either.
  waitTask(db->deleteFrom(db->timePunchTable).go());
  // With no punches at all the rebuild must still clear the old rows, not return early and leave
  // them.
  EXPECT_TRUE(rebuild().empty());
}

TEST_F(StaffShiftTest, ScheduleComparisonAddsItsVerdictAndAFailedOneIsSkipped) {
  punch(utc(9, 10), "clock_in");
  punch(utc(17, 0), "clock_out");
  // A published, assigned planned shift on that day.
  ScheduledShiftStore schedule(*db);
  auto planned = waitTask(schedule.insertNew(PlannedShift{qint64(7), "Ana", "", "2025-03-07", "09:00", "17:00", 0, std::nullopt}));
  const auto& st = db->scheduledShiftTable;
  // The plan gets its published status in a separate update, before the rebuild hands the plans to
  // the comparison.
  waitTask(db->update(st).where(st.id.equals(planned.id)).write(ScheduledShiftTableCompanion{.status = QStringLiteral("published")}));

  size_t seen = 0;
  // The comparison gets the projected shifts and the plans and returns the full list to store. It
  // changes a copy because its input is const.
  auto rows = rebuild([&](const std::vector<Shift>& shifts, const std::vector<ScheduledShiftTableData>& plan) {
    seen = plan.size();
    std::vector<Shift> out = shifts;
    out[0].flags << QStringLiteral("late");
    out[0].scheduledShiftId = plan.at(0).clientShiftId;
    return out;
  });
  EXPECT_EQ(seen, 1u);
  ASSERT_EQ(rows.size(), 1u);
  // A flag added by the comparison does not touch the status: the row is late and still closed,
  // unlike the projection's own flags in the cases above.
  EXPECT_EQ(rows[0].status, "closed");
  EXPECT_EQ(rows[0].flags, "late");
  EXPECT_EQ(rows[0].scheduledShiftId, planned.clientShiftId);

  // A comparison that throws must not cost the shifts: the rebuild stores the plain projection.
  // The flag and plan id of the earlier run must be gone too, since those rows were replaced.
  rows = rebuild([](const std::vector<Shift>&, const std::vector<ScheduledShiftTableData>&) -> std::vector<Shift> {
    throw std::runtime_error("no settings");
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].flags, "");
  EXPECT_FALSE(rows[0].scheduledShiftId);
}

// The projection itself, on values.
PunchEvent ev(const char* id, const char* type, const QDateTime& at, qint64 staff = 1, qint64 createdSecs = 0,
              const char* adjusts = nullptr) {
  PunchEvent p;
  p.clientPunchId = QString::fromLatin1(id);
  p.staffId = staff;
  p.staffName = QStringLiteral("S%1").arg(staff);
  p.type = QString::fromLatin1(type);
  p.punchedAt = at;
  // Small second counts from the epoch are enough here, since only their order matters between
  // punches.
  p.createdAt = QDateTime::fromSecsSinceEpoch(createdSecs, QTimeZone::utc());
  // Left unset, the event stands for itself; set, it corrects the punch with that id.
  if (adjusts) p.adjustsPunchId = QString::fromLatin1(adjusts);
  return p;
}

TEST(ShiftProjectionTest, CorrectionsStraySkewAndOrdering) {
  const QDateTime day(QDate(2025, 3, 7), QTime(0, 0), QTimeZone::utc());
  const QDateTime now = day.addSecs(20 * 3600);
  auto at = [&](int h, int m = 0) { return day.addSecs(h * 3600 + m * 60); };
  const qint64 max = 12 * 3600;

  // A void correction of the clock-out re-opens the shift.
  auto shifts = ShiftProjection::project({ev("a", "clock_in", at(9)), ev("b", "clock_out", at(17)),
                                          ev("c", "void", at(17), 1, 5, "b")},
                                         max, now, 120);
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_FALSE(shifts[0].endedAt);
  // At 20:00 the re-opened shift is 11 hours old, below the 12-hour maximum, so it is open and not
  // up for review.
  EXPECT_EQ(shifts[0].status, "open");

  // Two corrections of one clock-in: the later created one decides the start.
  shifts = ShiftProjection::project({ev("a", "clock_in", at(9)), ev("x", "clock_in", at(8), 1, 9, "a"),
                                     ev("y", "clock_in", at(10), 1, 3, "a"), ev("b", "clock_out", at(17))},
                                    max, now, 120);
  ASSERT_EQ(shifts.size(), 1u);
  // The correction created at 9 s beats the one created at 3 s, although it comes first in the
  // list and has the earlier punch time.
  EXPECT_EQ(shifts[0].startedAt, at(8));

  // A stray break start raises its flag but its id is dropped at the next clock-in.
  shifts = ShiftProjection::project({ev("s", "break_start", at(8)), ev("a", "clock_in", at(9)), ev("b", "clock_out", at(10))},
                                    max, now, 120);
  ASSERT_EQ(shifts.size(), 1u);
  EXPECT_EQ(shifts[0].flags, QStringList{"no_clock_in"});
  EXPECT_EQ(shifts[0].punchIds, (QStringList{"a", "b"}));

  // Equal punch times fold in order of creation; two members keep their own shifts.
  shifts = ShiftProjection::project({ev("o", "clock_out", at(9), 1, 2), ev("i", "clock_in", at(9), 1, 1),
                                     ev("j", "clock_in", at(7), 2), ev("k", "clock_out", at(11), 2)},
                                    max, now, 120);
  // Member 1's clock-out is listed first but was created second. Folding by list order would give
  // a lone clock-out plus an open shift, three shifts in all.
  ASSERT_EQ(shifts.size(), 2u);
  // Member 2's shift starts at 7:00 and comes before member 1's at 9:00, though its events were
  // passed last.
  EXPECT_EQ(shifts[0].staffId, 2);
  EXPECT_EQ(shifts[1].staffId, 1);
  EXPECT_EQ(shifts[1].status, "closed");
  EXPECT_EQ(shifts[1].grossSeconds(), 0);

  // Exactly the maximum is not over it; one second more is.
  shifts = ShiftProjection::project({ev("a", "clock_in", at(1)), ev("b", "clock_out", at(13))}, max, now, 120);
  // 1:00 to 13:00 is 43200 s, equal to max; the next call makes it 43201.
  EXPECT_EQ(shifts[0].status, "closed");
  shifts = ShiftProjection::project({ev("a", "clock_in", at(1)), ev("b", "clock_out", at(13).addSecs(1))}, max, now, 120);
  EXPECT_EQ(shifts[0].flags, QStringList{"over_max_hours"});
}

}  // namespace
