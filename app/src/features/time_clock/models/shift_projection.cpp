/*
 * Turns a flat list of punches into worked shifts. project first lets corrections replace or
 * remove the punches they name, then groups the result by staff member, sorts each group by time
 * and folds it with _foldOne, and finally orders the shifts of all staff by start. Odd sequences
 * do not fail: they leave flags on the shift, and a finished shift with flags needs review.
 * Nothing is kept between calls, so the same input gives the same shifts.
 */
#include "features/time_clock/models/shift_projection.h"

#include <QHash>
#include <algorithm>

#include <QTimeZone>

qint64 Shift::grossSeconds() const {
  if (!endedAt) return 0;
  // Whole seconds, with the fraction dropped: 1999 ms counts as 1.
  return (endedAt->toMSecsSinceEpoch() - startedAt.toMSecsSinceEpoch()) / 1000;
}

qint64 Shift::netSeconds() const {
  if (!endedAt) return 0;
  // Paid breaks stay in the net time. From 09:00 to 17:00 with a 30-minute unpaid break is 28800 -
  // 1800 = 27000 seconds, or 7.5 hours.
  return std::max<qint64>(0, grossSeconds() - unpaidBreakSeconds);
}

QDateTime Shift::reportDate(qint64 offsetSeconds) const {
  // The offset is added before the date is taken: a start at 02:00 UTC on 2 May with an offset of
  // -18000 is 21:00 on 1 May, so it reports as 1 May.
  const QDate d = startedAt.toUTC().addSecs(offsetSeconds).date();
  return QDateTime(d, QTime(0, 0), QTimeZone::utc());
}

Shift Shift::copyWith(QStringList newFlags, std::optional<QString> newScheduledShiftId) const {
  Shift s = *this;
  s.flags = std::move(newFlags);
  if (newScheduledShiftId) s.scheduledShiftId = std::move(newScheduledShiftId);
  return s;
}

QString Shift::toString() const {
  const QString end = endedAt ? endedAt->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("open");
  return QStringLiteral("Shift(%1, %2 -> %3, %4)").arg(staffName, startedAt.toUTC().toString(Qt::ISODateWithMs), end, status);
}

// The result is not in time order, because a correction takes its target's place in the list
// whatever its own time; project sorts afterwards.
std::vector<PunchEvent> ShiftProjection::applyAdjustments(const std::vector<PunchEvent>& punches) {
  QHash<QString, size_t> kept;  // target id -> index of the winning correction
  QStringList targetOrder;
  for (size_t i = 0; i < punches.size(); ++i) {
    const auto& p = punches[i];
    if (!p.adjustsPunchId) continue;
    const QString& target = *p.adjustsPunchId;
    auto it = kept.find(target);
    if (it == kept.end()) {
      kept.insert(target, i);
      // A hash has no fixed order, so the targets are also listed as first met to keep the output
      // repeatable.
      targetOrder << target;
    } else if (p.createdAt > punches[*it].createdAt) {
      *it = i;
    }
  }
  QSet<QString> present;
  for (const auto& p : punches) present.insert(p.clientPunchId);

  std::vector<PunchEvent> out;
  for (const auto& p : punches) {
    if (p.adjustsPunchId) continue;
    auto it = kept.constFind(p.clientPunchId);
    if (it == kept.constEnd()) {
      out.push_back(p);
    } else if (punches[*it].type != QStringLiteral("void")) {
      // The correction goes in with its own id, so the shift's punchIds name the correction and
      // not the punch it replaced. A "void" winner adds nothing, which removes the punch.
      out.push_back(punches[*it]);
    }
  }
  // Corrections whose target is not in the list still count as punches of their own, unless they
  // are voids.
  for (const QString& target : targetOrder) {
    const auto& c = punches[kept.value(target)];
    if (c.type == QStringLiteral("void") || present.contains(target)) continue;
    out.push_back(c);
  }
  return out;
}

namespace {

void addFlag(QStringList& flags, const QString& flag) {
  if (!flags.contains(flag)) flags << flag;
}

}  // namespace

