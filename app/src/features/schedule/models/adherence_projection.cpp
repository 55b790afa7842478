/*
 * Matches planned shifts with worked ones per staff member and gives every pair or leftover a
 * status. One internal pass, judge, does the matching. project hands out its verdicts in time
 * order, while annotate uses the index a verdict carries to write flags and the plan's id back
 * onto the worked shifts, in the order they were given. comparison wraps annotate for the shift
 * store, turning table rows into plans and reading the clock at each call. Nothing is kept between
 * calls.
 */
#include "features/schedule/models/adherence_projection.h"

#include <QHash>
#include <QTimeZone>
#include <algorithm>

#include "core/clock.h"

namespace {

struct Verdict {
  ScheduleAdherence adherence;
  // Stays -1 for a plan that took no worked shift, so annotate has nothing to write back for it.
  int workedIndex = -1;  // into the worked list given to project
};

// The verdicts annotate copies into a shift's flags. "on_time" is no exception, and "pending" and
// "no_show" belong to plans without a worked shift.
const QStringList kExceptionFlags{QStringLiteral("late"), QStringLiteral("early"), QStringLiteral("left_early"),
                                  QStringLiteral("unscheduled")};

std::vector<Verdict> judge(const std::vector<ScheduledShift>& scheduled, const std::vector<Shift>& worked,
                           const ScheduleConfig& config, const QDateTime& nowAny) {
  const QDateTime now = nowAny.toUTC();
  // Staff are visited in the order their first judgeable plan appears, because a QHash has no
  // dependable iteration order.
  std::vector<qint64> staffOrder;
  QHash<qint64, std::vector<int>> plansOf;
  QHash<qint64, std::vector<int>> workedOf;
  for (int i = 0; i < int(scheduled.size()); ++i) {
    const ScheduledShift& p = scheduled[size_t(i)];
    if (!AdherenceProjection::isJudgeable(p)) continue;
    if (!plansOf.contains(*p.staffId)) staffOrder.push_back(*p.staffId);
    plansOf[*p.staffId].push_back(i);
  }
  for (int i = 0; i < int(worked.size()); ++i) workedOf[worked[size_t(i)].staffId].push_back(i);

  std::vector<Verdict> out;
  // Staff with only worked shifts get no verdict, so only planned staff are visited.
  for (const qint64 staff : staffOrder) {
    std::vector<int> plans = plansOf.value(staff);
    // Empty for planned staff who have not worked; their plans then end as "pending" or "no_show".
    std::vector<int> shifts = workedOf.value(staff);
    // The matching is greedy, so earlier plans choose first. With plans 09:00-13:00 and
    // 13:00-17:00, a clock-in at 11:00 is 120 minutes from both, within both windows, and goes to
    // the morning plan.
    std::stable_sort(plans.begin(), plans.end(), [&](int a, int b) {
      return AdherenceProjection::_start(scheduled[size_t(a)]) < AdherenceProjection::_start(scheduled[size_t(b)]);
    });
    std::stable_sort(shifts.begin(), shifts.end(),
                     [&](int a, int b) { return worked[size_t(a)].startedAt < worked[size_t(b)].startedAt; });
    std::vector<bool> used(worked.size(), false);
    for (const int pi : plans) {
      const ScheduledShift& plan = scheduled[size_t(pi)];
      Verdict v;
      v.adherence.scheduled = plan;
      // Without instants set by the server a plan is not graded. It takes no worked shift either,
      // which leaves that shift free for another plan or for "unscheduled".
      if (plan.tzSource != QStringLiteral("server") || !plan.startsAt || !plan.endsAt) {
        v.adherence.status = QStringLiteral("pending");
        out.push_back(std::move(v));
        continue;
      }
      const QDateTime startsAt = plan.startsAt->toUTC();
      const QDateTime endsAt = plan.endsAt->toUTC();
      const int start = ScheduledShift::_minutes(plan.startLocal);
      const int end = ScheduledShift::_minutes(plan.endLocal);
      // An end at or before the start lies on the next day: 22:00-06:00 gives 360 + 1440 - 1320 =
      // 480 minutes, so the window is the full 240. A 09:00-12:00 plan gets 90 minutes on either
      // side of its start.
      const int length = end > start ? end - start : end + 1440 - start;
      const qint64 windowMs = qint64(std::min(length / 2, 240)) * 60000;
      int best = -1;
      qint64 bestDistance = 0;
      for (const int wi : shifts) {
        if (used[size_t(wi)]) continue;
        const qint64 distance = std::llabs(startsAt.msecsTo(worked[size_t(wi)].startedAt));
        if (distance > windowMs) continue;
        // The strict comparison lets the earlier clock-in win a tie, since the shifts are sorted
        // by start.
        if (best < 0 || distance < bestDistance) {
          best = wi;
          bestDistance = distance;
        }
      }
      if (best < 0) {
        // With the default of 60 minutes, a 09:00 plan is still "pending" at exactly 10:00 and
        // becomes "no_show" after that.
        const bool gone = now > startsAt.addSecs(config.noShowAfterMinutes * 60);
        v.adherence.status = gone ? QStringLiteral("no_show") : QStringLiteral("pending");
        out.push_back(std::move(v));
        continue;
      }
      used[size_t(best)] = true;
      const Shift& shift = worked[size_t(best)];
      const QDateTime in = shift.startedAt.toUTC();
      // Arrival is graded before departure, so a shift that began late and also ended early is
      // just "late". With the defaults and a 09:00 start, 08:50 through 09:05 inclusive counts as
      // punctual.
      if (in > startsAt.addSecs(config.lateGraceMinutes * 60)) {
        v.adherence.status = QStringLiteral("late");
      } else if (in < startsAt.addSecs(-config.earlyClockInMinutes * 60)) {
        v.adherence.status = QStringLiteral("early");
      } else if (!shift.endedAt) {
        v.adherence.status = QStringLiteral("on_time");
      } else if (shift.endedAt->toUTC() < endsAt.addSecs(-config.lateGraceMinutes * 60)) {
        // The late grace also covers leaving: with 5 minutes and a 17:00 end, 16:55 is still on
        // time and 16:54 is not. A shift without an end was already settled by the branch above.
        v.adherence.status = QStringLiteral("left_early");
      } else {
        v.adherence.status = QStringLiteral("on_time");
      }
      // Negative before the planned start: clocking in at 08:48:30 for 09:00 gives -11.
      v.adherence.minutes = startsAt.msecsTo(in) / 60000;  // truncated toward zero
      v.adherence.actual = shift;
      v.workedIndex = best;
      out.push_back(std::move(v));
    }
    // Reached just for staff with at least one judgeable plan. Shifts of everyone else get no
    // verdict, so annotate passes them through unchanged.
    for (const int wi : shifts) {
      if (used[size_t(wi)]) continue;
      Verdict v;
      v.adherence.actual = worked[size_t(wi)];
      v.adherence.status = QStringLiteral("unscheduled");
      v.workedIndex = wi;
      out.push_back(std::move(v));
    }
  }
  const QDateTime yearZero(QDate(0, 1, 1), QTime(0, 0), QTimeZone::utc());
  const auto keyOf = [&yearZero](const Verdict& v) {
    if (v.adherence.scheduled && v.adherence.scheduled->startsAt) return v.adherence.scheduled->startsAt->toUTC();
    if (v.adherence.actual) return v.adherence.actual->startedAt.toUTC();
    return yearZero;
  };
  // The stable sort keeps verdicts with equal times in the order the staff were visited.
  std::stable_sort(out.begin(), out.end(), [&](const Verdict& a, const Verdict& b) { return keyOf(a) < keyOf(b); });
  return out;
}

}  // namespace

