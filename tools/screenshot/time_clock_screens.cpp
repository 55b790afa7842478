/*
 * Builds the time clock and timesheet widgets from hand-written records. Each public function
 * installs a fixed clock, directly or through a helper, before it makes its screen, then passes
 * the records on through a cubit's preview() or the screen's showData(). Statuses, flags and
 * minutes late are typed in, not worked out here, so they must be kept in step with the times
 * beside them. Two of the shots lay a dialog over their screen with dialogOver().
 */
#include "time_clock_screens.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>

#include "core/clock.h"
#include "features/time_clock/screen/my_timesheet_screen.h"
#include "features/time_clock/screen/time_clock_screen.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "features/time_clock/screen/timesheet_report_screen.h"
#include "screens.h"
#include "services/db_helper.h"

namespace {

// Friday 7 March 2025, 2:05 PM on the device: the fixtures' times are set from it.
FakeClock& timeClockFixtureClock() {
  // Static because setInstance() is given its address, which must stay good after this returns.
  // Each call installs it again, in case another clock was put in since.
  static FakeClock clock(QDateTime(QDate(2025, 3, 7), QTime(14, 5)).toMSecsSinceEpoch());
  Clock::setInstance(&clock);
  return clock;
}

// Takes a day of March 2025 and a time on the device's own clock: five hours behind UTC,
// fixtureAt(7, 9, 2) is 14:02 UTC.
QDateTime fixtureAt(int day, int h, int m) { return QDateTime(QDate(2025, 3, day), QTime(h, m)).toUTC(); }

// Breaks are in seconds, so 1800 is half an hour; a shift without an end is still open.
Shift fixtureShift(qint64 staff, const char* name, QDateTime start, std::optional<QDateTime> end, qint64 paid,
                   qint64 unpaid, const char* status, QStringList flags = {}) {
  Shift s;
  s.staffId = staff;
  s.staffName = QString::fromUtf8(name);
  s.startedAt = start;
  s.endedAt = end;
  s.paidBreakSeconds = paid;
  s.unpaidBreakSeconds = unpaid;
  s.status = QString::fromLatin1(status);
  s.flags = flags;
  return s;
}

ScheduledShift fixturePlan(qint64 staff, const char* name, const char* date, const char* start, const char* end) {
  ScheduledShift p;
  // Made of staff and day, as in plan-41-2025-03-05, so two plans for one person on one day would
  // share an id.
  p.clientShiftId = QStringLiteral("plan-%1-%2").arg(staff).arg(QString::fromLatin1(date));
  p.staffId = staff;
  p.staffName = QString::fromUtf8(name);
  p.localDate = QString::fromLatin1(date);
  p.startLocal = QString::fromLatin1(start);
  p.endLocal = QString::fromLatin1(end);
  p.status = QStringLiteral("published");
  return p;
}

std::vector<Shift> fixtureOpenShifts() {
  // Callers pick by position: the close-shift dialog takes the first, the status shot the second,
  // and the off-schedule shot drops the last. The first began 15 h 25 min before the fixed clock's
  // 14:05.
  return {fixtureShift(44, "Lee Park", fixtureAt(6, 22, 40), std::nullopt, 0, 0, "needs_review", {"over_max_hours"}),
          fixtureShift(41, "Maria Lopez", fixtureAt(7, 9, 2), std::nullopt, 0, 1800, "open"),
          fixtureShift(42, "Sam Carter", fixtureAt(7, 11, 30), std::nullopt, 0, 0, "open")};
}

TimeClockScreen* fixtureTimeClock(const std::function<void(TimeClockState&)>& shape) {
  timeClockFixtureClock();
  auto* cubit = new TimeClockCubit(DbHelper::instance().database());
  TimeClockState s;
  s.allOpenShifts = fixtureOpenShifts();
  s.pendingSync = 3;
  // Runs after the defaults are set, so a shot can change or remove them, and before preview()
  // hands the state over.
  shape(s);
  cubit->preview(s);
  return new TimeClockScreen(cubit);
}

}  // namespace

QWidget* timeClockScreen(TimeClockShot shot) {
  switch (shot) {
    case TimeClockShot::status:
      return fixtureTimeClock([](TimeClockState& s) {
        s.staff = StaffRef{41, QStringLiteral("Maria Lopez")};
        s.openShift = s.allOpenShifts[1];
        s.todayScheduled = {fixturePlan(41, "Maria Lopez", "2025-03-07", "09:00", "17:00")};
        s.usesSchedule = true;
      });
    case TimeClockShot::keypad: {
      auto* screen = fixtureTimeClock([](TimeClockState& s) {
        s.error = QStringLiteral("Passcode not recognised.");
      });
      for (int d : {4, 1, 7}) screen->keypad()->pressDigit(d);
      return screen;
    }
    case TimeClockShot::offSchedule: {
      auto* screen = fixtureTimeClock([](TimeClockState& s) {
        s.staff = StaffRef{42, QStringLiteral("Sam Carter")};
        // The last open shift is this same person's, and someone about to clock in must not be on
        // the clock already. The plan starts at 17:00, 2 h 55 min after the fixed time.
        s.allOpenShifts.pop_back();
        s.todayScheduled = {fixturePlan(42, "Sam Carter", "2025-03-07", "17:00", "23:00")};
        s.usesSchedule = true;
      });
      screen->clockInWithPrompt();
      QCoreApplication::processEvents();
      // Looked for only after events have run, so the dialog has had its chance to open; if there
      // is none, the screen is returned alone.
      auto* ask = screen->findChild<QDialog*>(QStringLiteral("ConfirmDialog"));
      if (!ask) return screen;
      QWidget* preview = dialogOver(screen, ask);
      ask->show();  // it was open on its own; as a child it shows with the preview
      return preview;
    }
  }
  return nullptr;
}

