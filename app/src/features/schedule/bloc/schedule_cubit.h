#pragma once
// The week schedule's state holder: the shown week, its shifts as the local store holds them,
// the week records, staff and positions for the editor, and the settings. It never writes the
// database itself; every change comes back through the store's watched queries.
#include <QCoroTask>
#include <QDateTime>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "features/schedule/models/schedule_config.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/schedule/repository/schedule_repository.h"
#include "features/staff/models/staff_model.h"
#include "features/staff/repository/staff_repository.h"

class AppDatabase;
class SyncEngine;

struct ScheduleRow {
  std::optional<qint64> staffId;  // none: the open-shifts row
  QString name;
  QString role;
  bool operator==(const ScheduleRow&) const = default;
};

struct ScheduleState {
  QDateTime weekStart;
  std::vector<ScheduledShift> shifts;
  ScheduleWeekMap weeks;
  std::vector<StaffModel> staff;
  QStringList positions;
  ScheduleConfig config;
  bool loading = true;
  bool busy = false;
  qint64 pendingSync = 0;
  std::optional<QString> error;
  std::optional<QString> message;

  bool operator==(const ScheduleState& o) const;

  std::vector<QDate> days() const;
  QDate weekEnd() const { return weekStart.date().addDays(6); }
  const ScheduleWeek* week() const;
  std::vector<ScheduleRow> rows() const;
  std::vector<ScheduledShift> cell(std::optional<qint64> staffId, const QDate& day) const;
  int draftCount() const;
  int conflictCount() const;
  bool hasUnpublished() const;
  double plannedHours() const;
  static bool canEdit();
};

class ScheduleCubit : public Cubit<ScheduleState> {
 public:
  static constexpr const char* kAlreadyRunning = "Another publish or copy is still under way.";

  // `engine` carries pushes and pulls; none: the program's engine.
  explicit ScheduleCubit(AppDatabase& db, SyncEngine* engine = nullptr, QObject* parent = nullptr);

  QCoro::Task<void> start();
  QCoro::Task<void> refresh();
  void thisWeek();
  void goToWeek(QDateTime weekStart);
  void nextWeek();
  void previousWeek();
  QCoro::Task<void> createShift(NewShiftInput input);
  QCoro::Task<void> updateShift(ScheduledShift shift);
  QCoro::Task<void> deleteShift(ScheduledShift shift);
  // One publish or copy at a time: a second one is refused with a message.
  QCoro::Task<bool> publish();
  QCoro::Task<bool> copyLastWeek();
  QCoro::Task<void> resolveConflict(ScheduledShift shift, bool keepMine);
  void clearMessages();
  void close();
  // Shows `state` as it is, without reading anything (previews).
  void preview(ScheduleState state) { emit(std::move(state)); }

  static ScheduleState initialState();

 private:
  // The holder's error for an edit that failed: "<prefix>: Exception: <reason>".
  void reportEditFailure(const QString& prefix, const std::exception& e);
  SyncEngine& engine();
  void _watchWeek();
  QCoro::Task<void> _loadStaff();
  void applyConfig(const ScheduleConfig& config);

  AppDatabase& db_;
  SyncEngine* engine_;
  std::shared_ptr<ScheduleRepository> schedule_;
  std::shared_ptr<RestaurantConfigRepository> settings_;
  std::shared_ptr<StaffRepository> staffRepository_;
  std::shared_ptr<ScheduleRepository::ShiftsQuery> weekSub_;
  std::shared_ptr<tables::WatchedQuery<ScheduleWeekMap>> weeksSub_;
  std::shared_ptr<tables::WatchedQuery<qint64>> pendingSub_;
  std::shared_ptr<tables::WatchedQuery<ScheduleConfig>> configSub_;
  bool jobRunning_ = false;
};
