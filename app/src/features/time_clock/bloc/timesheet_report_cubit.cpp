/*
 * Builds the timesheet report for a date range. A load shows the loading state, reads the
 * settings, projects the punches into shifts, grades them against the plans where it can, and sums
 * them into rows; the outcome arrives in one emitted state. Changing the range and closing an
 * abandoned shift both end in a new load. The CSV exports work from the state last emitted and
 * read nothing themselves.
 */
#include "features/time_clock/bloc/timesheet_report_cubit.h"

#include <QPointer>

#include "core/clock.h"
#include "core/local_day.h"
#include "features/schedule/models/adherence_projection.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/schedule/repository/schedule_repository.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"
#include "tables/setting_table.h"

int TimesheetReportState::needsReviewCount() const {
  int n = 0;
  for (const auto& s : shifts) n += s.status == QStringLiteral("needs_review") ? 1 : 0;
  return n;
}

int TimesheetReportState::adherenceCount(const QString& status) const {
  int n = 0;
  for (const auto& v : adherence) n += v.status == status ? 1 : 0;
  return n;
}

double TimesheetReportState::totalHours() const {
  double total = 0;
  // Converted to double before dividing, so part hours survive: 5400 net seconds add 1.5.
  for (const auto& r : rows) total += double(r.netSeconds()) / 3600.0;
  return total;
}

// Runs while the base class is being constructed, so it must not rely on members. Opened on 14 May
// at 10:00, the range goes from the start of 1 May to that moment.
TimesheetReportState TimesheetReportCubit::initialState() {
  const QDateTime now = Clock::instance().now().toLocalTime();
  TimesheetReportState s;
  s.from = LocalDay::start(QDate(now.date().year(), now.date().month(), 1));
  s.to = now;
  return s;
}

TimesheetReportCubit::TimesheetReportCubit(AppDatabase& db, QObject* parent)
    : Cubit<TimesheetReportState>(initialState(), parent), db_(db), punches_(db) {}

QCoro::Task<void> TimesheetReportCubit::load() {
  // The cubit may be destroyed during a wait, so the guard is tested after waiting and before a
  // member or the state is used again.
  QPointer<TimesheetReportCubit> guard(this);
  {
    TimesheetReportState next = state();
    next.loading = true;
    next.error.reset();
    emit(std::move(next));
  }
  TimesheetConfig config;
  try {
    auto read = SettingRows(db_).value(SettingNames::timesheetConfig);
    config = TimesheetConfig::fromJson(co_await std::move(read));
  } catch (...) {
    // Any failure to read or parse the setting falls back to the defaults, so the report can still
    // be built.
    config = *TimesheetConfig::defaults();
  }
  if (!guard) co_return;
  // Copied once, so the steps below work on the same range even if the state changes during a
  // wait.
  const QDateTime from = state().from;
  const QDateTime to = state().to;
  // A shift's day is the restaurant's: the punches are read over the restaurant's days, the same
  // days the report groups them by.
  UtcOffset offset;
  // Left empty when the settings cannot be read, which skips the grading below and leaves the
  // default offset in use.
  std::optional<ScheduleConfig> schedule;
  try {
    RestaurantConfigRepository settings(db_);
    auto readSchedule = settings.scheduleConfig();
    schedule = co_await std::move(readSchedule);
    offset = schedule->utcOffset();
  } catch (const std::exception& e) {
    dd(QStringLiteral("timesheet adherence skipped: ") + messageOf(e));
  }
  if (!guard) co_return;
  try {
    // The end is the start of the day after `to`, so the last day counts in full whatever time
    // `to` carries: 1 to 14 May asks for the starts of 1 May and 15 May.
    auto read = punches_.punchesForPeriod(offset.dayStart(from.date()), offset.dayStart(to.date().addDays(1)));
    const auto punches = co_await std::move(read);
    if (!guard) co_return;
    const QDateTime now = Clock::instance().now().toUTC();
    auto shifts = ShiftProjection::project(punches, config.maxShiftSeconds(), now, config.clockSkewToleranceSeconds());
    // Graded against the published plans from the day before the range to its last day; a
    // failure here leaves the report without adherence.
    std::vector<ScheduleAdherence> verdicts;
    QHash<QString, ScheduledShiftTableData> scheduledById;
    if (schedule) {
      try {
        ScheduleRepository planStore(db_);
        auto readPlans = planStore.shiftsBetween(from.date().addDays(-1), to.date());
        const std::vector<ScheduledShift> plans = co_await std::move(readPlans);
        if (!guard) co_return;
        if (!plans.empty()) {
          // The shifts are annotated first because the verdicts are then projected from the
          // annotated list.
          shifts = AdherenceProjection::annotate(shifts, plans, *schedule, now);
          verdicts = AdherenceProjection::project(plans, shifts, *schedule, now);
          for (const auto& plan : plans) scheduledById.insert(plan.clientShiftId, plan.toRow());
        }
      } catch (const std::exception& e) {
        // Verdicts and plans are dropped together, so the report does not carry one without the
        // other. Shifts already annotated stay that way.
        verdicts.clear();
        scheduledById.clear();
        dd(QStringLiteral("timesheet adherence skipped: ") + messageOf(e));
      }
    }
    if (!guard) co_return;
    auto loadDirectory = PayPeriodDirectory::load(std::make_shared<const TimesheetConfig>(config));
    const PayPeriodDirectory directory = co_await std::move(loadDirectory);
    if (!guard) co_return;
    // The lambda holds the directory by reference, which works because there is no wait between
    // here and the end of its scope.
    auto rows = TimesheetReportRepository::summarise(
        shifts, from, [&directory](qint64 staffId) { return directory.forStaff(staffId); }, to, offset);
    TimesheetReportState next = state();
    next.rows = std::move(rows);
    next.shifts = std::move(shifts);
    next.loading = false;
    next.adherence = std::move(verdicts);
    next.scheduledById = std::move(scheduledById);
    next.tzOffset = offset;
    emit(std::move(next));
  } catch (const std::exception& e) {
    if (!guard) co_return;
    // Starts from the current state, so the rows of the previous load stay in place beside the
    // error.
    TimesheetReportState next = state();
    next.loading = false;
    next.error = messageOf(e);
    emit(std::move(next));
  }
}

QCoro::Task<void> TimesheetReportCubit::setRange(QDateTime from, QDateTime to) {
  QPointer<TimesheetReportCubit> guard(this);
  TimesheetReportState next = state();
  next.from = from;
  next.to = to;
  // Has to precede the load, which takes its range from the state.
  emit(std::move(next));
  auto run = load();
  co_await std::move(run);
}

QCoro::Task<void> TimesheetReportCubit::closeAbandoned(qint64 actorStaffId, QDateTime at, QString reason, Shift shift) {
  QPointer<TimesheetReportCubit> guard(this);
  auto close = punches_.closeAbandonedShift(actorStaffId, at.toUTC(), reason, shift);
  // A close that throws passes its error to the caller, and the report is not loaded again.
  co_await std::move(close);
  if (!guard) co_return;
  auto run = load();
  co_await std::move(run);
}

QString TimesheetReportCubit::csv() const {
  // Passes the offset the rows were grouped with, not one read afresh, so the export matches the
  // report on screen.
  return TimesheetReportRepository::toCsv(state().rows, state().scheduledById, state().tzOffset);
}

QString TimesheetReportCubit::summaryCsv() const { return TimesheetReportRepository::toSummaryCsv(state().rows); }
