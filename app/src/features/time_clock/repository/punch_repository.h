#pragma once
// The only writer of punches: each goes into time_punch_table "pending" first (punching works
// offline), then the shift cache is rewritten and the punch outbox is started.
#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "features/time_clock/models/pay_period.h"
#include "features/time_clock/models/punch_event.h"
#include "features/time_clock/models/shift_projection.h"
#include "tables/database_connection.h"
#include "tables/staff_shift_table.h"

class AppDatabase;

struct PunchOptions {
  std::optional<qint64> actorStaffId;
  std::optional<QDateTime> at;  // when the punch counts; the device clock now when none
  bool breakPaid = false;
  std::optional<QString> reason;
  QString source = QStringLiteral("staff");
};

// What a punch watch yields: only that something changed.
struct PunchesChanged {};

class PunchRepository {
 public:
  explicit PunchRepository(AppDatabase& db) : db_(db) {}

  // Stores the punch; once its row is stored the punch stands, whatever the cache rewrite does.
  QCoro::Task<PunchEvent> punch(qint64 staffId, QString staffName, QString type, PunchOptions options);
  QCoro::Task<PunchEvent> clockIn(qint64 staffId, QString staffName);
  QCoro::Task<PunchEvent> clockOut(qint64 staffId, QString staffName);
  QCoro::Task<PunchEvent> startBreak(bool paid, qint64 staffId, QString staffName);
  QCoro::Task<PunchEvent> endBreak(qint64 staffId, QString staffName);
  // A clock-out entered by someone else for a shift left open.
  QCoro::Task<PunchEvent> closeAbandonedShift(qint64 actorStaffId, QDateTime at, QString reason, Shift shift);

  QCoro::Task<std::vector<PunchEvent>> punchesForStaff(qint64 staffId);
  // From a day before `from` (so a shift begun earlier is folded whole) up to, not including, `to`.
  QCoro::Task<std::vector<PunchEvent>> punchesForPeriod(QDateTime from, QDateTime to);
  QCoro::Task<std::vector<PunchEvent>> allPunches();

  QCoro::Task<std::vector<Shift>> shiftsFor(qint64 staffId, TimesheetConfig config);
  QCoro::Task<std::optional<Shift>> openShiftFor(qint64 staffId, TimesheetConfig config);
  QCoro::Task<std::vector<Shift>> openShifts(TimesheetConfig config);

  // A signal after every change of time_punch_table; the result carries nothing.
  std::shared_ptr<tables::WatchedQuery<PunchesChanged>> watchPunches();
  // Rows "pending" or "failed".
  std::shared_ptr<tables::WatchedQuery<qint64>> watchPendingCount();

  // Rewrites staff_shift_table from all punches (12 h, 2 min, whatever the settings say), graded
  // against the published plans with the stored schedule settings.
  QCoro::Task<void> rebuildShiftCache();

  // The trimmed "pos_device_id" of the data store; a new UUID is made and kept when it is blank.
  static QCoro::Task<QString> deviceId();

  // Starts the push of the punch outbox without waiting. Until the sync engine wires its punch
  // flush here this does nothing; tests put a recorder in.
  static void setPushStarter(std::function<void()> starter);

 private:
  QCoro::Task<std::vector<PunchEvent>> events(QCoro::Task<std::vector<TimePunchTableData>> rows);
  QCoro::Task<void> rebuildIfStale();

  AppDatabase& db_;
};
