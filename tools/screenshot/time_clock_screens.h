#pragma once
#include <QWidget>

// The time clock, the timesheet report and My hours with fixture data (device clock Friday
// 7 March 2025, 2:05 PM).
enum class TimeClockShot {
  status,       // a staff member on shift, with the abandoned-shift banner and who is on the clock
  keypad,       // the identify card after a refused passcode, three digits typed again
  offSchedule,  // the question before a clock-in outside the planned hours
};
QWidget* timeClockScreen(TimeClockShot shot);
QWidget* timesheetsScreen();
// The close-shift dialog over the report, after a clock-out time later than now was refused.
QWidget* closeShiftScreen();
QWidget* myTimesheetScreen();
