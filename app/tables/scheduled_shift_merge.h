#pragma once
// The pull's merge of a date window with the server's copies already read, in one transaction:
// each row paired with the server's deletion mark. Rows with a local change are never replaced.
#include <QCoroTask>
#include <QDate>
#include <utility>
#include <vector>

#include "tables/scheduled_shift_table.h"

class AppDatabase;

QCoro::Task<void> mergeServerRows(AppDatabase& db, QDate from, QDate to,
                                  std::vector<std::pair<ScheduledShiftTableData, bool>> serverRows);
