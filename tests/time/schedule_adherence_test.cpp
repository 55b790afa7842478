/*
 * Feeds hand-built plans and worked shifts to AdherenceProjection and checks the verdicts that
 * come back. The helpers build one fixed plan, one worked shift and the settings; the tests then
 * vary the clock-in, the clock-out, the settings or the current time around them. project pairs
 * plans with worked shifts and grades each pair, while annotate turns the same grading into flags
 * and plan ids on a copy of the shift list. The current time is passed in as an argument, so
 * results do not depend on when the tests run.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "features/schedule/models/adherence_projection.h"

namespace {

// Builds instants on 10 March 2025 in UTC, so no device zone or clock change shifts the minute
// arithmetic. Pass day 11 for the far side of an overnight shift.
QDateTime utcAt(int h, int m, int s = 0, int day = 10) { return QDateTime(QDate(2025, 3, day), QTime(h, m, s), QTimeZone::utc()); }

// The wall-clock texts and the instants are passed separately and must describe the same shift:
// the texts give the planned length, the instants give the point the clock-in is measured from.
// The source "server" and status "published" make the plan judgeable; change either and the plan
// is treated differently.
ScheduledShift adherencePlan(const QString& start, const QString& end, QDateTime startsAt, QDateTime endsAt, qint64 staff = 7,
                    const QString& id = QStringLiteral("plan-a")) {
  ScheduledShift p;
  p.clientShiftId = id;
  p.staffId = staff;
  p.staffName = QStringLiteral("Ana");
  p.localDate = QStringLiteral("2025-03-10");
  p.startLocal = start;
  p.endLocal = end;
  p.startsAt = startsAt;
  p.endsAt = endsAt;
  p.tzSource = QStringLiteral("server");
  p.status = QStringLiteral("published");
  p.syncStatus = QStringLiteral("synced");
  return p;
}

// A length of 480 minutes gives a matching window of 240 minutes, so a clock-in up to 13:00 can
// belong to this plan.
ScheduledShift plannedNineToFive() { return adherencePlan("09:00", "17:00", utcAt(9, 0), utcAt(17, 0)); }

// Leaving out the clock-out makes an open shift, and the status text follows from that so the two
// agree. The default staff id equals the one in adherencePlan; without equal ids nothing is
// matched.
Shift workedShift(QDateTime in, std::optional<QDateTime> out = std::nullopt, qint64 staff = 7) {
  Shift s;
  s.staffId = staff;
  s.staffName = QStringLiteral("Ana");
  s.startedAt = in;
  s.endedAt = out;
  s.status = out ? QStringLiteral("closed") : QStringLiteral("open");
  return s;
}

// All three values are minutes around the planned start; the grace also applies before the planned
// end.
ScheduleConfig gradeSettings(qint64 early = 10, qint64 grace = 5, qint64 noShow = 60) {
  ScheduleConfig c;
  c.earlyClockInMinutes = early;
  c.lateGraceMinutes = grace;
  c.noShowAfterMinutes = noShow;
  return c;
}

// One row of the grading table. An empty clock-in means nobody worked, an empty clock-out with a
// clock-in means the shift is still running.
struct AdherenceCase {
  const char* name;
  std::optional<QDateTime> in;
  std::optional<QDateTime> out;
  ScheduleConfig settings;
  QDateTime now;
  const char* planStatus;
  // Signed distance from planned start to clock-in, in whole minutes cut towards zero: 8:58:30 is
  // 90 seconds early and gives -1, and 59 seconds late gives 0.
  qint64 minutes;
  const char* workedStatus;  // the verdict of an unmatched worked shift, "" when matched or absent
};

// Grading compares to the second, but the reported minutes are whole. With a grace of 5, 9:05:00
// is on time and 9:05:01 is late, yet both report 5. The limits themselves belong to the milder
// verdict.
TEST(ScheduleAdherenceTest, ClockInsAreGradedWithTheSettingsMinutes) {
  const QDateTime evening = utcAt(20, 0);
  // The rows go in pairs on either side of a limit, so a change from "greater" to "greater or
  // equal" fails one of them. Lateness wins over leaving early: in at 9:30 and out at 12:00 is
  // "late" with 30 minutes.
  const std::vector<AdherenceCase> cases{
      {"clock-in at the window's edge is late", utcAt(13, 0), utcAt(17, 0), gradeSettings(), evening, "late", 240, ""},
      {"a second past the window matches nothing", utcAt(13, 0, 1), utcAt(17, 0), gradeSettings(), evening, "no_show", 0, "unscheduled"},
      {"no clock-in up to start + 60 min is pending", std::nullopt, std::nullopt, gradeSettings(), utcAt(10, 0), "pending", 0, ""},
      {"no clock-in after start + 60 min is a no-show", std::nullopt, std::nullopt, gradeSettings(), utcAt(10, 0, 1), "no_show", 0, ""},
      {"a 30-minute no-show setting", std::nullopt, std::nullopt, gradeSettings(10, 5, 30), utcAt(9, 30, 1), "no_show", 0, ""},
      {"start + grace exactly is on time", utcAt(9, 5), utcAt(17, 0), gradeSettings(), evening, "on_time", 5, ""},
      {"a second past the grace is late", utcAt(9, 5, 1), utcAt(17, 0), gradeSettings(), evening, "late", 5, ""},
      {"start - early exactly is on time", utcAt(8, 50), utcAt(17, 0), gradeSettings(), evening, "on_time", -10, ""},
      {"a second earlier is early", utcAt(8, 49, 59), utcAt(17, 0), gradeSettings(), evening, "early", -10, ""},
      {"a 10-minute grace", utcAt(9, 10), utcAt(17, 0), gradeSettings(20, 10), evening, "on_time", 10, ""},
      {"a 20-minute early allowance", utcAt(8, 40), utcAt(17, 0), gradeSettings(20, 10), evening, "on_time", -20, ""},
      {"past a 20-minute early allowance", utcAt(8, 39, 59), utcAt(17, 0), gradeSettings(20, 10), evening, "early", -20, ""},
      {"clock-out at end - grace is on time", utcAt(9, 0), utcAt(16, 55), gradeSettings(), evening, "on_time", 0, ""},
      {"a second earlier leaves early", utcAt(9, 0), utcAt(16, 54, 59), gradeSettings(), evening, "left_early", 0, ""},
      {"a 10-minute grace at the end", utcAt(9, 0), utcAt(16, 50), gradeSettings(10, 10), evening, "on_time", 0, ""},
      {"an open shift never leaves early", utcAt(9, 0), std::nullopt, gradeSettings(), utcAt(11, 0), "on_time", 0, ""},
      {"late and leaving early is late", utcAt(9, 30), utcAt(12, 0), gradeSettings(), evening, "late", 30, ""},
      {"90 s early counts -1", utcAt(8, 58, 30), utcAt(17, 0), gradeSettings(), evening, "on_time", -1, ""},
      {"59 s late counts 0", utcAt(9, 0, 59), utcAt(17, 0), gradeSettings(), evening, "on_time", 0, ""},
  };
  for (const AdherenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Shift> shifts;
    if (c.in) shifts.push_back(workedShift(*c.in, c.out));
    const auto verdicts = AdherenceProjection::project({plannedNineToFive()}, shifts, c.settings, c.now);
    // A clock-in outside the window yields two verdicts, one for the missed plan and one for the
    // unmatched shift; otherwise the plan's verdict stands alone.
    ASSERT_EQ(verdicts.size(), std::string(c.workedStatus).empty() ? 1u : 2u);
    // The verdict is found by its plan rather than by position, since an unmatched shift may sort
    // before it or after it.
    const auto planned = std::find_if(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.scheduled.has_value(); });
    ASSERT_NE(planned, verdicts.end());
    EXPECT_EQ(planned->status, QString::fromLatin1(c.planStatus));
    EXPECT_EQ(planned->minutes, c.minutes);
    // The plan's verdict carries the worked shift just when the two were matched. A clock-in at
    // 13:00:01 exists but must not be attached here.
    EXPECT_EQ(planned->actual.has_value(), std::string(c.workedStatus).empty() && c.in.has_value());
    if (!std::string(c.workedStatus).empty()) {
      // The verdict without a plan belongs to the unmatched shift; it has no planned start to
      // measure from, so its minutes are 0.
      const auto other = std::find_if(verdicts.begin(), verdicts.end(), [](const auto& v) { return !v.scheduled; });
      EXPECT_EQ(other->status, QString::fromLatin1(c.workedStatus));
      EXPECT_EQ(other->minutes, 0);
    }
  }
}

// The matching window is half the planned length, at most 240 minutes. An end text at or before
// the start text means the next day, which is what makes the overnight and 24-hour lengths below
// come out right.
TEST(ScheduleAdherenceTest, WindowsComeFromTheWallClockTexts) {
  // 09:00-12:00: window 90 min, so 10:31 does not match.
  auto v = AdherenceProjection::project({adherencePlan("09:00", "12:00", utcAt(9, 0), utcAt(12, 0))}, {workedShift(utcAt(10, 31))}, gradeSettings(),
                                        utcAt(20, 0));
  EXPECT_EQ(v.front().status, "no_show");
  // One minute less than the miss above: 10:30 is exactly 90 minutes after the start, and the edge
  // still matches.
  v = AdherenceProjection::project({adherencePlan("09:00", "12:00", utcAt(9, 0), utcAt(12, 0))}, {workedShift(utcAt(10, 30))}, gradeSettings(), utcAt(20, 0));
  EXPECT_EQ(v.front().status, "late");
  // Overnight 22:00-06:00: 480 min, window 240.
  v = AdherenceProjection::project({adherencePlan("22:00", "06:00", utcAt(22, 0), utcAt(6, 0, 0, 11))}, {workedShift(utcAt(2, 0, 0, 11))},
                                   gradeSettings(), utcAt(12, 0, 0, 11));
  EXPECT_EQ(v.front().status, "late");
  // 22:00 to 02:00 the next day is 240 minutes, so the distance is counted across midnight.
  EXPECT_EQ(v.front().minutes, 240);
  // 09:00-09:00 is 24 h, its window capped at 240.
  v = AdherenceProjection::project({adherencePlan("09:00", "09:00", utcAt(9, 0), utcAt(9, 0, 0, 11))}, {workedShift(utcAt(13, 0, 1))}, gradeSettings(),
                                   utcAt(20, 0));
  EXPECT_EQ(v.front().status, "no_show");
}

// Covers which plan gets a shift when several could, and which plans take part at all.
TEST(ScheduleAdherenceTest, PlansTakeShiftsInStartOrderAndOnlyJudgeablePlansCount) {
  // The earlier plan takes the shift inside its window even when it is nearer the later plan.
  const ScheduledShift early = adherencePlan("09:00", "17:00", utcAt(9, 0), utcAt(17, 0), 7, "early");
  // Its own window is 120 minutes, so the 11:30 clock-in, 30 minutes before its start, would fit
  // this plan too.
  const ScheduledShift later = adherencePlan("12:00", "16:00", utcAt(12, 0), utcAt(16, 0), 7, "later");
  // The plans are passed in reverse, so the result depends on project sorting them by start. 11:30
  // is 150 minutes after 9:00 and inside that plan's 240, so the earlier plan claims it and the
  // later one is left without a shift.
  auto v = AdherenceProjection::project({later, early}, {workedShift(utcAt(11, 30))}, gradeSettings(), utcAt(20, 0));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].scheduled->clientShiftId, "early");
  EXPECT_EQ(v[0].status, "late");
  EXPECT_EQ(v[1].scheduled->clientShiftId, "later");
  EXPECT_EQ(v[1].status, "no_show");

  // A plan the server has not placed in time yet is pending; the shift it would match is unscheduled.
  ScheduledShift device = plannedNineToFive();
  device.tzSource = QStringLiteral("device");
  v = AdherenceProjection::project({device}, {workedShift(utcAt(9, 0))}, gradeSettings(), utcAt(20, 0));
  ASSERT_EQ(v.size(), 2u);  // equal keys: either order
  const bool planFirst = v[0].scheduled.has_value();
  EXPECT_EQ(v[planFirst ? 0 : 1].status, "pending");
  EXPECT_EQ(v[planFirst ? 1 : 0].status, "unscheduled");

  // Drafts, cancelled, deleted and open shifts are skipped: their staff get no verdict at all.
  for (const char* status : {"draft", "cancelled"}) {
    ScheduledShift p = plannedNineToFive();
    p.status = QString::fromLatin1(status);
    // With no judgeable plan the person drops out of the result, so even the 9:00 clock-in is not
    // called "unscheduled".
    EXPECT_TRUE(AdherenceProjection::project({p}, {workedShift(utcAt(9, 0))}, gradeSettings(), utcAt(20, 0)).empty());
  }
  ScheduledShift deleted = plannedNineToFive();
  deleted.deletedLocally = true;
  ScheduledShift open = plannedNineToFive();
  open.staffId.reset();
  EXPECT_TRUE(AdherenceProjection::project({deleted, open}, {workedShift(utcAt(9, 0))}, gradeSettings(), utcAt(20, 0)).empty());
  // Another staff member's worked shift is left alone.
  v = AdherenceProjection::project({plannedNineToFive()}, {workedShift(utcAt(9, 0), utcAt(17, 0), 8)}, gradeSettings(), utcAt(20, 0));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].status, "no_show");
}

// annotate works on a copy and must be repeatable: a shift that already carries its flag does not
// gain a second one.
TEST(ScheduleAdherenceTest, AnnotateFlagsWorkedShiftsOnce) {
  Shift late = workedShift(utcAt(9, 30), utcAt(17, 0));
  late.flags = QStringList{QStringLiteral("late")};
  Shift extra = workedShift(utcAt(19, 0, 0), utcAt(20, 0));
  // An id from an earlier plan. This shift starts 600 minutes after the planned start and matches
  // nothing, so the old id has to survive.
  extra.scheduledShiftId = QStringLiteral("older-plan");
  // Staff 99 has no plan, so this shift stays without flag and without plan id instead of becoming
  // "unscheduled".
  const Shift stranger = workedShift(utcAt(9, 0), utcAt(17, 0), 99);
  const std::vector<Shift> input{late, extra, stranger};
  const auto out = AdherenceProjection::annotate(input, {plannedNineToFive()}, gradeSettings(), utcAt(21, 0));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].flags, QStringList{QStringLiteral("late")});
  EXPECT_EQ(out[0].scheduledShiftId, QStringLiteral("plan-a"));
  EXPECT_EQ(out[1].flags, QStringList{QStringLiteral("unscheduled")});
  EXPECT_EQ(out[1].scheduledShiftId, QStringLiteral("older-plan"));
  EXPECT_EQ(out[1].status, "closed");
  EXPECT_EQ(out[2].flags, QStringList());
  EXPECT_FALSE(out[2].scheduledShiftId);
  EXPECT_EQ(input[1].flags, QStringList());  // the given list is untouched
  // On time adds no flag but records the plan.
  const auto onTime = AdherenceProjection::annotate({workedShift(utcAt(9, 0), utcAt(17, 0))}, {plannedNineToFive()}, gradeSettings(), utcAt(21, 0));
  EXPECT_TRUE(onTime[0].flags.isEmpty());
  EXPECT_EQ(onTime[0].scheduledShiftId, QStringLiteral("plan-a"));
  // With no plans there is nothing to grade, but every given shift must still come back.
  EXPECT_EQ(AdherenceProjection::annotate(input, {}, gradeSettings(), utcAt(21, 0)).size(), 3u);
}

}  // namespace
