#pragma once
// The local schedule store and the schedule's server calls. Every edit lands in
// scheduled_shift_table first ("pending") and starts the schedule push without waiting for it;
// a pull merges the server's copies without ever replacing a row with a local change.
#include <QCoroTask>
#include <QDate>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "features/schedule/models/scheduled_shift.h"
#include "services/api_provider.h"
#include "tables/database_connection.h"

class AppDatabase;
class SyncEngine;

// Week records by "yyyy-MM-dd" week start, in the order of first appearance.
using ScheduleWeekMap = std::vector<std::pair<QString, ScheduleWeek>>;
const ScheduleWeek* findWeek(const ScheduleWeekMap& weeks, const QString& key);

struct NewShiftInput {
  std::optional<qint64> staffId;
  QString staffName;
  QString position;
  QDate date;
  QString startLocal;
  QString endLocal;
  qint64 breakMinutes = 0;
  std::optional<QString> note;
};

struct SchedulePostResult {
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  QString message;
  bool ok = false;
};
struct PublishResult {
  QString message;
  bool ok = false;
};
struct CopyResult {
  qint64 created = 0;
  QString message;
  bool ok = false;
};

class ScheduleRepository {
 public:
  using Json = nlohmann::ordered_json;
  using ShiftsQuery = tables::WatchedQuery<std::vector<ScheduledShift>>;

  // `engine` carries the pushes this store starts; none: the program's engine.
  explicit ScheduleRepository(AppDatabase& db, SyncEngine* engine = nullptr) : db_(db), engine_(engine) {}

  QCoro::Task<ScheduledShift> create(NewShiftInput input);
  QCoro::Task<ScheduledShift> update(ScheduledShift shift);
  QCoro::Task<void> deleteShift(ScheduledShift shift);

  QCoro::Task<std::optional<ScheduledShift>> byClientId(QString clientShiftId);
  static std::vector<ScheduledShift> _filter(std::vector<ScheduledShift> shifts, bool includeDrafts);
  std::shared_ptr<ShiftsQuery> watchBetween(QDate from, QDate to, bool includeDrafts = true);
  std::shared_ptr<ShiftsQuery> watchForStaff(qint64 staffId, QDate from, QDate to);
  // Published shifts only, no tombstones nor cancelled ones, by day and start.
  QCoro::Task<std::vector<ScheduledShift>> shiftsBetween(QDate from, QDate to);
  QCoro::Task<std::vector<ScheduledShift>> forStaff(qint64 staffId, QDate from, QDate to);
  // Rows "pending", "failed" or "conflict".
  std::shared_ptr<tables::WatchedQuery<qint64>> watchPendingCount();

  QCoro::Task<ScheduleWeekMap> weeks();
  QCoro::Task<void> saveWeeks(std::vector<ScheduleWeek> list);
  std::shared_ptr<tables::WatchedQuery<ScheduleWeekMap>> watchWeeks();
  static ScheduleWeekMap _parseWeeks(const std::optional<QString>& text);

  // GET schedule/shifts for the days from..to and merge; false on any failure (logged when raised).
  QCoro::Task<bool> pull(QDate from, QDate to);
  QCoro::Task<void> mergeServer(std::vector<ScheduledShift> shifts, std::vector<ScheduleWeek> weeks, QDate from, QDate to);
  QCoro::Task<void> resolveConflict(ScheduledShift shift, bool keepMine);
  // Waits for the schedule push, refuses while the week holds edits the server has not taken,
  // posts the week, then pulls it again.
  QCoro::Task<PublishResult> publishWeek(QDate weekStart);
  QCoro::Task<CopyResult> copyWeek(QDate fromWeekStart, QDate toWeekStart);
  QCoro::Task<SchedulePostResult> _post(QString url, Json body);

  // Rows of the days from..to (tombstones included) whose change the server has not taken yet.
  QCoro::Task<qint64> unsentBetween(QDate from, QDate to);

  static Json _asMap(const Json& data);
  // The shifts and weeks of a pull's reply body; none when the server did not answer "type" 1.
  // Throws where a record does not read.
  struct PulledSchedule {
    std::vector<ScheduledShift> shifts;
    std::vector<ScheduleWeek> weeks;
  };
  static std::optional<PulledSchedule> _readPull(const Json& data);

 private:
  SyncEngine& engine();
  void _kick();

  AppDatabase& db_;
  SyncEngine* engine_;
  ApiProvider api_;
};
