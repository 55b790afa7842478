#pragma once
// One staff member's published shifts from yesterday to two weeks ahead, as the local store holds
// them; a pull or a publish that changes them shows at once.
#include <QCoroTask>
#include <QDate>
#include <map>
#include <memory>
#include <vector>

#include "core/bloc.h"
#include "features/schedule/models/schedule_config.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/schedule/repository/schedule_repository.h"

class AppDatabase;
class SyncEngine;

struct MyScheduleState {
  qint64 staffId = 0;
  QString staffName;
  std::vector<ScheduledShift> shifts;  // by day, then start
  ScheduleConfig config = ScheduleConfig::defaults();
  bool loading = true;

  bool operator==(const MyScheduleState& o) const {
    return staffId == o.staffId && shifts == o.shifts && config.weekStartsOn == o.config.weekStartsOn &&
           loading == o.loading;
  }
  double plannedHours() const;
  // "yyyy-MM-dd" to that day's shifts, in day order.
  std::map<QString, std::vector<ScheduledShift>> byDay() const;
};

class MyScheduleCubit : public Cubit<MyScheduleState> {
 public:
  // `engine` runs the pulls; none: the program's engine.
  MyScheduleCubit(qint64 staffId, QString staffName, AppDatabase& db, SyncEngine* engine = nullptr,
                  QObject* parent = nullptr);

  // Reads the settings, watches the window from yesterday to 14 days ahead, asks for a pull.
  QCoro::Task<void> start();
  // A forced pull; changed shifts arrive through the watch.
  QCoro::Task<void> refresh();
  void close();
  void preview(MyScheduleState state) { emit(std::move(state)); }

  // "Today · Friday 3/7", "Tomorrow · …", "Yesterday · …" or "Monday 3/10".
  static QString dayLabel(const QString& dayText, const QDate& today);

 private:
  SyncEngine& engine();
  AppDatabase& db_;
  SyncEngine* engine_;
  std::shared_ptr<ScheduleRepository> schedule_;
  std::shared_ptr<ScheduleRepository::ShiftsQuery> sub_;
};
