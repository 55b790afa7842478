/*
 * Drives the weekly schedule editor: it holds the shown week, its shifts, the staff and the
 * outcome of jobs in one state. Watches on the local store feed shifts, weeks, settings and the
 * pending count into that state, so edits go to the repository and do not change the shift list
 * themselves. Changing the week means emitting the new start first and then replacing the week's
 * watch, which reads its range from the state. After a wait the state is copied anew before it is
 * changed, so updates that arrived meanwhile are kept.
 */
#include "features/schedule/bloc/schedule_cubit.h"

#include <QPointer>
#include <algorithm>

#include "core/clock.h"
#include "core/local_day.h"
#include "features/staff/service/staff_permissions.h"
#include "services/custom_exception.h"
#include "services/sync_engine.h"
#include "tables/app_database.h"

namespace {

QDateTime todayLocal() { return Clock::instance().now().toLocalTime(); }

}  // namespace

bool ScheduleState::operator==(const ScheduleState& o) const {
  const ScheduleWeek* mine = week();
  const ScheduleWeek* theirs = o.week();
  const auto versionOf = [](const ScheduleWeek* w) { return w ? std::optional<qint64>(w->version) : std::nullopt; };
  const auto statusOf = [](const ScheduleWeek* w) { return w ? std::optional<QString>(w->status) : std::nullopt; };
  // Shifts are compared in full, but weeks, staff and positions only by count, plus version and
  // status of the shown week. A new field takes part in equality only once it is added here.
  return weekStart == o.weekStart && shifts == o.shifts && weeks.size() == o.weeks.size() &&
         versionOf(mine) == versionOf(theirs) && statusOf(mine) == statusOf(theirs) && staff.size() == o.staff.size() &&
         positions.size() == o.positions.size() && config.weekStartsOn == o.config.weekStartsOn &&
         loading == o.loading && busy == o.busy && pendingSync == o.pendingSync && error == o.error &&
         message == o.message;
}

std::vector<QDate> ScheduleState::days() const {
  std::vector<QDate> out;
  for (int i = 0; i < 7; ++i) out.push_back(weekStart.date().addDays(i));
  return out;
}

// Weeks are matched by the text of their start date; null means the shown week has no record yet.
const ScheduleWeek* ScheduleState::week() const { return findWeek(weeks, ScheduledShift::formatDate(weekStart)); }

std::vector<ScheduleRow> ScheduleState::rows() const {
  std::vector<ScheduleRow> list;
  auto indexOf = [&list](qint64 id) -> int {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].staffId && *list[i].staffId == id) return int(i);
    }
    return -1;
  };
  for (const auto& member : staff) {
    // Inactive members are left out here, but one who still has a shift in the week gets a row
    // from the loop over the shifts below.
    if (member.status().toLower() != QStringLiteral("active")) continue;
    if (member.name().trimmed().toLower() == QStringLiteral("default staff")) continue;
    ScheduleRow row{member.id(), member.name(), member.role() ? member.role()->name : QString()};
    const int at = indexOf(member.id());
    // An id that appears twice keeps one row: the later entry replaces the earlier one in its
    // place.
    if (at >= 0) {
      list[size_t(at)] = row;
    } else {
      list.push_back(row);
    }
  }
  for (const auto& s : shifts) {
    // Keeps shifts visible when their owner is not in the staff list, for instance before it has
    // loaded. indexOf also sees rows added by this loop, so three shifts of one such person give
    // one row.
    if (s.staffId && indexOf(*s.staffId) < 0) list.push_back(ScheduleRow{s.staffId, s.staffName, QString()});
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const ScheduleRow& a, const ScheduleRow& b) { return a.name.toLower() < b.name.toLower(); });
  // Inserted after the sort so that it stays on top whatever the names are; its empty staff id is
  // what cell() matches for unassigned shifts.
  list.insert(list.begin(), ScheduleRow{std::nullopt, QStringLiteral("Open shifts"), QString()});
  return list;
}

std::vector<ScheduledShift> ScheduleState::cell(std::optional<qint64> staffId, const QDate& day) const {
  const QString key = ScheduledShift::formatDate(day);
  std::vector<ScheduledShift> out;
  for (const auto& s : shifts) {
    // Two empty optionals are equal, so an empty staffId selects exactly the shifts that nobody
    // holds.
    if (s.localDate == key && s.staffId == staffId) out.push_back(s);
  }
  return out;
}

