#pragma once
#include <QCoroTask>
#include <QString>

#include "tables/app_database.h"

// Inserts the settings row (name and value) or updates its value only, as one job on the
// worker: two writes of one name issued in turn land in that order and never both insert.
QCoro::Task<void> upsertSetting(AppDatabase& db, const QString& name, const QString& value);
// The same inside a running job.
void upsertSetting(AppDatabase& db, tables::Session& s, const QString& name, const QString& value);
