/*
 * Reads, watches and edits the floors of the floor plan. Both reads use the same ordering, and
 * add, rename and delete each run as a transaction that also calls TableLayoutSync::markChanged.
 * The edit and the mark that a later push looks for are therefore committed or rolled back
 * together.
 */
#include "features/tables/repository/floor_repository.h"

#include "core/clock.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "features/tables/repository/table_layout_sync.h"

using FloorRow = FloorTableData;
using tables::Session;

FloorRepository::FloorRepository() : FloorRepository(DbHelper::instance().database()) {}

QCoro::Task<std::vector<FloorRow>> FloorRepository::getFloors() const {
  const auto& t = db_.floorTable;
  return db_.select(t).orderBy({t.sortOrder.asc(), t.id.asc()}).get();
}

std::shared_ptr<tables::WatchedQuery<std::vector<FloorRow>>> FloorRepository::watchFloors() const {
  const auto& t = db_.floorTable;
  return db_.select(t).orderBy({t.sortOrder.asc(), t.id.asc()}).watch();
}

// Count and insert are one unit, so two adds never get the same sort order.
QCoro::Task<qint64> FloorRepository::addFloor(QString name) const {
  AppDatabase* db = &db_;
  return db_.transaction<qint64>([db, name](Session& s) -> qint64 {
    const auto& t = db->floorTable;
    // Counted before the insert: an empty table gives the new floor 0, three rows give it 3.
    const qint64 count = db->select(t).count(s);
    TableLayoutSync::markChanged(*db, s);
    return db->into(t).insert(s, FloorTableCompanion::insert({.name = name, .sortOrder = count}));
  });
}

QCoro::Task<void> FloorRepository::renameFloor(qint64 id, QString name) const {
  AppDatabase* db = &db_;
  // Taken before the job is built, so updatedAt tells when the rename was asked for, not when the
  // worker got to it.
  const QDateTime now = Clock::instance().now();
  auto job = db_.transaction<void>([db, id, name, now](Session& s) {
    const auto& t = db->floorTable;
    db->update(t).where(t.id.equals(id)).write(s, FloorTableCompanion{.name = name, .updatedAt = now});
    TableLayoutSync::markChanged(*db, s);
  });
  co_await std::move(job);
}

QCoro::Task<void> FloorRepository::deleteFloor(qint64 id) const {
  AppDatabase* db = &db_;
  auto job = db_.transaction<void>([db, id](Session& s) {
    const auto& tables = db->restaurantTable;
    // Counted in the transaction that deletes, so a table added meanwhile cannot end up pointing
    // at a floor that is gone.
    const qint64 n = db->select(tables).where(tables.floorId.equals(id)).count(s);
    if (n > 0) {
      // Throwing leaves the job before the delete and the mark, so a refused delete changes
      // nothing.
      throw CustomException(QStringLiteral("This floor still has ") + QString::number(n) +
                            QStringLiteral(" table(s). Move or delete them first."));
    }
    db->deleteFrom(db->floorTable).where(db->floorTable.id.equals(id)).go(s);
    TableLayoutSync::markChanged(*db, s);
  });
  co_await std::move(job);
}
