/*
 * Records time-clock punches on the device and reads them back as events or shifts. Each kind of
 * punch goes through punch(), which stores the row with its server payload, rewrites the shift
 * cache and then calls the push starter if one is set. Only the steps up to the insert decide
 * whether a punch succeeded; a failed cache rewrite marks the database in a shared set, and the
 * next read through events() tries again. Shifts returned here are projected from the punches
 * themselves, not taken from that cache.
 */
#include "features/time_clock/repository/punch_repository.h"

#include <QSet>
#include <QUuid>

#include "core/clock.h"
#include "features/schedule/models/adherence_projection.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/server_clock.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "tables/time_punch_table.h"

namespace {

// Held inside a function so that it exists by the first call, whichever source file makes it.
std::function<void()>& pushStarter() {
  // SyncEngine merge point: this should start SyncEngine::instance().flushTimePunches() without
  // waiting and ignore its failure. Empty until the engine has that flush.
  static std::function<void()> starter;
  return starter;
}

// Databases whose shift cache rewrite failed after a stored punch: rebuilt at their next read.
QSet<const AppDatabase*>& staleCaches() {
  static QSet<const AppDatabase*> stale;
  return stale;
}

QDateTime deviceNowUtc() { return Clock::instance().now().toUTC(); }

}  // namespace

// Replaces the earlier starter; an empty function turns the call off.
void PunchRepository::setPushStarter(std::function<void()> starter) { pushStarter() = std::move(starter); }

QCoro::Task<QString> PunchRepository::deviceId() {
  Storage storage;
  const auto stored = co_await storage.getStorage(StorageKeys::posDeviceId);
  // A blank stored id counts as missing. A new one is saved before it is returned, so later
  // punches carry the same id.
  const QString trimmed = stored ? stored->trimmed() : QString();
  if (!trimmed.isEmpty()) co_return trimmed;
  const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
  co_await storage.saveStorage(made, StorageKeys::posDeviceId);
  co_return made;
}

// The type is not checked against the staff member's current state: a second clock-in is stored as
// well, and the projection flags it.
QCoro::Task<PunchEvent> PunchRepository::punch(qint64 staffId, QString staffName, QString type, PunchOptions options) {
  ServerClock& clock = ServerClock::instance();
  // The device time, punch time and skew are all taken before the first co_await, so a slow
  // storage read cannot shift the moment of the punch.
  const QDateTime deviceNow = deviceNowUtc();

  PunchEvent event;
  event.clientPunchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  event.staffId = staffId;
  event.staffName = staffName;
  event.type = type;
  event.breakPaid = options.breakPaid;
  // A time given by the caller wins over the clock, as when an abandoned shift is closed
  // afterwards.
  event.punchedAt = options.at ? options.at->toUTC() : clock.punchNow();
  event.clockSkewSeconds = clock.skewSeconds();
  // Marks the skew as stale when no server time is known.
  const bool skewStale = !clock.lastServerUtc().has_value();
  event.deviceId = co_await deviceId();
  event.source = options.source;
  event.reason = options.reason;
  event.actorStaffId = options.actorStaffId;
  event.createdAt = deviceNow;

  TimePunchTableCompanion c;
  c.clientPunchId = event.clientPunchId;
  c.staffId = staffId;
  c.staffName = staffName;
  c.type = type;
  c.breakPaid = event.breakPaid;
  c.punchedAt = event.punchedAt;
  c.deviceAt = deviceNow;
  c.clockSkewSeconds = event.clockSkewSeconds;
  c.skewStale = skewStale;
  c.deviceId = event.deviceId;
  c.source = event.source;
  c.adjustsPunchId = std::optional<QString>();
  c.reason = event.reason;
  c.actorStaffId = event.actorStaffId;
  c.note = std::optional<QString>();
  // Serialised once the event is complete; a field set on the event after this line would be
  // missing from the stored payload.
  c.payloadJson = std::optional<QString>(QString::fromStdString(event.toPayload().dump()));

  TimePunchStore store(db_);
  auto insert = store.insertPunch(c);
  // A failed insert throws out of here to the caller, before the cache or the push is touched.
  co_await std::move(insert);
  dd(QStringLiteral("punch %1 staff=%2 (%3)").arg(type, QString::number(staffId), event.clientPunchId));

  // The punch is stored: a failed cache rewrite must not make staff punch a second time.
  try {
    auto rebuild = rebuildShiftCache();
    co_await std::move(rebuild);
    staleCaches().remove(&db_);
  } catch (const std::exception& e) {
    staleCaches().insert(&db_);
    dd(QStringLiteral("shift cache rewrite failed, rebuilt at the next read: ") + messageOf(e));
  }

  // Comes after the insert, so the row is already there for the push to find, and it also runs
  // when the cache rewrite failed.
  if (const auto& start = pushStarter()) {
    try {
      start();
    } catch (...) {
      // the outbox keeps the row due for the next sync run
    }
  }
  co_return event;
}

QCoro::Task<PunchEvent> PunchRepository::clockIn(qint64 staffId, QString staffName) {
  return punch(staffId, std::move(staffName), QStringLiteral("clock_in"), PunchOptions());
}

QCoro::Task<PunchEvent> PunchRepository::clockOut(qint64 staffId, QString staffName) {
  return punch(staffId, std::move(staffName), QStringLiteral("clock_out"), PunchOptions());
}

QCoro::Task<PunchEvent> PunchRepository::startBreak(bool paid, qint64 staffId, QString staffName) {
  PunchOptions options;
  options.breakPaid = paid;
  return punch(staffId, std::move(staffName), QStringLiteral("break_start"), std::move(options));
}

