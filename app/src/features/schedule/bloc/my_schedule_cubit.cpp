/*
 * Loads the schedule settings, then watches one staff member's shifts in the local store and turns
 * each result into a new state. Pulls run through the sync engine and their data is not read here;
 * what they change in the store comes back through the watch. The day labels and totals are
 * computed from the state alone.
 */
#include "features/schedule/bloc/my_schedule_cubit.h"

#include "core/clock.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "services/sync_engine.h"

double MyScheduleState::plannedHours() const {
  qint64 minutes = 0;
  for (const auto& s : shifts) minutes += s.plannedNetMinutes();
  // Whole minutes are added first and divided once: shifts of 450 and 240 net minutes give 690 /
  // 60 = 11.5 hours.
  return double(minutes) / 60.0;
}

std::map<QString, std::vector<ScheduledShift>> MyScheduleState::byDay() const {
  std::map<QString, std::vector<ScheduledShift>> out;
  // Keys of the form yyyy-MM-dd sort as text in date order, and shifts within a day keep their
  // order from the list.
  for (const auto& s : shifts) out[s.localDate].push_back(s);
  return out;
}

MyScheduleCubit::MyScheduleCubit(qint64 staffId, QString staffName, AppDatabase& db, SyncEngine* engine,
                                 QObject* parent)
    : Cubit<MyScheduleState>(MyScheduleState{staffId, std::move(staffName), {}, ScheduleConfig::defaults(), true},
                             parent),
      db_(db),
      engine_(engine),
      schedule_(std::make_shared<ScheduleRepository>(db, engine)) {}

SyncEngine& MyScheduleCubit::engine() { return engine_ ? *engine_ : SyncEngine::instance(); }

QString MyScheduleCubit::dayLabel(const QString& dayText, const QDate& today) {
  static const char* const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  const QDate day = ScheduledShift::parseDate(dayText).date();
  // Calendar days, not 24-hour steps, so a daylight-saving change does not shift the labels.
  const qint64 count = today.daysTo(day);
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus 1; dayText must hold a
  // valid date.
  const QString base = QString::fromLatin1(names[day.dayOfWeek() - 1]) + QLatin1Char(' ') +
                       QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day());
  if (count == 0) return QStringLiteral("Today · ") + base;
  if (count == 1) return QStringLiteral("Tomorrow · ") + base;
  if (count == -1) return QStringLiteral("Yesterday · ") + base;
  return base;
}

QCoro::Task<void> MyScheduleCubit::start() {
  ScheduleConfig config = ScheduleConfig::defaults();
  try {
    RestaurantConfigRepository settings(db_);
    auto read = settings.scheduleConfig();
    config = co_await guarded(std::move(read));
  } catch (const std::exception&) {
    config = ScheduleConfig::defaults();
  }
  {
    MyScheduleState next = state();
    next.config = config;
    emit(std::move(next));
  }
  const QDate today = Clock::instance().now().toLocalTime().date();
  // The window is fixed when start() runs and does not move on at midnight.
  sub_ = schedule_->watchForStaff(state().staffId, today.addDays(-1), today.addDays(14));
  QObject::connect(sub_.get(), &tables::WatchNotifier::updated, this, [this, sub = sub_.get()] {
    if (!sub->latest()) return;
    MyScheduleState next = state();
    next.shifts = *sub->latest();
    next.loading = false;
    emit(std::move(next));
  });
  // The engine is a parameter, not a capture: parameters live in the coroutine's frame, while this
  // temporary lambda is gone before the pull ends.
  launch([](SyncEngine& sync) -> QCoro::Task<void> {
    auto pull = sync.pullSchedule(false);
    co_await std::move(pull);
  }(engine()));
}

QCoro::Task<void> MyScheduleCubit::refresh() {
  auto pull = engine().pullSchedule(true);
  co_await guarded(std::move(pull));
}

void MyScheduleCubit::close() { sub_.reset(); }
