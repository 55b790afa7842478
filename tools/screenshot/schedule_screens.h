#pragma once
#include <QWidget>

// The week schedule, the shift editor, a conflict and my schedule with fixture data (device clock
// Wednesday 12 March 2025, 10:00 AM).
QWidget* scheduleWeekScreen();
QWidget* shiftEditorScreen();
QWidget* scheduleConflictScreen();
QWidget* myScheduleScreen();