QCoro::Task<PunchEvent> PunchRepository::endBreak(qint64 staffId, QString staffName) {
  return punch(staffId, std::move(staffName), QStringLiteral("break_end"), PunchOptions());
}

// Adds a clock-out for the shift's own staff member, with the closing person as actor; the stored
// clock-in is not changed. `at` must not be before the shift's start, or the clock-out sorts ahead
// of the clock-in and the shift stays open.
QCoro::Task<PunchEvent> PunchRepository::closeAbandonedShift(qint64 actorStaffId, QDateTime at, QString reason,
                                                             Shift shift) {
  PunchOptions options;
  options.actorStaffId = actorStaffId;
  options.at = at;
  options.reason = reason;
  options.source = QStringLiteral("auto_close");
  return punch(shift.staffId, shift.staffName, QStringLiteral("clock_out"), std::move(options));
}

QCoro::Task<void> PunchRepository::rebuildIfStale() {
  if (!staleCaches().contains(&db_)) co_return;
  try {
    auto rebuild = rebuildShiftCache();
    co_await std::move(rebuild);
    // The mark goes only after a successful rewrite, so a failed one is tried again at the next
    // read.
    staleCaches().remove(&db_);
  } catch (const std::exception& e) {
    dd(QStringLiteral("shift cache rewrite failed again: ") + messageOf(e));
  }
}

// rebuildIfStale logs a failed rewrite instead of passing it on, so a cache that cannot be rebuilt
// does not keep the punches from the reader.
QCoro::Task<std::vector<PunchEvent>> PunchRepository::events(QCoro::Task<std::vector<TimePunchTableData>> rows) {
  auto repair = rebuildIfStale();
  co_await std::move(repair);
  const auto read = co_await std::move(rows);
  std::vector<PunchEvent> out;
  out.reserve(read.size());
  for (const auto& r : read) out.push_back(PunchEvent::fromRow(r));
  co_return out;
}

QCoro::Task<std::vector<PunchEvent>> PunchRepository::punchesForStaff(qint64 staffId) {
  TimePunchStore store(db_);
  return events(store.memberPunches(staffId));
}

QCoro::Task<std::vector<PunchEvent>> PunchRepository::punchesForPeriod(QDateTime from, QDateTime to) {
  TimePunchStore store(db_);
  return events(store.punchesOfPeriod(from, to));
}

QCoro::Task<std::vector<PunchEvent>> PunchRepository::allPunches() {
  TimePunchStore store(db_);
  return events(store.allPunches());
}

// Folds the staff member's whole punch history, so a shift is not cut at the edge of a date range.
QCoro::Task<std::vector<Shift>> PunchRepository::shiftsFor(qint64 staffId, TimesheetConfig config) {
  auto read = punchesForStaff(staffId);
  const auto punches = co_await std::move(read);
  co_return ShiftProjection::project(punches, config.maxShiftSeconds(), deviceNowUtc(),
                                     config.clockSkewToleranceSeconds());
}

QCoro::Task<std::optional<Shift>> PunchRepository::openShiftFor(qint64 staffId, TimesheetConfig config) {
  auto read = shiftsFor(staffId, config);
  const auto shifts = co_await std::move(read);
  // The fold leaves at most one open shift per staff member, and it starts after the finished
  // ones, so the search begins at the end.
  for (auto it = shifts.rbegin(); it != shifts.rend(); ++it) {
    if (!it->endedAt) co_return *it;
  }
  co_return std::nullopt;
}

QCoro::Task<std::vector<Shift>> PunchRepository::openShifts(TimesheetConfig config) {
  auto read = allPunches();
  const auto punches = co_await std::move(read);
  std::vector<Shift> open;
  for (auto& s : ShiftProjection::project(punches, config.maxShiftSeconds(), deviceNowUtc(),
                                          config.clockSkewToleranceSeconds())) {
    // Tests the end time and not the status, because a running shift past the limit has the status
    // "needs_review" but is still open.
    if (!s.endedAt) open.push_back(std::move(s));
  }
  co_return open;
}

// The query reads no rows and only signals that the punch table changed; the subscriber fetches
// the punches itself.
std::shared_ptr<tables::WatchedQuery<PunchesChanged>> PunchRepository::watchPunches() {
  return std::make_shared<tables::WatchedQuery<PunchesChanged>>(
      db_.connection(), QSet<QString>{db_.timePunchTable.actualTableName()},
      [](tables::Session&) { return PunchesChanged{}; });
}

std::shared_ptr<tables::WatchedQuery<qint64>> PunchRepository::watchPendingCount() {
  return TimePunchStore(db_).watchUnsyncedCount();
}

// The schedule comparison is optional: if its settings cannot be read, the cache is rebuilt with
// an empty one. Errors from the rebuild itself reach the caller, which is how punch() and
// rebuildIfStale() learn that the cache is stale.
QCoro::Task<void> PunchRepository::rebuildShiftCache() {
  StaffShiftStore::ScheduleComparison compare;
  try {
    RestaurantConfigRepository settings(db_);
    auto read = settings.scheduleConfig();
    compare = AdherenceProjection::comparison(std::make_shared<const ScheduleConfig>(co_await std::move(read)));
  } catch (const std::exception& e) {
    dd(QStringLiteral("adherence annotate skipped: ") + messageOf(e));
  }
  StaffShiftStore store(db_);
  auto rebuild = store.rebuild(deviceNowUtc(), std::move(compare));
  co_await std::move(rebuild);
}
