#pragma once
// Worked shifts folded from punches. Pure computation: the caller passes "now" and the limits.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "features/time_clock/models/punch_event.h"

struct Shift {
  qint64 staffId = 0;
  QString staffName;
  QDateTime startedAt;                // UTC
  std::optional<QDateTime> endedAt;   // none while open
  qint64 paidBreakSeconds = 0;
  qint64 unpaidBreakSeconds = 0;
  QString status;  // "open", "closed", "needs_review"
  QStringList flags;
  QStringList punchIds;
  std::optional<QString> scheduledShiftId;

  qint64 grossSeconds() const;
  qint64 netSeconds() const;
  // The calendar date of the start seen at `offsetSeconds` from UTC, as a UTC midnight.
  QDateTime reportDate(qint64 offsetSeconds) const;
  // A copy with these flags and, when given, this planned shift (else the old one).
  Shift copyWith(QStringList newFlags, std::optional<QString> newScheduledShiftId = std::nullopt) const;
  QString toString() const;
};

class ShiftProjection {
 public:
  static std::vector<Shift> project(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                    const QDateTime& now, qint64 skewToleranceSeconds);
  static std::vector<PunchEvent> applyAdjustments(const std::vector<PunchEvent>& punches);
  static std::vector<Shift> _foldOne(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                     const QDateTime& now, qint64 skewToleranceSeconds);
};
