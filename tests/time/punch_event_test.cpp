/*
 * Checks how a single punch is turned into the payload for the server, and how a list of punches
 * is folded into shifts. The payload tests fill an event by hand or from a table row and compare
 * the JSON fields. The projection test passes short punch lists together with a maximum length and
 * a fixed current time, so a shift's status depends on the arguments and not on the real clock.
 * All times are UTC in March 2025.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "features/time_clock/models/punch_event.h"
#include "features/time_clock/models/shift_projection.h"
#include "tables/time_punch_table.h"

namespace {

QDateTime at(int day, int h, int m = 0) { return QDateTime(QDate(2025, 3, day), QTime(h, m), QTimeZone::utc()); }

TEST(PunchEventTest, PayloadTimeTextsWithAndWithoutMicroseconds) {
  PunchEvent e;
  e.clientPunchId = QStringLiteral("c-1");
  e.staffId = 7;
  e.staffName = QStringLiteral("Ana");
  e.type = QStringLiteral("clock_in");
  e.punchedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), QTimeZone::utc());
  e.deviceId = QStringLiteral("dev");
  // QDateTime stops at milliseconds, so the microseconds travel in a field of their own. 123 ms
  // with 456 more gives .123456, while 0 leaves the three-digit form.
  const std::vector<std::pair<int, std::string>> cases{{456, "2025-03-01T14:05:09.123456Z"},
                                                       {0, "2025-03-01T14:05:09.123Z"}};
  for (const auto& [micros, text] : cases) {
    e.punchedAtMicros = micros;
    EXPECT_EQ(e.toPayload()["punched_at"], text);
  }
  // The loop ends with the microseconds at 0, which is why the short time text is expected here.
  // Fields that were not set, such as the reason or the adjusted punch, are left out instead of
  // being sent as null.
  EXPECT_EQ(e.toPayload().dump(),
            R"({"client_punch_id":"c-1","employee_id":7,"employee_name":"Ana","type":"clock_in","break_paid":false,)"
            R"("punched_at":"2025-03-01T14:05:09.123Z","clock_skew_seconds":0,"device_id":"dev","source":"staff"})");
  EXPECT_EQ(e.toString(), "PunchEvent(clock_in, staff=7, at=2025-03-01T14:05:09.123Z)");
}

TEST(PunchEventTest, FromRowReadsCorrectionFields) {
  TimePunchTableData row;
  row.clientPunchId = QStringLiteral("c-2");
  row.staffId = 5;
  row.staffName = QStringLiteral("Bo");
  row.type = QStringLiteral("void");
  row.punchedAt = at(1, 14);
  row.createdAt = at(1, 15);
  row.clockSkewSeconds = -30;
  row.deviceId = QStringLiteral("dev");
  row.source = QStringLiteral("staff");
  row.adjustsPunchId = QStringLiteral("c-1");
  row.reason = QStringLiteral("wrong button");
  row.actorStaffId = 2;
  const PunchEvent e = PunchEvent::fromRow(row);
  EXPECT_EQ(e.punchedAt, at(1, 14));
  EXPECT_EQ(e.createdAt, at(1, 15));
  // The correction fields appear because the row has them. The staff ids go out under employee
  // names, so actorStaffId becomes actor_employee_id.
  const auto payload = e.toPayload();
  EXPECT_EQ(payload["adjusts_punch_id"], "c-1");
  EXPECT_EQ(payload["reason"], "wrong button");
  EXPECT_EQ(payload["actor_employee_id"], 2);
  EXPECT_EQ(payload["clock_skew_seconds"], -30);
}

// A punch in short form for the lists below; paid has a meaning for break_start.
struct P {
  const char* id;
  const char* type;
  QDateTime when;
  bool paid = false;
};

std::vector<PunchEvent> punches(const std::vector<P>& list, qint64 staff = 7) {
  std::vector<PunchEvent> out;
  int n = 0;
  for (const auto& p : list) {
    PunchEvent e;
    e.clientPunchId = QString::fromLatin1(p.id);
    e.staffId = staff;
    e.staffName = QStringLiteral("Ana");
    e.type = QString::fromLatin1(p.type);
    e.breakPaid = p.paid;
    e.punchedAt = p.when;
    // The creation time lies 1 ms further behind the punch time for each place in the list, so
    // punches made at the same moment still differ.
    e.createdAt = p.when.addMSecs(++n);
    out.push_back(e);
  }
  return out;
}

TEST(ShiftProjectionCasesTest, MidnightMissingClockOutAndBreaks) {
  const qint64 max = 12 * 3600;
  // A shift over midnight, with a paid and an unpaid break, belongs to the day it started.
  auto night = ShiftProjection::project(punches({{"a", "clock_in", at(7, 20)},
                                                 {"b", "break_start", at(7, 22), true},
                                                 {"c", "break_end", at(7, 22, 15)},
                                                 {"d", "break_start", at(8, 1), false},
                                                 {"e", "break_end", at(8, 1, 30)},
                                                 {"f", "clock_out", at(8, 4)}}),
                                        max, at(8, 12), 120);
  ASSERT_EQ(night.size(), 1u);
  EXPECT_EQ(night[0].status, "closed");
  // The paid break runs from 22:00 to 22:15, or 900 s, and the unpaid one from 01:00 to 01:30, or
  // 1800 s. Gross time is 20:00 to 04:00, 28800 s. The unpaid break alone is taken off, which
  // leaves 27000 s net.
  EXPECT_EQ(night[0].paidBreakSeconds, 900);
  EXPECT_EQ(night[0].unpaidBreakSeconds, 1800);
  EXPECT_EQ(night[0].grossSeconds(), 8 * 3600);
  EXPECT_EQ(night[0].netSeconds(), 8 * 3600 - 1800);
  EXPECT_EQ(night[0].punchIds, (QStringList{"a", "b", "c", "d", "e", "f"}));
  // The argument is the zone's offset from UTC in seconds. The start at 20:00 plus 5 hours is
  // 01:00 on March 8, so the shift moves to the next report day.
  EXPECT_EQ(night[0].reportDate(0), at(7, 0));
  EXPECT_EQ(night[0].reportDate(5 * 3600), at(8, 0));  // already 8 March east of UTC
  EXPECT_EQ(night[0].toString(), "Shift(Ana, 2025-03-07T20:00:00.000Z -> 2025-03-08T04:00:00.000Z, closed)");

  // A missing clock-out: open until the maximum has passed, then for review; never counted.
  const auto missing = punches({{"a", "clock_in", at(8, 9)}, {"b", "break_start", at(8, 12)}});
  // With a start at 09:00 the 12 hours are up at 21:00: at 20:00 the shift is still open, and at
  // 21:01 it needs review.
  const std::vector<std::pair<QDateTime, const char*>> nows{{at(8, 20), "open"}, {at(8, 21, 1), "needs_review"}};
  for (const auto& [now, status] : nows) {
    const auto shifts = ShiftProjection::project(missing, max, now, 120);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(shifts[0].status, status);
    EXPECT_FALSE(shifts[0].endedAt);
    EXPECT_EQ(shifts[0].netSeconds(), 0);
    EXPECT_EQ(shifts[0].unpaidBreakSeconds, 0);  // the running break is not counted
    EXPECT_EQ(shifts[0].toString(), QStringLiteral("Shift(Ana, 2025-03-08T09:00:00.000Z -> open, %1)").arg(status));
  }
  // The next clock-in after a forgotten clock-out counts as a duplicate of the open shift.
  const auto next = ShiftProjection::project(
      punches({{"a", "clock_in", at(8, 9)}, {"b", "clock_in", at(9, 9)}, {"c", "clock_out", at(9, 17)}}), max,
      at(9, 18), 120);
  ASSERT_EQ(next.size(), 1u);
  // The second clock-in does not start a shift of its own, so the time runs from March 8 09:00 to
  // March 9 17:00. That is 32 hours against a maximum of 12, where a fresh start would have given
  // 8 and no second flag.
  EXPECT_EQ(next[0].flags, (QStringList{"duplicate_clock_in", "over_max_hours"}));

  // copyWith keeps everything but the flags and the plan.
  const Shift annotated = night[0].copyWith({QStringLiteral("late")}, QStringLiteral("plan-1"));
  EXPECT_EQ(annotated.flags, QStringList{"late"});
  EXPECT_EQ(annotated.scheduledShiftId, QStringLiteral("plan-1"));
  // Leaving out the plan argument keeps the plan already set; it does not clear it.
  EXPECT_EQ(annotated.copyWith({}).scheduledShiftId, QStringLiteral("plan-1"));
  EXPECT_EQ(annotated.netSeconds(), night[0].netSeconds());
}

}  // namespace
