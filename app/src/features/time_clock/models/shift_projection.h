#pragma once
// Worked shifts folded from punches. Pure computation: the caller passes "now" and the limits.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct TimePunchTableData;

// One time-clock event as the projection sees it.
struct PunchEvent {
  QString clientPunchId;
  qint64 staffId = 0;
  QString staffName;
  QString type;  // "clock_in", "clock_out", "break_start", "break_end"; "void" on a correction
  bool breakPaid = false;
  QDateTime punchedAt;  // UTC
  qint64 clockSkewSeconds = 0;
  QString deviceId;
  QString source = QStringLiteral("staff");
  std::optional<QString> adjustsPunchId;
  std::optional<QString> reason;
  std::optional<qint64> actorStaffId;
  QDateTime createdAt;  // UTC

  static PunchEvent fromRow(const TimePunchTableData& row);
};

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
};

class ShiftProjection {
 public:
  static std::vector<Shift> project(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                    const QDateTime& now, qint64 skewToleranceSeconds);
  static std::vector<PunchEvent> applyAdjustments(const std::vector<PunchEvent>& punches);
  static std::vector<Shift> _foldOne(const std::vector<PunchEvent>& punches, qint64 maxShiftSeconds,
                                     const QDateTime& now, qint64 skewToleranceSeconds);
};
