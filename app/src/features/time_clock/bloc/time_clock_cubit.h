#pragma once
// The shared time clock: whoever types their passcode is identified (nothing of the till's
// session changes), sees their status and punches. Also keeps every open shift on this device
// and the number of punches not yet pushed.
#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "features/schedule/models/schedule_config.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/staff/service/staff_identity.h"
#include "features/time_clock/models/pay_period.h"
#include "features/time_clock/repository/punch_repository.h"

class AppDatabase;

enum class ClockPhase { idle, resolving, punching };

struct TimeClockChanges;

struct TimeClockState {
  std::optional<StaffRef> staff;
  std::optional<Shift> openShift;
  bool onBreak = false;
  std::vector<Shift> allOpenShifts;
  ClockPhase phase = ClockPhase::idle;
  std::optional<QString> error;
  std::optional<QString> message;
  qint64 pendingSync = 0;
  TimesheetConfig config;
  std::vector<ScheduledShift> todayScheduled;
  bool usesSchedule = false;
  ScheduleConfig scheduleConfig;

  // The settings take part too: they are read once, so the only state they change is the first.
  bool operator==(const TimeClockState& o) const;

  TimeClockState copyWith(const TimeClockChanges& c) const;

  // Open shifts that ran past the maximum shift length.
  std::vector<Shift> abandoned() const;
  // The first planned shift of today whose window (early clock-in before, grace after) holds `now`.
  std::optional<ScheduledShift> currentScheduled(const QDateTime& now) const;
  // The question to ask before a clock-in at `now`, or none.
  std::optional<QString> offScheduleReason(const QDateTime& now) const;
  // "HH:mm" in the 12-hour form of the question ("9:30 AM").
  static QString _clock(const QString& hhmm);
};

struct TimeClockChanges {
  std::optional<std::vector<Shift>> allOpenShifts{};
  std::optional<TimesheetConfig> config{};
  std::optional<QString> error{};
  std::optional<QString> message{};
  std::optional<bool> onBreak{};
  std::optional<Shift> openShift{};
  std::optional<qint64> pendingSync{};
  std::optional<ClockPhase> phase{};
  std::optional<ScheduleConfig> scheduleConfig{};
  std::optional<StaffRef> staff{};
  std::optional<std::vector<ScheduledShift>> todayScheduled{};
  std::optional<bool> usesSchedule{};
  bool clearStaff = false;
  bool clearShift = false;
  bool clearError = false;
};

class TimeClockCubit : public Cubit<TimeClockState> {
 public:
  explicit TimeClockCubit(AppDatabase& db, QObject* parent = nullptr);
  ~TimeClockCubit() override;

  // Reads the settings once, then follows the punch table and the count of unsent punches.
  QCoro::Task<void> start();
  QCoro::Task<void> identify(QString passcode);
  QCoro::Task<void> clockIn();
  QCoro::Task<void> clockOut();
  QCoro::Task<void> startBreak(bool paid);
  QCoro::Task<void> endBreak();
  void signOut();
  void close();

  AppDatabase& database() const { return db_; }
  // Shows `state` as it is, without reading anything (previews).
  void preview(TimeClockState state) { emit(std::move(state)); }

 private:
  using Action = std::function<QCoro::Task<PunchEvent>(PunchRepository&, StaffRef)>;
  QCoro::Task<void> _refreshOpenShifts();
  QCoro::Task<void> _refreshFor(StaffRef staff, bool identifying = false);
  QCoro::Task<bool> _hasOpenBreak(qint64 staffId);
  QCoro::Task<void> _punch(Action action, QString message);
  void change(const TimeClockChanges& c) { emit(state().copyWith(c)); }

  AppDatabase& db_;
  PunchRepository punches_;
  std::shared_ptr<tables::WatchedQuery<PunchesChanged>> punchWatch_;
  std::shared_ptr<tables::WatchedQuery<qint64>> pendingWatch_;
  // A punch is being recorded: refreshes started meanwhile (the punch table's watch) keep the
  // buttons off, so a second tap cannot record a second punch.
  bool punchInFlight_ = false;
};
