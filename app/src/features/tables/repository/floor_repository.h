#pragma once
#include <QCoroTask>
#include <memory>
#include <vector>

#include "tables/app_database.h"

// The floors of the floor plan (floor_table).
class FloorRepository {
 public:
  FloorRepository();  // on DbHelper's database
  explicit FloorRepository(AppDatabase& db) : db_(db) {}

  // By sort order, then id.
  QCoro::Task<std::vector<FloorTableData>> getFloors() const;
  std::shared_ptr<tables::WatchedQuery<std::vector<FloorTableData>>> watchFloors() const;
  // The new floor's sort order is the number of floors before it.
  QCoro::Task<qint64> addFloor(QString name) const;
  QCoro::Task<void> renameFloor(qint64 id, QString name) const;
  // Fails with "This floor still has <n> table(s). Move or delete them first." while tables stand on it.
  QCoro::Task<void> deleteFloor(qint64 id) const;

 private:
  AppDatabase& db_;
};