// Expects the punches of one staff member in time order. The state below describes the shift being
// built, and each clock-out emits a shift and clears it.
std::vector<Shift> ShiftProjection::_foldOne(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                             const QDateTime& now, qint64 skewToleranceSeconds) {
  std::vector<Shift> shifts;
  std::optional<QDateTime> openIn;
  std::optional<QDateTime> breakStart;
  std::optional<bool> breakPaid;
  qint64 paid = 0;
  qint64 unpaid = 0;
  QStringList flags;
  QStringList ids;
  const qint64 maxMs = maxShiftSeconds * 1000;

  // Needs breakStart to be set, which both callers check. A break of zero or negative length adds
  // nothing.
  auto endBreak = [&](const QDateTime& at) {
    const qint64 s = (at.toMSecsSinceEpoch() - breakStart->toMSecsSinceEpoch()) / 1000;
    if (s > 0) (breakPaid.value_or(false) ? paid : unpaid) += s;
    breakStart.reset();
    breakPaid.reset();
  };
  auto reset = [&] {
    openIn.reset();
    breakStart.reset();
    breakPaid.reset();
    paid = unpaid = 0;
    flags.clear();
    ids.clear();
  };

  for (const auto& p : punches) {
    if (std::abs(p.clockSkewSeconds) > skewToleranceSeconds) addFlag(flags, QStringLiteral("clock_skew"));
    if (p.type == QStringLiteral("clock_in")) {
      // The flags are not cleared when a shift opens, because the skew check above may just have
      // flagged this same punch.
      if (!openIn) {
        openIn = p.punchedAt;
        ids = QStringList{p.clientPunchId};
      } else {
        addFlag(flags, QStringLiteral("duplicate_clock_in"));
        ids << p.clientPunchId;
      }
    } else if (p.type == QStringLiteral("break_start")) {
      ids << p.clientPunchId;
      if (!openIn) {
        addFlag(flags, QStringLiteral("no_clock_in"));
      } else {
        // A second start during a running break changes nothing: the first start time and its paid
        // setting stand.
        if (!breakStart) breakStart = p.punchedAt;
        if (!breakPaid) breakPaid = p.breakPaid;
      }
    } else if (p.type == QStringLiteral("break_end")) {
      ids << p.clientPunchId;
      if (openIn && breakStart) endBreak(p.punchedAt);
    } else if (p.type == QStringLiteral("clock_out")) {
      ids << p.clientPunchId;
      Shift s;
      s.staffId = p.staffId;
      s.staffName = p.staffName;
      if (!openIn) {
        // A clock-out with no clock-in becomes a zero-length shift, so it shows up for review
        // without adding hours.
        s.startedAt = p.punchedAt;
        s.endedAt = p.punchedAt;
        s.status = QStringLiteral("needs_review");
        s.flags = flags;
        addFlag(s.flags, QStringLiteral("no_clock_in"));
        s.punchIds = QStringList{p.clientPunchId};
      } else {
        if (breakStart) {
          // A break still running ends with the shift, so its time is counted before the totals
          // are copied.
          endBreak(p.punchedAt);
          addFlag(flags, QStringLiteral("open_break_at_clock_out"));
        }
        // The limit itself is allowed: with 12 hours, exactly 43200000 ms is not flagged.
        if (p.punchedAt.toMSecsSinceEpoch() - openIn->toMSecsSinceEpoch() > maxMs) {
          addFlag(flags, QStringLiteral("over_max_hours"));
        }
        s.startedAt = *openIn;
        s.endedAt = p.punchedAt;
        s.paidBreakSeconds = paid;
        s.unpaidBreakSeconds = unpaid;
        s.status = flags.isEmpty() ? QStringLiteral("closed") : QStringLiteral("needs_review");
        s.flags = flags;
        s.punchIds = ids;
      }
      shifts.push_back(std::move(s));
      reset();
    }
  }
  if (openIn) {
    bool over = false;
    if (now.toUTC().toMSecsSinceEpoch() - openIn->toMSecsSinceEpoch() > maxMs) {
      addFlag(flags, QStringLiteral("over_max_hours"));
      over = true;
    }
    Shift s;
    // The list cannot be empty here, since openIn is set only by a punch. A break still running is
    // not yet in the totals.
    s.staffId = punches.front().staffId;
    s.staffName = punches.back().staffName;
    s.startedAt = *openIn;
    s.paidBreakSeconds = paid;
    s.unpaidBreakSeconds = unpaid;
    // Other flags leave a running shift "open"; only passing the limit sends it to review before
    // it ends.
    s.status = over ? QStringLiteral("needs_review") : QStringLiteral("open");
    s.flags = flags;
    s.punchIds = ids;
    shifts.push_back(std::move(s));
  }
  return shifts;
}

std::vector<Shift> ShiftProjection::project(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                            const QDateTime& now, qint64 skewToleranceSeconds) {
  const auto adjusted = applyAdjustments(punches);
  std::vector<qint64> order;
  QHash<qint64, std::vector<PunchEvent>> groups;
  for (const auto& p : adjusted) {
    if (!groups.contains(p.staffId)) order.push_back(p.staffId);
    groups[p.staffId].push_back(p);
  }
  std::vector<Shift> out;
  for (qint64 staff : order) {
    auto& group = groups[staff];
    std::stable_sort(group.begin(), group.end(), [](const PunchEvent& a, const PunchEvent& b) {
      if (a.punchedAt != b.punchedAt) return a.punchedAt < b.punchedAt;
      // Of two punches at the same moment, the one recorded first is folded first.
      return a.createdAt < b.createdAt;
    });
    auto folded = _foldOne(group, maxShiftSeconds, now, skewToleranceSeconds);
    for (auto& s : folded) out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const Shift& a, const Shift& b) { return a.startedAt < b.startedAt; });
  return out;
}
