/*
 * Runs the shared time clock: it identifies a person by passcode, gathers that person's shift,
 * break and plans, and records punches. Updates are merged into the current state as a set of
 * optional changes, while signing out builds a new state. start() reads the settings before the
 * open shifts, because that read takes its configuration from the state, and then connects the
 * watches. A change in the punch table reads the open shifts again and, when someone is
 * identified, that person's details. OwnerGone is caught ahead of the general handlers and passed
 * on, so it is not treated as a failure to show.
 */
#include "features/time_clock/bloc/time_clock_cubit.h"

#include "core/passcode_throttle.h"

#include <QPointer>
#include <algorithm>

#include "core/clock.h"
#include "core/local_day.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/schedule/repository/schedule_repository.h"
#include "features/staff/repository/staff_repository.h"
#include "services/app_log.h"
#include "services/custom_exception.h"

namespace {

bool sameShift(const std::optional<Shift>& a, const std::optional<Shift>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides are known to be equally present here, so an empty `a` means two empty shifts, and
  // otherwise both can be dereferenced. Only start and status are compared.
  return !a || (a->startedAt == b->startedAt && a->status == b->status);
}

const QString kNeedsReview = QStringLiteral("needs_review");

}  // namespace

bool TimeClockState::operator==(const TimeClockState& o) const {
  return staff == o.staff && sameShift(openShift, o.openShift) && onBreak == o.onBreak &&
         allOpenShifts.size() == o.allOpenShifts.size() && phase == o.phase && error == o.error &&
         message == o.message && pendingSync == o.pendingSync && todayScheduled == o.todayScheduled &&
         usesSchedule == o.usesSchedule && config == o.config && scheduleConfig == o.scheduleConfig;
}

// An empty optional means "leave as it is", so a value can only be removed through a clear flag.
// The flags are applied last and win over a value in the same set: `staff` together with
// `clearStaff` ends with nobody.
TimeClockState TimeClockState::copyWith(const TimeClockChanges& c) const {
  TimeClockState s = *this;
  if (c.allOpenShifts) s.allOpenShifts = *c.allOpenShifts;
  if (c.config) s.config = *c.config;
  if (c.error) s.error = c.error;
  if (c.message) s.message = c.message;
  if (c.onBreak) s.onBreak = *c.onBreak;
  if (c.openShift) s.openShift = c.openShift;
  if (c.pendingSync) s.pendingSync = *c.pendingSync;
  if (c.phase) s.phase = *c.phase;
  if (c.scheduleConfig) s.scheduleConfig = *c.scheduleConfig;
  if (c.staff) s.staff = c.staff;
  if (c.todayScheduled) s.todayScheduled = *c.todayScheduled;
  if (c.usesSchedule) s.usesSchedule = *c.usesSchedule;
  if (c.clearStaff) {
    s.staff.reset();
    // The plans belong to the person, so they go together with the staff reference.
    s.todayScheduled.clear();
    s.usesSchedule = false;
  }
  if (c.clearShift) s.openShift.reset();
  if (c.clearError) s.error.reset();
  return s;
}

std::vector<Shift> TimeClockState::abandoned() const {
  std::vector<Shift> out;
  for (const auto& s : allOpenShifts) {
    if (s.status == kNeedsReview) out.push_back(s);
  }
  return out;
}

std::optional<ScheduledShift> TimeClockState::currentScheduled(const QDateTime& now) const {
  for (const auto& plan : todayScheduled) {
    // With 15 minutes of early clock-in and 30 of grace, a plan from 09:00 to 17:00 holds from
    // 08:45 to 17:30, both ends included. Where windows overlap, the plan earlier in the list is
    // returned.
    const QDateTime opens = plan.startLocalDateTime().addSecs(-scheduleConfig.earlyClockInMinutes * 60);
    const QDateTime closes = plan.endLocalDateTime().addSecs(scheduleConfig.lateGraceMinutes * 60);
    if (now >= opens && now <= closes) return plan;
  }
  return std::nullopt;
}

