#pragma once
#include <QWidget>

// The table screens over a fixture dining room in the program's database: three floors, tables
// of every shape and status, open checks, a hold and bookings.
// floorPlan shows the simulator's demo floor plan instead; editorEmpty a floor without tables;
// actions the actions sheet of table 12 with its open check.
enum class TableShot { tables, floorPlan, editor, bookings, editorEmpty, actions };
QWidget* tableScreen(TableShot shot);
