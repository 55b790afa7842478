#pragma once
// The schema steps of the application's database: creation of a new file, the upgrade of a
// file of an older version and the step run on every open.
//
// The upgrade runs without an enclosing transaction, so every step is safe to run again after
// a failure: creations use IF NOT EXISTS or look in sqlite_master first, added columns are
// looked up with PRAGMA table_info first, drops use IF EXISTS and the first floor goes only
// into an empty floor table. The stored version is set only after all steps succeeded, so a
// failed upgrade runs again from the same version at the next open.
#include <QString>
#include <functional>

#include "tables/generated_database.h"

class AppDatabase;

class AppMigrations {
 public:
  // A new file (stored version 0): every table, then the first floor.
  static void onCreate(const AppDatabase& db, tables::Migrator& migrator);
  // A file of an older version: the menu caches come back empty, every other row is kept.
  // The steps compare `from` as a plain number; `to` plays no part.
  static void onUpgrade(const AppDatabase& db, tables::Migrator& migrator, int from, int to);
  // Every open, after the steps above.
  static void beforeOpen(tables::Session& session);

  // Creates `table` with its full definition unless sqlite_master lists it.
  static void _createTableIfMissing(tables::Migrator& migrator, const tables::TableInfoBase& table);
  // Whether PRAGMA table_info(tableName) has a row whose name is exactly `columnName`.
  static bool _hasColumn(tables::Session& session, const QString& tableName, const QString& columnName);
  // ALTER TABLE ... ADD COLUMN with the column's full definition, unless the column exists.
  static void _addColumnIfMissing(tables::Migrator& migrator, const tables::TableInfoBase& table,
                                  const tables::ColumnSpec& column);

  // Sees the text of every statement of the steps before it runs; a throw fails that
  // statement. Lets tests trace the steps and stop an upgrade half-way. Empty to remove.
  using StatementHook = std::function<void(const QString& sql)>;
  static void setStatementHook(StatementHook hook);
};
