/*
 * Keeps named text values in the settings table and finds a row by its name. The single-statement
 * methods build a query on db_ and hand its task straight back, while value, write and isSortDirty
 * are coroutines that wait for a result before deciding what to do. The reorder flags are ordinary
 * rows holding "1" or "0" and go through the same write and setValue paths.
 */
#include "tables/setting_table.h"

#include "core/clock.h"
#include "tables/app_database.h"

QString SettingNames::firedRound(qint64 checkId) { return firedRoundPrefix + QString::number(checkId); }
QString SettingNames::splitTable(qint64 checkId) { return splitTablePrefix + QString::number(checkId); }

QCoro::Task<std::optional<SettingTableData>> SettingRows::read(const QString& name) const {
  return db_.select(db_.settingTable).where(db_.settingTable.name.equals(name)).getSingleOrNull();
}

QCoro::Task<std::optional<QString>> SettingRows::value(QString name) const {
  const std::optional<SettingTableData> row = co_await read(name);
  if (!row) co_return std::nullopt;
  co_return row->value;
}

QCoro::Task<qint64> SettingRows::create(const QString& name, const QString& value) const {
  return db_.into(db_.settingTable).insert(SettingTableCompanion::insert({.name = name, .value = value}));
}

QCoro::Task<int> SettingRows::setValue(const QString& name, const QString& value) const {
  return db_.update(db_.settingTable).where(db_.settingTable.name.equals(name)).write(SettingTableCompanion{.value = value});
}

// The column default for updated_at applies on insert only, so this update has to carry the time
// itself.
QCoro::Task<int> SettingRows::setValueAndTime(const QString& name, const QString& value) const {
  return db_.update(db_.settingTable)
      .where(db_.settingTable.name.equals(name))
      .write(SettingTableCompanion{.value = value, .updatedAt = Clock::instance().now()});
}

// The row is read first because a plain update changes nothing when the name is missing. touchTime
// matters only for an existing row; a new one gets both times from the column defaults.
QCoro::Task<void> SettingRows::write(QString name, QString value, bool touchTime) const {
  const std::optional<SettingTableData> row = co_await read(name);
  if (!row) {
    co_await create(name, value);
  } else if (touchTime) {
    co_await setValueAndTime(name, value);
  } else {
    co_await setValue(name, value);
  }
}

QCoro::Task<int> SettingRows::remove(const QString& name) const {
  return db_.deleteFrom(db_.settingTable).where(db_.settingTable.name.equals(name)).go();
}

QCoro::Task<int> SettingRows::deleteAll() const { return db_.deleteFrom(db_.settingTable).go(); }

std::shared_ptr<tables::WatchedQuery<std::vector<SettingTableData>>> SettingRows::watch(const QString& name) const {
  return db_.select(db_.settingTable).where(db_.settingTable.name.equals(name)).watch();
}

QCoro::Task<void> SettingRows::markSortDirty(const QString& flagName) const { return write(flagName, QStringLiteral("1")); }

QCoro::Task<int> SettingRows::clearSortDirty(const QString& flagName) const {
  return setValue(flagName, QStringLiteral("0"));
}

// A missing row counts as not dirty, and so does a text other than exactly "1".
QCoro::Task<bool> SettingRows::isSortDirty(QString flagName) const {
  const std::optional<QString> v = co_await value(flagName);
  co_return v && *v == QStringLiteral("1");
}

std::shared_ptr<tables::WatchedQuery<bool>> SettingRows::watchSortDirty(const QString& flagName) const {
  auto select = db_.select(db_.settingTable).where(db_.settingTable.name.equals(flagName));
  // The lambda holds its own copy of the select, since it can run after this function has
  // returned.
  return std::make_shared<tables::WatchedQuery<bool>>(
      db_.connection(), QSet<QString>{db_.settingTable.actualTableName()}, [select](tables::Session& s) {
        const auto row = select.getSingleOrNull(s);
        return row && row->value == QStringLiteral("1");
      });
}

QCoro::Task<int> SettingRows::deleteCheckRows(qint64 checkId) const {
  // Full names are matched, not prefixes: check 4 removes "split_table_4" and "fired_round_4" and
  // leaves the rows of check 42 alone.
  const std::vector<QString> names{SettingNames::splitTable(checkId), SettingNames::firedRound(checkId)};
  return db_.deleteFrom(db_.settingTable).where(db_.settingTable.name.isIn(names)).go();
}

// Text that is not a decimal integer, or does not fit qint64, counts as 0 just like a missing row:
// "0042" gives 42, "12a" gives 0.
qint64 SettingRows::invoiceCounter(const std::optional<QString>& stored) {
  if (!stored) return 0;
  bool ok = false;
  const qint64 n = stored->toLongLong(&ok);
  return ok ? n : 0;
}