int ScheduleState::draftCount() const {
  return int(std::count_if(shifts.begin(), shifts.end(), [](const ScheduledShift& s) { return s.isDraft(); }));
}

int ScheduleState::conflictCount() const {
  return int(std::count_if(shifts.begin(), shifts.end(), [](const ScheduledShift& s) { return s.hasConflict(); }));
}

bool ScheduleState::hasUnpublished() const {
  if (draftCount() > 0) return true;
  const ScheduleWeek* w = week();
  // Without drafts the week's own record decides: an unpublished record with three shifts gives
  // true, while a missing record or an empty week gives false.
  return w && !w->isPublished() && !shifts.empty();
}

double ScheduleState::plannedHours() const {
  qint64 minutes = 0;
  for (const auto& s : shifts) minutes += s.plannedNetMinutes();
  return double(minutes) / 60.0;
}

bool ScheduleState::canEdit() { return StaffPermissions::can(QStringLiteral("schedule"), QStringLiteral("edit")); }

ScheduleState ScheduleCubit::initialState() {
  ScheduleState s;
  // A provisional week, so the state is usable before start() has read the configured start day.
  s.weekStart = ScheduleWeekResolver::weekStart(todayLocal(), 1);
  return s;
}

ScheduleCubit::ScheduleCubit(AppDatabase& db, SyncEngine* engine, QObject* parent)
    : Cubit<ScheduleState>(initialState(), parent),
      db_(db),
      engine_(engine),
      schedule_(std::make_shared<ScheduleRepository>(db, engine)),
      settings_(std::make_shared<RestaurantConfigRepository>(db)),
      staffRepository_(std::make_shared<StaffRepository>()) {}

SyncEngine& ScheduleCubit::engine() { return engine_ ? *engine_ : SyncEngine::instance(); }

QCoro::Task<void> ScheduleCubit::start() {
  ScheduleConfig config = ScheduleConfig::defaults();
  try {
    // Read before the watches are set up, so the first shift query already covers the right week.
    // A failed read falls back to the defaults and does not stop the start.
    auto read = settings_->scheduleConfig();
    config = co_await guarded(std::move(read));
  } catch (const std::exception&) {
    config = ScheduleConfig::defaults();
  }
  {
    // The first week shown is the one that contains today, with the configured start day.
    ScheduleState next = state();
    next.config = config;
    next.weekStart = ScheduleWeekResolver::weekStart(todayLocal(), config.weekStartsOn);
    emit(std::move(next));
  }
  configSub_ = settings_->watchScheduleConfig();
  // The raw pointer is captured on purpose: a shared one would be stored in the query's own
  // connection, and the query would keep itself alive after a reset.
  QObject::connect(configSub_.get(), &tables::WatchNotifier::updated, this, [this, sub = configSub_.get()] {
    if (sub->latest()) applyConfig(*sub->latest());
  });
  weeksSub_ = schedule_->watchWeeks();
  QObject::connect(weeksSub_.get(), &tables::WatchNotifier::updated, this, [this, sub = weeksSub_.get()] {
    if (!sub->latest()) return;
    ScheduleState next = state();
    next.weeks = *sub->latest();
    emit(std::move(next));
  });
  pendingSub_ = schedule_->watchPendingCount();
  QObject::connect(pendingSub_.get(), &tables::WatchNotifier::updated, this, [this, sub = pendingSub_.get()] {
    if (!sub->latest()) return;
    ScheduleState next = state();
    next.pendingSync = *sub->latest();
    emit(std::move(next));
  });
  // The watches are in place before the network work below is launched, so changes it makes to the
  // store are seen. start() does not wait for that work.
  _watchWeek();
  launch(_loadStaff());
  launch(refresh());
}

void ScheduleCubit::applyConfig(const ScheduleConfig& config) {
  ScheduleState next = state();
  next.config = config;
  // Compared while state() still holds the old settings. With the same start day, the shown week
  // and its watch can stay.
  if (config.weekStartsOn == state().config.weekStartsOn) {
    emit(std::move(next));
    return;
  }
  // Moves to the week that contains the old start: with Monday 3/10 shown and Sunday as the new
  // first day, the week now starts on Sunday 3/9.
  next.weekStart = ScheduleWeekResolver::weekStart(state().weekStart, config.weekStartsOn);
  emit(std::move(next));
  _watchWeek();
}