QWidget* timesheetsScreen() {
  timeClockFixtureClock();
  auto* cubit = new TimesheetReportCubit(DbHelper::instance().database());
  TimesheetReportState s = TimesheetReportCubit::initialState();
  s.from = QDateTime(QDate(2025, 3, 1), QTime(0, 0));
  s.to = QDateTime(QDate(2025, 3, 7), QTime(14, 5));
  const auto plan = fixturePlan(41, "Maria Lopez", "2025-03-05", "09:00", "17:00");
  const auto noShowPlan = fixturePlan(42, "Sam Carter", "2025-03-06", "12:00", "20:00");
  // Starts 20 minutes after the plan's 09:00, the same 20 as in its adherence entry below. The
  // plan's id ties the two together.
  Shift late = fixtureShift(41, "Maria Lopez", fixtureAt(5, 9, 20), fixtureAt(5, 17, 0), 900, 1800, "closed", {"late"});
  late.scheduledShiftId = plan.clientShiftId;
  std::vector<Shift> maria = {fixtureShift(41, "Maria Lopez", fixtureAt(3, 9, 0), fixtureAt(3, 17, 0), 0, 1800, "closed"),
                              fixtureShift(41, "Maria Lopez", fixtureAt(4, 8, 55), fixtureAt(4, 16, 30), 600, 1800, "closed"),
                              late};
  std::vector<Shift> lee = {fixtureShift(44, "Lee Park", fixtureAt(4, 14, 0), fixtureAt(4, 22, 10), 0, 1800, "closed"),
                            fixtureShift(44, "Lee Park", fixtureAt(6, 22, 40), std::nullopt, 0, 0, "needs_review",
                                         {"over_max_hours"})};
  std::vector<Shift> sam = {fixtureShift(42, "Sam Carter", fixtureAt(3, 12, 0), fixtureAt(3, 20, 5), 0, 0,
                                         "needs_review", {"clock_skew"})};
  const PayPeriod period{QDateTime(QDate(2025, 3, 3), QTime(0, 0)), QDateTime(QDate(2025, 3, 17), QTime(0, 0)),
                         PayPeriodType::biweekly};
  s.rows = {TimesheetRow{44, QStringLiteral("Lee Park"), period, lee},
            TimesheetRow{41, QStringLiteral("Maria Lopez"), period, maria},
            TimesheetRow{42, QStringLiteral("Sam Carter"), period, sam}};
  for (const auto* list : {&sam, &maria, &lee})
    for (const auto& shift : *list) s.shifts.push_back(shift);
  // One list across all staff by start time: 3 March 9:00, 3 March 12:00, 4 March 8:55 and so on.
  // No two starts are equal, so the order is fixed.
  std::sort(s.shifts.begin(), s.shifts.end(), [](const Shift& a, const Shift& b) { return a.startedAt < b.startedAt; });
  // One entry for each of four outcomes: no_show has a plan and no shift, unscheduled a shift and
  // no plan, the other two have both.
  s.adherence = {ScheduleAdherence{plan, late, QStringLiteral("late"), 20},
                 ScheduleAdherence{noShowPlan, std::nullopt, QStringLiteral("no_show"), 0},
                 ScheduleAdherence{std::nullopt, maria[0], QStringLiteral("unscheduled"), 0},
                 ScheduleAdherence{fixturePlan(44, "Lee Park", "2025-03-04", "14:00", "22:00"), lee[0],
                                   QStringLiteral("on_time"), 0}};
  s.scheduledById.insert(plan.clientShiftId, plan.toRow());
  cubit->preview(s);
  return new TimesheetReportScreen(cubit);
}

QWidget* closeShiftScreen() {
  // Built first because it installs the fixed clock, against which the 19:30 chosen below is 5 h
  // 25 min in the future.
  QWidget* report = timesheetsScreen();
  auto* dialog = new CloseShiftDialog(fixtureOpenShifts()[0]);
  dialog->reasonField()->setPlainText(QStringLiteral("Forgot to clock out, confirmed with Lee"));
  // A time later than now, refused.
  dialog->setChosen(QDateTime(QDate(2025, 3, 7), QTime(19, 30)));
  // Comes after the reason and time are filled in and before dialogOver(), so the dialog already
  // shows its answer when laid over the report.
  dialog->submit();
  return dialogOver(report, dialog);
}

QWidget* myTimesheetScreen() {
  timeClockFixtureClock();
  auto* screen = new MyTimesheetScreen(41, QStringLiteral("Maria Lopez"));
  // Newest first. The last one, 12.5 hours on 1 March, lies before the pay period that starts on 3
  // March.
  std::vector<Shift> shifts = {
      fixtureShift(41, "Maria Lopez", fixtureAt(7, 9, 2), std::nullopt, 0, 0, "open"),
      fixtureShift(41, "Maria Lopez", fixtureAt(5, 9, 20), fixtureAt(5, 17, 0), 900, 1800, "closed", {"late"}),
      fixtureShift(41, "Maria Lopez", fixtureAt(4, 8, 55), fixtureAt(4, 16, 30), 600, 1800, "closed"),
      fixtureShift(41, "Maria Lopez", fixtureAt(3, 9, 0), fixtureAt(3, 17, 0), 0, 1800, "closed"),
      fixtureShift(41, "Maria Lopez", fixtureAt(1, 10, 0), fixtureAt(1, 22, 30), 0, 0, "needs_review", {"over_max_hours"})};
  screen->showData(shifts,
                   PayPeriod{QDateTime(QDate(2025, 3, 3), QTime(0, 0)), QDateTime(QDate(2025, 3, 17), QTime(0, 0)),
                             PayPeriodType::biweekly},
                   0);
  return screen;
}
