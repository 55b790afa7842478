#pragma once
// A cache of the worked shifts projected from the punches, rewritten whole after every punch.
#include <QCoroTask>
#include <functional>
#include <vector>

#include "features/time_clock/models/shift_projection.h"
#include "tables/table_layer.h"

#define QM_STAFF_SHIFT_TABLE_COLUMNS(X)                                           \
  X(id, qint64, "id", col().autoIncrement())                                      \
  X(staffId, qint64, "staff_id", col())                                           \
  X(staffName, QString, "staff_name", col())                                      \
  X(startedAt, QDateTime, "started_at", col())                                    \
  X(endedAt, std::optional<QDateTime>, "ended_at", col())                         \
  X(paidBreakSeconds, qint64, "paid_break_seconds", col().defaults("0"))          \
  X(unpaidBreakSeconds, qint64, "unpaid_break_seconds", col().defaults("0"))      \
  X(netSeconds, qint64, "net_seconds", col().defaults("0"))                       \
  X(status, QString, "status", col().defaultsText("open"))                        \
  X(flags, QString, "flags", col().defaultsText(""))                              \
  X(tillSessionId, std::optional<qint64>, "till_session_id", col())               \
  X(serverShiftId, std::optional<qint64>, "server_shift_id", col())               \
  X(scheduledShiftId, std::optional<QString>, "scheduled_shift_id", col())        \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(StaffShiftTable, "staff_shift_table", QM_STAFF_SHIFT_TABLE_COLUMNS)

class AppDatabase;
struct ScheduledShiftTableData;

class StaffShiftStore {
 public:
  static constexpr qint64 kMaxShiftSeconds = 12 * 3600;
  static constexpr qint64 kSkewToleranceSeconds = 120;

  // Matches worked shifts against the published, assigned planned shifts of the window and
  // returns them annotated (scheduled shift id, an extra verdict flag). May throw.
  using ScheduleComparison =
      std::function<std::vector<Shift>(const std::vector<Shift>&, const std::vector<ScheduledShiftTableData>&)>;

  explicit StaffShiftStore(AppDatabase& db) : db_(db) {}

  // The row a projected shift becomes (id, till_session_id and updated_at take their defaults).
  static StaffShiftTableCompanion companionOf(const Shift& shift, std::optional<qint64> serverShiftId);
  // staff_id "|" started_at as ISO 8601 in UTC: the key that carries server_shift_id over.
  static QString carryKey(qint64 staffId, const QDateTime& startedAt);

  // In one transaction: remember server_shift_id by carryKey, delete every row, insert `shifts`
  // in order. A failure rolls back to the previous rows and reaches the caller.
  QCoro::Task<int> replaceAll(std::vector<Shift> shifts);
  // Projects all punches (12 h, 2 min, `nowUtc`), compares them with the planned shifts when a
  // comparison is given (a failure is logged and the shifts are written without it) and
  // replaces the cache.
  QCoro::Task<int> rebuild(QDateTime nowUtc, ScheduleComparison compare = {});
  QCoro::Task<std::vector<StaffShiftTableData>> allRows();

 private:
  AppDatabase& db_;
};