void ScheduleCubit::_watchWeek() {
  // The old query goes first, so it cannot deliver another week's shifts into the new one. The
  // range comes from state(), so callers must emit the new weekStart before this call.
  weekSub_.reset();
  weekSub_ = schedule_->watchBetween(state().weekStart.date(), state().weekEnd(), true);
  QObject::connect(weekSub_.get(), &tables::WatchNotifier::updated, this, [this, sub = weekSub_.get()] {
    if (!sub->latest()) return;
    ScheduleState next = state();
    next.shifts = *sub->latest();
    next.loading = false;
    emit(std::move(next));
  });
}

QCoro::Task<void> ScheduleCubit::_loadStaff() {
  // The local shared pointer keeps the repository alive while its requests are awaited, whatever
  // happens to the cubit.
  const std::shared_ptr<StaffRepository> staff = staffRepository_;
  try {
    auto fetchStaff = staff->fetchStaff();
    std::vector<StaffModel> list = co_await guarded(std::move(fetchStaff));
    auto fetchRoles = staff->fetchRoles();
    const StaffRolesReply roles = co_await guarded(std::move(fetchRoles));
    QStringList positions;
    for (const auto& role : roles.roles) {
      if (!role.name().isEmpty()) positions.push_back(role.name());
    }
    // Reached only when both requests succeeded, so staff and positions change together; if the
    // roles fail, the fetched staff list is dropped too.
    ScheduleState next = state();
    next.staff = std::move(list);
    next.positions = positions;
    emit(std::move(next));
  } catch (const std::exception&) {
    // Staff and positions keep what they had.
  }
}

QCoro::Task<void> ScheduleCubit::refresh() {
  SyncEngine& sync = engine();
  // Local edits are sent before the pull, so the server has them when its data is fetched.
  auto push = sync.flushScheduleMutations();
  co_await guarded(std::move(push));
  auto pullAll = sync.pullSchedule(true);
  co_await guarded(std::move(pullAll));
  const QDateTime current = ScheduleWeekResolver::weekStart(todayLocal(), state().config.weekStartsOn);
  // Weeks further away, past or future, get a pull of their own. With the current week starting
  // 3/10, the week of 3/24 is 14 days off and is skipped, while 3/31 is 21 days off and is pulled.
  if (std::abs(ScheduleWeekResolver::daysBetween(current, state().weekStart)) > 14) {
    const std::shared_ptr<ScheduleRepository> schedule = schedule_;
    auto pullWeek = schedule->pull(state().weekStart.date(), state().weekEnd());
    co_await guarded(std::move(pullWeek));
  }
  // Ends the loading display once the pulls are through, even if the watch has not delivered
  // anything yet.
  ScheduleState next = state();
  next.loading = false;
  emit(std::move(next));
}

void ScheduleCubit::goToWeek(QDateTime weekStart) {
  ScheduleState next = state();
  // Only the calendar date of the argument counts; the time is reset to the start of that local
  // day.
  next.weekStart = LocalDay::start(weekStart.date());
  next.loading = true;
  emit(std::move(next));
  // Must follow the emit, because the new query takes its range from the state. The earlier shifts
  // stay in the state, marked as loading, until the new query delivers.
  _watchWeek();
  launch(refresh());
}

void ScheduleCubit::thisWeek() { goToWeek(ScheduleWeekResolver::weekStart(todayLocal(), state().config.weekStartsOn)); }
void ScheduleCubit::nextWeek() { goToWeek(ScheduleWeekResolver::shiftWeeks(state().weekStart, 1)); }
void ScheduleCubit::previousWeek() { goToWeek(ScheduleWeekResolver::shiftWeeks(state().weekStart, -1)); }

void ScheduleCubit::reportEditFailure(const QString& prefix, const std::exception& e) {
  ScheduleState next = state();
  next.error = prefix + QStringLiteral(": Exception: ") + messageOf(e);
  emit(std::move(next));
}

QCoro::Task<void> ScheduleCubit::createShift(NewShiftInput input) {
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  try {
    // Success emits nothing here: the new shift appears through the week's watch. The same holds
    // for updating and deleting.
    auto create = schedule->create(std::move(input));
    co_await guarded(std::move(create));
  } catch (const std::exception& e) {
    reportEditFailure(QStringLiteral("Could not save the shift"), e);
  }
}

