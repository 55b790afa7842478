#pragma once
#include <QCoroTask>
#include <memory>
#include <optional>

#include "tables/database_connection.h"
#include "tables/table_layer.h"

// The database's key-value rows: one row per name, the value always text.
#define QM_SETTING_TABLE_COLUMNS(X)                                     \
  X(id, qint64, "id", col().autoIncrement())                            \
  X(name, QString, "name", col().unique())                              \
  X(value, QString, "value", col().length(1, 100000))                   \
  X(createdAt, QDateTime, "created_at", col().defaultNow())             \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(SettingTable, "setting_table", QM_SETTING_TABLE_COLUMNS)

class AppDatabase;

// The names in use; the two prefixes are followed by a dining check's id in decimal.
namespace SettingNames {
inline const QString tipConfig = QStringLiteral("tip_config");
inline const QString invoiceNo = QStringLiteral("invoice_no");
inline const QString productSortDirty = QStringLiteral("product_sort_dirty");
inline const QString categorySortDirty = QStringLiteral("category_sort_dirty");
inline const QString posDeviceUuid = QStringLiteral("pos_device_uuid");
inline const QString scheduleConfig = QStringLiteral("schedule_config");
inline const QString timesheetConfig = QStringLiteral("timesheet_config");
inline const QString scheduleWeeks = QStringLiteral("schedule_weeks");
// set by every local change of the floor plan, removed once a push after it was taken
inline const QString tableLayoutChanged = QStringLiteral("table_layout_changed");
inline const QString firedRoundPrefix = QStringLiteral("fired_round_");
inline const QString splitTablePrefix = QStringLiteral("split_table_");
// an open check's settlements kept for the server: "<prefix><order row id>", then "_2", "_3", ...
inline const QString orderSettlePrefix = QStringLiteral("order_settle_");
QString firedRound(qint64 checkId);
QString splitTable(qint64 checkId);
}  // namespace SettingNames

// The statements the owners of the named rows issue. Each is one statement on the database
// worker; a read and the write after it are two statements.
class SettingRows {
 public:
  // Coroutines take their texts by value: they outlive the caller's temporaries.
  explicit SettingRows(AppDatabase& db) : db_(db) {}

  QCoro::Task<std::optional<SettingTableData>> read(const QString& name) const;
  // The value, or nothing when the row is missing.
  QCoro::Task<std::optional<QString>> value(QString name) const;
  // Inserts the row; both times take the SQL default. A stored name fails on UNIQUE.
  QCoro::Task<qint64> create(const QString& name, const QString& value) const;
  // Updates the value of an existing row (0 rows when missing); updated_at is left alone.
  QCoro::Task<int> setValue(const QString& name, const QString& value) const;
  // Updates the value and updated_at (the current time).
  QCoro::Task<int> setValueAndTime(const QString& name, const QString& value) const;
  // Reads the row, then creates it or updates its value (and its time when `touchTime`).
  QCoro::Task<void> write(QString name, QString value, bool touchTime = false) const;
  QCoro::Task<int> remove(const QString& name) const;
  QCoro::Task<int> deleteAll() const;
  // The row now and after every write to the table.
  std::shared_ptr<tables::WatchedQuery<std::vector<SettingTableData>>> watch(const QString& name) const;

  // A reorder flag: "1" after an upload failed; reset to "0" with a plain update.
  QCoro::Task<void> markSortDirty(const QString& flagName) const;
  QCoro::Task<int> clearSortDirty(const QString& flagName) const;
  QCoro::Task<bool> isSortDirty(QString flagName) const;
  // True while the row exists and holds "1".
  std::shared_ptr<tables::WatchedQuery<bool>> watchSortDirty(const QString& flagName) const;

  // Drops the split and fired-round rows of a dining check.
  QCoro::Task<int> deleteCheckRows(qint64 checkId) const;

  // Invoice counter: the value as a number, 0 when missing or not a number.
  static qint64 invoiceCounter(const std::optional<QString>& stored);

 private:
  AppDatabase& db_;
};
