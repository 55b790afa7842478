#pragma once
#include <QCoroTask>
#include <memory>
#include <optional>
#include <vector>

#include "tables/app_database.h"

// The tables placed on the floors (restaurant_table).
class RestaurantTableRepository {
 public:
  RestaurantTableRepository();  // on DbHelper's database
  explicit RestaurantTableRepository(AppDatabase& db) : db_(db) {}

  QCoro::Task<std::vector<RestaurantTableData>> allTables() const;  // by id
  QCoro::Task<std::vector<RestaurantTableData>> tablesOnFloor(qint64 floorId) const;  // by id
  std::shared_ptr<tables::WatchedQuery<std::vector<RestaurantTableData>>> watchFloor(qint64 floorId) const;
  QCoro::Task<std::optional<RestaurantTableData>> getById(qint64 id) const;
  // Fails with "Table "<n>" already exists on this floor." when the number stands on the floor.
  QCoro::Task<qint64> addTable(qint64 floorId, QString tableNo, qint64 seats, QString shape, double x, double y,
                               double width) const;
  // Writes number, seats and shape; the number is checked only when it changes.
  QCoro::Task<void> updateTable(qint64 id, qint64 seats, QString shape, QString tableNo) const;
  // Position, size and rotation of each row, in one batch.
  QCoro::Task<void> updateLayout(std::vector<RestaurantTableData> rows) const;
  // A hold by hand: reserved sets the time and the note, not reserved clears both.
  QCoro::Task<void> setReserved(qint64 id, bool reserved, std::optional<QString> note = std::nullopt) const;
  // Fails with "This table has an open check. Pay or remove it first." while a check sits at it.
  QCoro::Task<void> deleteTable(qint64 id) const;

  static QString duplicateNumberMessage(const QString& tableNo);
  // Inside a job: fails when another table on the floor has the number.
  static void _ensureUniqueNo(AppDatabase& db, tables::Session& s, qint64 floorId, const QString& tableNo,
                              std::optional<qint64> exceptId = std::nullopt);

 private:
  AppDatabase& db_;
};