QString ScheduleAdherence::toString() const {
  QString name;
  if (scheduled && !scheduled->staffName.isEmpty()) {
    name = scheduled->staffName;
  } else if (actual) {
    name = actual->staffName;
  }
  return QStringLiteral("Adherence(%1, %2, %3m, sched=%4, actual=%5)")
      .arg(name, status)
      .arg(minutes)
      .arg(scheduled ? scheduled->clientShiftId : QStringLiteral("null"),
           actual ? actual->startedAt.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("null"));
}

// Drafts, open shifts and locally deleted plans take no part in the matching. judge dereferences
// staffId on the strength of this check, so the staff condition must stay.
bool AdherenceProjection::isJudgeable(const ScheduledShift& s) {
  return s.status == QStringLiteral("published") && !s.deletedLocally && s.staffId.has_value();
}

// Used for ordering alone. The written local start gives a plan without startsAt a place among the
// others; judge then marks it "pending".
QDateTime AdherenceProjection::_start(const ScheduledShift& s) {
  return s.startsAt ? s.startsAt->toUTC() : s.startLocalDateTime().toUTC();
}

std::vector<ScheduleAdherence> AdherenceProjection::project(const std::vector<ScheduledShift>& scheduled,
                                                            const std::vector<Shift>& worked,
                                                            const ScheduleConfig& config, const QDateTime& now) {
  std::vector<ScheduleAdherence> out;
  for (auto& v : judge(scheduled, worked, config, now)) out.push_back(std::move(v.adherence));
  return out;
}

std::vector<Shift> AdherenceProjection::annotate(const std::vector<Shift>& worked,
                                                 const std::vector<ScheduledShift>& scheduled,
                                                 const ScheduleConfig& config, const QDateTime& now) {
  if (worked.empty() || scheduled.empty()) return worked;
  // These pointers refer to elements of `verdicts` below, so that vector must stay alive and
  // unresized until the loop has finished.
  std::vector<const ScheduleAdherence*> byWorked(worked.size(), nullptr);
  const std::vector<Verdict> verdicts = judge(scheduled, worked, config, now);
  for (const auto& v : verdicts) {
    if (v.workedIndex >= 0) byWorked[size_t(v.workedIndex)] = &v.adherence;
  }
  std::vector<Shift> out;
  out.reserve(worked.size());
  for (size_t i = 0; i < worked.size(); ++i) {
    const ScheduleAdherence* v = byWorked[i];
    if (!v) {
      out.push_back(worked[i]);
      continue;
    }
    // Flags are added but not removed, and one already present is not doubled, so annotating the
    // same shift again with the same verdict leaves its flags alone.
    QStringList flags = worked[i].flags;
    if (kExceptionFlags.contains(v->status) && !flags.contains(v->status)) flags.push_back(v->status);
    out.push_back(worked[i].copyWith(flags, v->scheduled ? std::optional<QString>(v->scheduled->clientShiftId)
                                                         : std::nullopt));
  }
  return out;
}

// The returned function shares ownership of the settings and so can outlive the caller. Null
// settings mean the defaults.
StaffShiftStore::ScheduleComparison AdherenceProjection::comparison(std::shared_ptr<const ScheduleConfig> config) {
  return [config](const std::vector<Shift>& worked, const std::vector<ScheduledShiftTableData>& rows) {
    std::vector<ScheduledShift> plans;
    plans.reserve(rows.size());
    for (const auto& r : rows) plans.push_back(ScheduledShift::fromRow(r));
    return annotate(worked, plans, config ? *config : ScheduleConfig::defaults(), Clock::instance().now().toUTC());
  };
}
