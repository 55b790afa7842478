/*
 * Reads and edits the tables placed on the floors and holds two rules for its own edits: a number
 * is given once per floor, and a table with a check at it is not deleted. Each rule is tested
 * inside the transaction that does the write. Edits that change the layout also call
 * TableLayoutSync::markChanged in that transaction, so the next push sends them. setReserved
 * leaves no mark, because a hold is not among the fields a push sends.
 */
#include "features/tables/repository/restaurant_table_repository.h"

#include "core/clock.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "features/tables/repository/table_layout_sync.h"

using TableRow = RestaurantTableData;
using tables::Session;

RestaurantTableRepository::RestaurantTableRepository() : RestaurantTableRepository(DbHelper::instance().database()) {}

QCoro::Task<std::vector<TableRow>> RestaurantTableRepository::allTables() const {
  const auto& t = db_.restaurantTable;
  return db_.select(t).orderBy({t.id.asc()}).get();
}

QCoro::Task<std::vector<TableRow>> RestaurantTableRepository::tablesOnFloor(qint64 floorId) const {
  const auto& t = db_.restaurantTable;
  return db_.select(t).where(t.floorId.equals(floorId)).orderBy({t.id.asc()}).get();
}

std::shared_ptr<tables::WatchedQuery<std::vector<TableRow>>> RestaurantTableRepository::watchFloor(qint64 floorId) const {
  const auto& t = db_.restaurantTable;
  return db_.select(t).where(t.floorId.equals(floorId)).orderBy({t.id.asc()}).watch();
}

QCoro::Task<std::optional<TableRow>> RestaurantTableRepository::getById(qint64 id) const {
  const auto& t = db_.restaurantTable;
  return db_.select(t).where(t.id.equals(id)).getSingleOrNull();
}

QString RestaurantTableRepository::duplicateNumberMessage(const QString& tableNo) {
  return QStringLiteral("Table \"") + tableNo + QStringLiteral("\" already exists on this floor.");
}

// Has to run in the same session as the write it guards, or another job could take the number in
// between. The query is confined to one floor, so the same number may stand on two floors.
void RestaurantTableRepository::_ensureUniqueNo(AppDatabase& db, Session& s, qint64 floorId, const QString& tableNo,
                                                std::optional<qint64> exceptId) {
  const auto& t = db.restaurantTable;
  // With exceptId 7, the row with id 7 is passed over, so a table does not collide with itself,
  // but a second row with that number still throws.
  for (const TableRow& row : db.select(t).where(t.floorId.equals(floorId) && t.tableNo.equals(tableNo)).get(s)) {
    if (!exceptId || row.id != *exceptId) throw CustomException(duplicateNumberMessage(tableNo));
  }
}

// The number check and the write are one unit, so two adds of one number cannot both pass.
QCoro::Task<qint64> RestaurantTableRepository::addTable(qint64 floorId, QString tableNo, qint64 seats, QString shape,
                                                        double x, double y, double width) const {
  AppDatabase* db = &db_;
  return db_.transaction<qint64>([=](Session& s) -> qint64 {
    // Comes first so that a refused number throws before the mark and the insert.
    _ensureUniqueNo(*db, s, floorId, tableNo);
    TableLayoutSync::markChanged(*db, s);
    // The caller chooses only the width; a new table starts 96 high and unrotated, and
    // updateLayout can change both later.
    return db->into(db->restaurantTable)
        .insert(s, RestaurantTableCompanion::insert({.floorId = floorId,
                                                     .tableNo = tableNo,
                                                     .seats = seats,
                                                     .shape = shape,
                                                     .posX = x,
                                                     .posY = y,
                                                     .width = width,
                                                     .height = 96.0,
                                                     .rotation = 0.0}));
  });
}

QCoro::Task<void> RestaurantTableRepository::updateTable(qint64 id, qint64 seats, QString shape, QString tableNo) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  auto job = db_.transaction<void>([=](Session& s) {
    const auto& t = db->restaurantTable;
    // The stored row supplies the floor and the present number, neither of which the caller passes
    // as such.
    const auto row = db->select(t).where(t.id.equals(id)).getSingleOrNull(s);
    // A table deleted meanwhile ends the job quietly: nothing is written or marked, and the caller
    // sees no error.
    if (!row) return;
    // Skipping the check for an unchanged number keeps seats and shape editable even where the
    // floor already holds that number twice, which a merged server layout can bring about.
    if (row->tableNo != tableNo) _ensureUniqueNo(*db, s, row->floorId, tableNo, id);
    TableLayoutSync::markChanged(*db, s);
    db->update(t).where(t.id.equals(id)).write(
        s, RestaurantTableCompanion{.tableNo = tableNo, .seats = seats, .shape = shape, .updatedAt = now});
  });
  co_await std::move(job);
}

QCoro::Task<void> RestaurantTableRepository::updateLayout(std::vector<TableRow> rows) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  // The rows are copied into the job, and the single transaction stores the whole arrangement or
  // none of it.
  auto job = db_.transaction<void>([db, rows, now](Session& s) {
    const auto& t = db->restaurantTable;
    TableLayoutSync::markChanged(*db, s);
    for (const TableRow& r : rows) {
      // Only the geometry is taken from the passed rows. Their number, seats, shape and floor are
      // not written back, so an older copy in the caller's hands cannot undo an edit of those.
      db->update(t).where(t.id.equals(r.id)).write(s, RestaurantTableCompanion{.posX = r.posX,
                                                                                  .posY = r.posY,
                                                                                  .width = r.width,
                                                                                  .height = r.height,
                                                                                  .rotation = r.rotation,
                                                                                  .updatedAt = now});
    }
  });
  co_await std::move(job);
}

QCoro::Task<void> RestaurantTableRepository::setReserved(qint64 id, bool reserved, std::optional<QString> note) const {
  const auto& t = db_.restaurantTable;
  const QDateTime now = Clock::instance().now();
  RestaurantTableCompanion changes{.updatedAt = now};
  // Both fields are assigned in either case: an empty optional clears the column, whereas a
  // companion field that is not assigned leaves the column as it was. A note passed along with
  // reserved = false is dropped.
  changes.reservedAt = reserved ? std::optional<QDateTime>(now) : std::optional<QDateTime>();
  changes.reservedNote = reserved ? note : std::optional<QString>();
  auto write = db_.update(t).where(t.id.equals(id)).write(changes);
  co_await std::move(write);
}

// The open-check test and the delete are one unit, so a check opened meanwhile is not stranded.
QCoro::Task<void> RestaurantTableRepository::deleteTable(qint64 id) const {
  AppDatabase* db = &db_;
  auto job = db_.transaction<void>([db, id](Session& s) {
    const auto& checks = db->diningTableTable;
    // A row at this table in diningTableTable counts as an open check by being there; no status is
    // looked at.
    if (db->select(checks).where(checks.tableId.equals(id)).count(s) > 0) {
      throw CustomException(DiningTableQueries::openCheckOnTableMessage());
    }
    db->deleteFrom(db->restaurantTable).where(db->restaurantTable.id.equals(id)).go(s);
    TableLayoutSync::markChanged(*db, s);
  });
  co_await std::move(job);
}
