#pragma once
#include <QWidget>

// The table screens over a fixture dining room in the program's database: three floors, tables
// of every shape and status, open checks, a hold and bookings.
enum class TableShot { tables, floorPlan, editor, bookings };
QWidget* tableScreen(TableShot shot);