std::optional<QString> TimeClockState::offScheduleReason(const QDateTime& now) const {
  // Someone without any plan in the surrounding weeks has `usesSchedule` false and is not asked.
  if (!scheduleConfig.promptOffScheduleClockIn || !usesSchedule) return std::nullopt;
  if (currentScheduled(now)) return std::nullopt;
  // These pointers refer into `todayScheduled`, which stays unchanged for the length of this call.
  std::vector<const ScheduledShift*> later;
  for (const auto& plan : todayScheduled) {
    if (ScheduledShift::_at(ScheduledShift::parseDate(plan.localDate), plan.startLocal) > now) later.push_back(&plan);
  }
  // Start times are compared as text, which gives the order of the day only while hours are
  // written with two digits: "09:00" sorts before "17:00", but "9:00" would sort after it.
  std::stable_sort(later.begin(), later.end(),
                   [](const ScheduledShift* a, const ScheduledShift* b) { return a->startLocal < b->startLocal; });
  if (!later.empty()) {
    return QStringLiteral("Your next shift today starts at ") + _clock(later.front()->startLocal) +
           QStringLiteral(". Clock in now anyway?");
  }
  // Reached when no plan starts later. An empty list means no shift today, otherwise the planned
  // ones have already begun and `now` lies outside their windows.
  if (todayScheduled.empty()) return QStringLiteral("You're not on today's schedule. Clock in anyway?");
  return QStringLiteral("You're outside your scheduled hours. Clock in anyway?");
}