QCoro::Task<void> ScheduleCubit::updateShift(ScheduledShift shift) {
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  try {
    auto update = schedule->update(std::move(shift));
    co_await guarded(std::move(update));
  } catch (const std::exception& e) {
    reportEditFailure(QStringLiteral("Could not save the shift"), e);
  }
}

QCoro::Task<void> ScheduleCubit::deleteShift(ScheduledShift shift) {
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  try {
    auto remove = schedule->deleteShift(std::move(shift));
    co_await guarded(std::move(remove));
  } catch (const std::exception& e) {
    reportEditFailure(QStringLiteral("Could not delete the shift"), e);
  }
}

QCoro::Task<bool> ScheduleCubit::publish() {
  // The flag is shared with copyLastWeek(), so a publish and a copy never overlap. A refused call
  // only sets the error and leaves busy to the job that is running.
  if (jobRunning_) {
    ScheduleState next = state();
    next.error = QStringLiteral("Publish failed: ") + QLatin1String(kAlreadyRunning);
    emit(std::move(next));
    co_return false;
  }
  // Set before the first co_await, so a second tap that arrives while this job is suspended is
  // refused.
  jobRunning_ = true;
  {
    ScheduleState next = state();
    next.busy = true;
    next.error.reset();
    emit(std::move(next));
  }
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  PublishResult result;
  try {
    // The week is fixed at this point; turning to another week during the publish does not change
    // which one is published.
    auto publishing = schedule->publishWeek(state().weekStart.date());
    result = co_await guarded(std::move(publishing));
  } catch (const std::exception& e) {
    // A thrown error becomes a failed result, so the steps that release the flag and clear busy
    // run for it as well.
    result = PublishResult{QStringLiteral("Exception: ") + messageOf(e), false};
  }
  jobRunning_ = false;
  ScheduleState next = state();
  next.busy = false;
  if (result.ok) {
    next.message = QStringLiteral("Week published");
  } else {
    next.error = QStringLiteral("Publish failed: ") + result.message;
  }
  emit(std::move(next));
  co_return result.ok;
}

QCoro::Task<bool> ScheduleCubit::copyLastWeek() {
  if (jobRunning_) {
    ScheduleState next = state();
    next.error = QStringLiteral("Copy failed: ") + QLatin1String(kAlreadyRunning);
    emit(std::move(next));
    co_return false;
  }
  jobRunning_ = true;
  {
    ScheduleState next = state();
    next.busy = true;
    next.error.reset();
    emit(std::move(next));
  }
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  // Kept in a local, so source and target stay a pair even if the user changes weeks meanwhile:
  // with 3/10 shown, the copy goes from 3/3 to 3/10.
  const QDate to = state().weekStart.date();
  CopyResult result;
  try {
    auto copying = schedule->copyWeek(to.addDays(-7), to);
    result = co_await guarded(std::move(copying));
  } catch (const std::exception& e) {
    result = CopyResult{0, QStringLiteral("Exception: ") + messageOf(e), false};
  }
  jobRunning_ = false;
  ScheduleState next = state();
  next.busy = false;
  if (result.ok) {
    // The count comes from the repository's result: created = 5 reads "5 shifts copied as drafts".
    next.message = QString::number(result.created) + QStringLiteral(" shifts copied as drafts");
  } else {
    next.error = QStringLiteral("Copy failed: ") + result.message;
  }
  emit(std::move(next));
  co_return result.ok;
}

QCoro::Task<void> ScheduleCubit::resolveConflict(ScheduledShift shift, bool keepMine) {
  const std::shared_ptr<ScheduleRepository> schedule = schedule_;
  // The choice is carried out by the repository; the shift list in the state changes only when the
  // watch reports it.
  auto resolve = schedule->resolveConflict(std::move(shift), keepMine);
  co_await guarded(std::move(resolve));
}

void ScheduleCubit::clearMessages() {
  ScheduleState next = state();
  next.error.reset();
  next.message.reset();
  emit(std::move(next));
}

void ScheduleCubit::close() {
  // Ends this cubit's hold on its four queries. Launched refreshes and running jobs are not
  // cancelled here.
  weekSub_.reset();
  weeksSub_.reset();
  pendingSub_.reset();
  configSub_.reset();
}
