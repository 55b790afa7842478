#pragma once
// The schedule editor's change of a stored shift.
#include <QCoroTask>
#include <QString>
#include <optional>

#include "tables/scheduled_shift_table.h"

class AppDatabase;

// Rewrites the shift's fields in one transaction: "draft" (or "cancelled" when it was), "pending",
// error cleared. `baseVersion`: the version the edit was based on, which it goes out with, so the
// server answers a change made elsewhere since with a conflict; none keeps the stored version.
QCoro::Task<std::optional<ScheduledShiftTableData>> rewriteEditedShift(AppDatabase& db, QString clientShiftId,
                                                                       PlannedShift shift,
                                                                       std::optional<qint64> baseVersion);
