/*
 * Writes a settings value by name, updating the row if there is one and inserting it otherwise;
 * the overload without a session wraps the other in its own transaction.
 */
#include "features/tables/repository/setting_upsert.h"

void upsertSetting(AppDatabase& db, tables::Session& s, const QString& name, const QString& value) {
  const auto& t = db.settingTable;
  if (db.select(t).where(t.name.equals(name)).getSingleOrNull(s)) {
    db.update(t).where(t.name.equals(name)).write(s, SettingTableCompanion{.value = value});
  } else {
    db.into(t).insert(s, SettingTableCompanion::insert({.name = name, .value = value}));
  }
}

QCoro::Task<void> upsertSetting(AppDatabase& db, const QString& name, const QString& value) {
  AppDatabase* d = &db;
  // The strings are copied into the job, which may run after the caller's references are gone.
  return db.transaction<void>([d, name, value](tables::Session& s) { upsertSetting(*d, s, name, value); });
}