QString TimeClockState::_clock(const QString& hhmm) {
  const QStringList parts = hhmm.split(QLatin1Char(':'));
  bool ok = false;
  int h = parts.value(0).toInt(&ok);
  if (!ok) h = 0;
  // Hours 0 and 12 both show as 12: "00:15" gives "12:15 AM", "12:15" gives "12:15 PM" and "13:05"
  // gives "1:05 PM". An unreadable hour counts as 0, and missing minutes become "00".
  const int shown = h % 12 == 0 ? 12 : h % 12;
  const QString minutes = parts.size() > 1 ? parts[1] : QStringLiteral("00");
  return QString::number(shown) + QLatin1Char(':') + minutes + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

TimeClockCubit::TimeClockCubit(AppDatabase& db, QObject* parent)
    : Cubit<TimeClockState>(TimeClockState{}, parent), db_(db), punches_(db) {}

TimeClockCubit::~TimeClockCubit() = default;

QCoro::Task<void> TimeClockCubit::start() {
  try {
    RestaurantConfigRepository settings(db_);
    auto readClock = settings.timesheetConfig();
    const TimesheetConfig config = co_await guarded(std::move(readClock));
    auto readSchedule = settings.scheduleConfig();
    const ScheduleConfig schedule = co_await guarded(std::move(readSchedule));
    change({.config = config, .scheduleConfig = schedule});
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception&) {
    // unreadable settings: the defaults stay
  }
  auto refresh = _refreshOpenShifts();
  co_await guarded(std::move(refresh));

  punchWatch_ = punches_.watchPunches();
  connect(punchWatch_.get(), &tables::WatchNotifier::updated, this,
          [this] { StateHolder::launch(_refreshOpenShifts()); });
  pendingWatch_ = punches_.watchPendingCount();
  connect(pendingWatch_.get(), &tables::WatchNotifier::updated, this, [this] {
    // Until the watch has delivered a count there is no latest value, and 0 is shown.
    const auto& count = pendingWatch_->latest();
    change({.pendingSync = count ? *count : 0});
  });
  // Fresh passcode and staff caches for the next identification; a failure only leaves them as they are.
  StateHolder::launch([]() -> QCoro::Task<void> {
    // The lambda captures nothing, as its closure object is gone after the call while the
    // coroutine may still be suspended.
    StaffRepository staff;
    auto refreshCache = staff.refreshPasscodeCache();
    co_await std::move(refreshCache);
  }());
}

QCoro::Task<void> TimeClockCubit::_refreshOpenShifts() {
  const TimesheetConfig config = state().config;
  auto read = punches_.openShifts(config);
  auto open = co_await guarded(std::move(read));
  change({.allOpenShifts = std::move(open)});
  if (state().staff) {
    // The person is passed by value, so a sign-out during the wait cannot change whom this refresh
    // is for.
    auto refresh = _refreshFor(*state().staff);
    co_await guarded(std::move(refresh));
  }
}

QCoro::Task<void> TimeClockCubit::identify(QString passcode) {
  PasscodeThrottle& throttle = PasscodeThrottle::of(PasscodeThrottle::timeClock);
  // Leaves the state as it was, so an attempt made during the waiting time shows no new error.
  if (throttle.waiting()) co_return;
  change({.phase = ClockPhase::resolving, .clearError = true});
  std::optional<UserModel> user;
  try {
    auto resolve = StaffIdentity::resolveStaffByPasscode(passcode);
    user = co_await guarded(std::move(resolve));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // A lookup that broke must not leave the keypad dead.
    change({.error = messageOf(e), .phase = ClockPhase::idle, .clearStaff = true, .clearShift = true});
    co_return;
  }
  if (!user) {
    // Only an unknown passcode is reported to the throttle here; a lookup that threw has already
    // returned above.
    throttle.refused();
    change({.error = QStringLiteral("Passcode not recognised."),
            .phase = ClockPhase::idle,
            .clearStaff = true,
            .clearShift = true});
    co_return;
  }
  bool ok = false;
  qint64 id = user->userid.trimmed().toLongLong(&ok);
  if (!ok) id = 0;
  const StaffRef staff{id, user->username};
  // Compared trimmed and in lower case, so spacing around the name or its capitals make no
  // difference.
  if (staff.name.trimmed().toLower() == QStringLiteral("default staff")) {
    change({.error = QStringLiteral("Default Staff is a shared account and cannot clock in."),
            .phase = ClockPhase::idle,
            .clearStaff = true,
            .clearShift = true});
    co_return;
  }
  // The state does not hold this person yet, so the flag lets the refresh past its stale check.
  // The same refresh ends the resolving phase, whether it succeeds or fails.
  auto refresh = _refreshFor(staff, true);
  co_await guarded(std::move(refresh));
}

// Works in two stages: shift and break must be readable, while the plans are optional and their
// failure only turns the schedule question off. The result is emitted as one change at the end, so
// the screen does not see a new person with the previous one's shift.
QCoro::Task<void> TimeClockCubit::_refreshFor(StaffRef staff, bool identifying) {
  std::optional<Shift> openShift;
  bool onBreak = false;
  try {
    auto readShift = punches_.openShiftFor(staff.id, state().config);
    openShift = co_await guarded(std::move(readShift));
    // Without an open shift the break is not looked up and counts as not running.
    if (openShift) {
      auto readBreak = _hasOpenBreak(staff.id);
      onBreak = co_await guarded(std::move(readBreak));
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // The store failed: back to idle with the failure shown (a punch's own failure stays the one
    // shown), whatever was under way. An identification that cannot be completed identifies nobody.
    if (identifying || state().staff == staff) {
      TimeClockChanges c{.phase = punchInFlight_ ? ClockPhase::punching : ClockPhase::idle};
      if (!state().error) c.error = messageOf(e);
      c.clearStaff = identifying;
      c.clearShift = identifying;
      change(c);
    }
    co_return;
  }

  const QDate today = Clock::instance().now().toLocalTime().date();
  const QDateTime midnight = LocalDay::start(today);
  std::vector<ScheduledShift> todays;
  bool usesSchedule = false;
  try {
    ScheduleRepository plans(db_);
    auto readNear = plans.forStaff(staff.id, today.addDays(-1), today);
    const auto candidates = co_await guarded(std::move(readNear));
    const QString todayText = ScheduledShift::formatDate(today);
    for (const auto& plan : candidates) {
      // Yesterday's plans are kept only when they run past midnight: 22:00 to 02:00 still matters
      // today, 14:00 to 22:00 does not.
      if (plan.localDate == todayText || plan.endLocalDateTime() > midnight) todays.push_back(plan);
    }
    // One plan within seven days either side is enough to count as scheduled staff, so a person
    // with a day off today can still be asked before clocking in.
    auto readWeeks = plans.forStaff(staff.id, today.addDays(-7), today.addDays(7));
    usesSchedule = !(co_await guarded(std::move(readWeeks))).empty();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception&) {
    usesSchedule = false;
  }

  // Someone else identified meanwhile, or "Not you?" was pressed: this refresh is stale.
  if (!identifying && state().staff != staff) co_return;
  TimeClockChanges c{.onBreak = onBreak,
                     .phase = punchInFlight_ ? ClockPhase::punching : ClockPhase::idle,
                     .staff = staff,
                     .todayScheduled = std::move(todays),
                     .usesSchedule = usesSchedule};
  // An absent `openShift` would mean "unchanged" and leave the old shift in place, so having none
  // has to be said through the clear flag.
  if (openShift) c.openShift = *openShift;
  else c.clearShift = true;
  change(c);
}

// Relies on the punches coming oldest first. A start followed by an end leaves "break_end" and
// gives false, a further start gives true, and a clock-in or clock-out wipes whatever came before
// it.
QCoro::Task<bool> TimeClockCubit::_hasOpenBreak(qint64 staffId) {
  auto read = punches_.punchesForStaff(staffId);
  const auto punches = co_await guarded(std::move(read));
  std::optional<QString> last;
  for (const auto& p : punches) {
    if (p.type == QLatin1String("break_start") || p.type == QLatin1String("break_end")) last = p.type;
    if (p.type == QLatin1String("clock_in") || p.type == QLatin1String("clock_out")) last.reset();
  }
  co_return last == QStringLiteral("break_start");
}

QCoro::Task<void> TimeClockCubit::_punch(Action action, QString message) {
  // The flag is checked besides the phase because a sign-out during a punch returns the phase to
  // idle while the recording still runs.
  if (!state().staff || state().phase != ClockPhase::idle || punchInFlight_) co_return;
  const StaffRef staff = *state().staff;
  // Set before the first wait, so no other call can slip in between the check and the flag.
  punchInFlight_ = true;
  change({.phase = ClockPhase::punching, .clearError = true});
  try {
    auto run = action(punches_, staff);
    co_await guarded(std::move(run));
    change({.message = message});
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // Stays visible through the refresh below, which does not replace an error that is already
    // there.
    change({.error = QStringLiteral("Could not record the punch: ") + messageOf(e)});
  }
  // Lowered before the refresh, which picks its phase from this flag and would otherwise emit
  // punching again.
  punchInFlight_ = false;
  auto refresh = _refreshFor(staff);
  co_await guarded(std::move(refresh));
  // Whatever the refresh met, the buttons come back.
  if (state().phase == ClockPhase::punching) change({.phase = ClockPhase::idle});
  try {
    auto refreshAll = _refreshOpenShifts();
    co_await guarded(std::move(refreshAll));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // The punch itself is already settled at this point, so a failed re-read is only logged and
    // not shown as a punch error.
    dd(QStringLiteral("time clock: open shifts not refreshed: ") + messageOf(e));
  }
}

QCoro::Task<void> TimeClockCubit::clockIn() {
  return _punch([](PunchRepository& r, StaffRef s) { return r.clockIn(s.id, s.name); }, QStringLiteral("Clocked in"));
}

QCoro::Task<void> TimeClockCubit::clockOut() {
  return _punch([](PunchRepository& r, StaffRef s) { return r.clockOut(s.id, s.name); }, QStringLiteral("Clocked out"));
}

QCoro::Task<void> TimeClockCubit::startBreak(bool paid) {
  // `paid` is captured by value, since the action can outlive this call inside the suspended
  // coroutine.
  return _punch([paid](PunchRepository& r, StaffRef s) { return r.startBreak(paid, s.id, s.name); },
                QStringLiteral("Break started"));
}

QCoro::Task<void> TimeClockCubit::endBreak() {
  return _punch([](PunchRepository& r, StaffRef s) { return r.endBreak(s.id, s.name); },
                QStringLiteral("Back from break"));
}

// Keeps what belongs to the device and drops everything about the person, including error and
// message. A punch under way is not cancelled: its flag stays up and blocks the next one, and its
// later refresh finds the person gone and changes nothing about them.
void TimeClockCubit::signOut() {
  TimeClockState fresh;
  fresh.allOpenShifts = state().allOpenShifts;
  fresh.pendingSync = state().pendingSync;
  fresh.config = state().config;
  fresh.scheduleConfig = state().scheduleConfig;
  emit(std::move(fresh));
}

void TimeClockCubit::close() {
  // Gives up this cubit's share of both watches; start() creates them anew.
  punchWatch_.reset();
  pendingWatch_.reset();
}
