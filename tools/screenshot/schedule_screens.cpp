/*
 * Builds the schedule screens on canned data: the manager's week, the shift editor and the
 * conflict dialog over that week, and one person's own shifts. Each entry point first signs the
 * owner in and fixes the clock, then creates a cubit on the shared database, pushes a handmade
 * state into it with preview() and wraps it in its screen. The two dialog variants start from the
 * same week screen and pass it with their dialog to dialogOver. Shifts are placed by day offset
 * from Monday 10 March 2025, so dates written out elsewhere have to agree with that base.
 */
#include "schedule_screens.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include "core/clock.h"
#include "features/schedule/screen/my_schedule_screen.h"
#include "features/schedule/screen/schedule_screen.h"
#include "features/schedule/screen/shift_editor_dialog.h"
#include "screens.h"
#include "services/db_helper.h"

namespace {

// Run this before building a cubit or screen, so nothing reads the real time first. The clock is
// static because setInstance is given its address, which has to stay valid after this function
// returns. The time is Wednesday 12 March, 10:00 in the machine's local zone, inside the fixture
// week.
void scheduleFixtureClock() {
  ownerAtTheTill();
  static FakeClock clock(QDateTime(QDate(2025, 3, 12), QTime(10, 0)).toMSecsSinceEpoch());
  Clock::setInstance(&clock);
}

StaffModel staffFixture(qint64 id, const char* name, const char* role) {
  return StaffModel::fromMap(
      nlohmann::ordered_json{{"id", id}, {"name", name}, {"status", "active"}, {"role", {{"name", role}}}});
}

// day counts from Monday 10 March, so 4 is Friday the 14th and 9 falls in the following week. No
// staff id means an open shift, whose name argument is ignored. An end earlier than the start,
// such as 22:00 to 04:00, runs past midnight but stays filed under its starting day.
ScheduledShift plannedFixture(std::optional<qint64> staff, const char* name, int day, const char* start, const char* end,
                            const char* position, const char* status = "published", const char* sync = "synced") {
  ScheduledShift s;
  // Built from staff, day and start, e.g. shot-42-2-06:00 and shot-42-2-16:00 for a split day. Two
  // shifts sharing all three would get the same id, even with different ends.
  s.clientShiftId = QStringLiteral("shot-%1-%2-%3").arg(staff.value_or(0)).arg(day).arg(QString::fromLatin1(start));
  s.staffId = staff;
  s.staffName = staff ? QString::fromUtf8(name) : QString();
  s.position = QString::fromLatin1(position);
  s.localDate = ScheduledShift::formatDate(QDate(2025, 3, 10).addDays(day));
  s.startLocal = QString::fromLatin1(start);
  s.endLocal = QString::fromLatin1(end);
  s.status = QString::fromLatin1(status);
  s.syncStatus = QString::fromLatin1(sync);
  s.breakMinutes = 30;
  return s;
}

ScheduledShift conflictFixture() {
  ScheduledShift s = plannedFixture(42, "Sam Carter", 3, "12:00", "20:00", "Grill", "draft", "conflict");
  // The other side of the conflict travels as JSON in lastError: 14:00 to 22:00, published,
  // against 12:00 to 20:00 in the draft. Its date must match day offset 3 above.
  s.lastError = QStringLiteral(R"({"client_shift_id":"x","employee_id":42,"employee_name":"Sam Carter",)"
                               R"("local_date":"2025-03-13","start_local":"14:00","end_local":"22:00",)"
                               R"("status":"published","version":3})");
  return s;
}

ScheduleState weekFixture() {
  ScheduleState s = ScheduleCubit::initialState();
  s.weekStart = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
  s.staff = {staffFixture(41, "Maria Lopez", "Manager"), staffFixture(42, "Sam Carter", "Cook"),
             staffFixture(44, "Lee Park", "Server"), staffFixture(45, "Alexandra Montgomery-Whitfield", "Bartender"),
             staffFixture(46, "Dev Patel", "Host")};
  s.positions = {QStringLiteral("Manager"), QStringLiteral("Cook"), QStringLiteral("Server"), QStringLiteral("Bartender"),
                 QStringLiteral("Host")};
  // Order matters here: index 11 and index 12 are picked out by position further on, so add new
  // shifts at the end.
  s.shifts = {plannedFixture(std::nullopt, "", 4, "17:00", "23:00", "Bar", "draft", "pending"),
              plannedFixture(std::nullopt, "", 5, "11:00", "15:00", "Server"),
              plannedFixture(41, "Maria Lopez", 0, "09:00", "17:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 1, "09:00", "17:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 2, "09:00", "17:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 4, "12:00", "20:00", "Manager", "draft", "pending"),
              plannedFixture(42, "Sam Carter", 0, "06:00", "14:00", "Cook"),
              plannedFixture(42, "Sam Carter", 2, "06:00", "10:00", "Cook"),
              plannedFixture(42, "Sam Carter", 2, "16:00", "22:00", "Cook"),
              conflictFixture(),
              plannedFixture(44, "Lee Park", 1, "17:00", "23:00", "Server"),
              plannedFixture(44, "Lee Park", 5, "22:00", "04:00", "Server", "draft", "rejected"),
              plannedFixture(45, "Alexandra Montgomery-Whitfield", 4, "18:00", "02:00", "Bartender"),
              plannedFixture(45, "Alexandra Montgomery-Whitfield", 5, "18:00", "02:00", "Bartender"),
              plannedFixture(46, "Dev Patel", 6, "10:00", "16:00", "Host", "draft", "pending")};
  // Index 11 is Lee Park's rejected Saturday shift, 22:00 to 04:00; this is the reason that goes
  // with it.
  s.shifts[11].lastError = QStringLiteral("Overlaps another shift of Lee Park");
  s.weeks = {{QStringLiteral("2025-03-10"), ScheduleWeek{s.weekStart, QStringLiteral("published"), 2, std::nullopt}}};
  s.pendingSync = 4;
  s.loading = false;
  return s;
}

ScheduleScreen* fixtureWeekScreen() {
  scheduleFixtureClock();
  auto* cubit = new ScheduleCubit(DbHelper::instance().database());
  // The state goes in before the screen is built, so the screen starts from the filled week.
  cubit->preview(weekFixture());
  return new ScheduleScreen(cubit);
}

}  // namespace

QWidget* scheduleWeekScreen() { return fixtureWeekScreen(); }

QWidget* shiftEditorScreen() {
  ScheduleScreen* screen = fixtureWeekScreen();
  const ScheduleState& s = screen->cubit()->state();
  // Index 12 is the Friday 18:00 to 02:00 bartender shift, which is why the date passed is 14
  // March.
  auto* dialog = new ShiftEditorDialog(QDate(2025, 3, 14), s.staff, s.positions, s.shifts[12]);
  // The fixture shift carries a 30 minute break, so 15 shows as an edit.
  dialog->breakField()->setText(QStringLiteral("15"));
  dialog->noteField()->setPlainText(QStringLiteral("Closes the bar"));
  return dialogOver(screen, dialog);
}

QWidget* scheduleConflictScreen() {
  ScheduleScreen* screen = fixtureWeekScreen();
  return dialogOver(screen, ScheduleScreen::conflictDialog(nullptr, conflictFixture()));
}

QWidget* myScheduleScreen() {
  scheduleFixtureClock();
  auto* cubit = new MyScheduleCubit(41, QStringLiteral("Maria Lopez"), DbHelper::instance().database());
  MyScheduleState s = cubit->state();
  s.loading = false;
  s.shifts = {plannedFixture(41, "Maria Lopez", 1, "09:00", "17:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 2, "09:00", "17:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 3, "12:00", "20:00", "Manager"),
              plannedFixture(41, "Maria Lopez", 5, "22:00", "06:00", "Bar"),
              plannedFixture(41, "Maria Lopez", 5, "07:00", "09:00", ""),
              plannedFixture(41, "Maria Lopez", 9, "09:00", "17:00", "Manager")};
  // Compares date, then start, as text, which works for times because they are zero-padded: on day
  // 5 the 07:00 shift moves ahead of the 22:00 one listed before it.
  std::stable_sort(s.shifts.begin(), s.shifts.end(), [](const ScheduledShift& a, const ScheduledShift& b) {
    return std::pair(a.localDate, a.startLocal) < std::pair(b.localDate, b.startLocal);
  });
  cubit->preview(s);
  return new MyScheduleScreen(cubit);
}
