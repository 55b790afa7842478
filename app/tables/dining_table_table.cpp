/*
 * Runs the reads and writes behind open dine-in checks as statements on the app database, with
 * results handed back as tasks. Plain reads and single writes go out as one statement, while
 * opening, renumbering and joining put their test and their write into one transaction. Refusals
 * meant for the screen are thrown as CustomException with text from the message helpers, and a
 * throw inside a transaction undoes its writes. Changing a cart or a number also stamps updatedAt,
 * which is what orders the check list newest first.
 */
#include "tables/dining_table_table.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "tables/app_database.h"
#include "core/outside_json.h"

using DiningTableRow = DiningTableTableData;
using tables::Session;

DiningTableQueries::DiningTableQueries() : db_(DbHelper::instance().database()) {}

QCoro::Task<std::vector<DiningTableRow>> DiningTableQueries::allChecks() const {
  const auto& t = db_.diningTableTable;
  return db_.select(t).orderBy({t.updatedAt.desc()}).get();
}

// The rows come in by value and are thinned in place, so their order is kept. The text " a1 "
// becomes "a1" and keeps a row numbered "A12".
std::vector<DiningTableRow> DiningTableQueries::filterByNumber(std::vector<DiningTableRow> rows, const QString& text) {
  const QString needle = text.trimmed().toLower();
  if (needle.isEmpty()) return rows;
  std::erase_if(rows, [&](const DiningTableRow& row) { return !row.tableNo.toLower().contains(needle); });
  return rows;
}

QCoro::Task<std::vector<DiningTableRow>> DiningTableQueries::search(QString text) const {
  auto rows = co_await allChecks();
  co_return filterByNumber(std::move(rows), text);
}

std::shared_ptr<tables::WatchedQuery<std::vector<DiningTableRow>>> DiningTableQueries::watchAllChecks() const {
  const auto& t = db_.diningTableTable;
  return db_.select(t).orderBy({t.updatedAt.desc()}).watch();
}

QCoro::Task<std::optional<DiningTableRow>> DiningTableQueries::checkById(qint64 id) const {
  const auto& t = db_.diningTableTable;
  return db_.select(t).where(t.id.equals(id)).getSingleOrNull();
}

// More than one row with this number makes getSingleOrNull throw instead of picking one.
QCoro::Task<std::optional<DiningTableRow>> DiningTableQueries::checkByNumber(QString tableNo) const {
  const auto& t = db_.diningTableTable;
  return db_.select(t).where(t.tableNo.equals(tableNo)).getSingleOrNull();
}

QString DiningTableQueries::inUseMessage(const QString& tableNo) {
  return QStringLiteral("Table \"") + tableNo + QStringLiteral("\" is already in use. Pay or remove it first.");
}

QString DiningTableQueries::renumberInUseMessage(const QString& tableNo) {
  return QStringLiteral("Table \"") + tableNo + QStringLiteral("\" is already in use.");
}

QString DiningTableQueries::openCheckOnTableMessage() {
  return QStringLiteral("This table has an open check. Pay or remove it first.");
}

// The test for a number in use and the write run as one unit on the worker, so two opens
// started together cannot both pass the test.
QCoro::Task<qint64> DiningTableQueries::openCheck(QString tableNo, QString cart, std::optional<qint64> tableId) const {
  // The job runs on the worker, so it captures the database's address and copies of the arguments
  // instead of this object, which need not live that long.
  AppDatabase* db = &db_;
  return db_.transaction<qint64>([db, tableNo, cart, tableId](Session& s) -> qint64 {
    const auto& t = db->diningTableTable;
    if (db->select(t).where(t.tableNo.equals(tableNo)).getSingleOrNull(s)) {
      throw CustomException(inUseMessage(tableNo));
    }
    // Columns left out of the companion, such as status and updatedAt, take their defaults from
    // the table.
    return db->into(t).insert(s, DiningTableTableCompanion::insert({.tableNo = tableNo, .cart = cart, .tableId = tableId}));
  });
}

// Column defaults apply only on insert, so updatedAt is set by hand; without it the check would
// keep its old place in allChecks. The answer is 0 when no row has this id.
QCoro::Task<int> DiningTableQueries::writeCart(qint64 id, QString cart) const {
  const auto& t = db_.diningTableTable;
  return db_.update(t).where(t.id.equals(id)).write(DiningTableTableCompanion{.cart = cart, .updatedAt = Clock::instance().now()});
}

QCoro::Task<int> DiningTableQueries::renumber(qint64 id, QString tableNo) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  return db_.transaction<int>([db, id, tableNo, now](Session& s) -> int {
    const auto& t = db->diningTableTable;
    const auto holder = db->select(t).where(t.tableNo.equals(tableNo)).getSingleOrNull(s);
    // The check may already hold the number itself: giving check 4 its own "12" passes, while a
    // "12" held by check 7 throws.
    if (holder && holder->id != id) throw CustomException(renumberInUseMessage(tableNo));
    return db->update(t).where(t.id.equals(id)).write(s, DiningTableTableCompanion{.tableNo = tableNo, .updatedAt = now});
  });
}

// One transaction: a join that fails (a joined number over its bound) leaves every check as it was.
QCoro::Task<std::optional<DiningTableRow>> DiningTableQueries::join(std::vector<qint64> ids) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  // a repeated id would otherwise count twice and delete the kept check
  std::sort(ids.begin(), ids.end());
  // unique drops only equal neighbours, which is why the sort comes first: {7, 3, 7} becomes {3,
  // 7, 7} and then {3, 7}.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return db_.transaction<std::optional<DiningTableRow>>([db, ids, now](Session& s) -> std::optional<DiningTableRow> {
    const auto& t = db->diningTableTable;
    std::vector<DiningTableRow> rows;
    for (qint64 id : ids) {
      // An id without a row is skipped, so the test for two checks below counts rows found and not
      // ids asked for.
      if (auto row = db->select(t).where(t.id.equals(id)).getSingleOrNull(s)) rows.push_back(std::move(*row));
    }
    if (rows.size() < 2) return std::nullopt;
    std::sort(rows.begin(), rows.end(), [](const DiningTableRow& a, const DiningTableRow& b) { return a.id < b.id; });

    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    QStringList numbers;
    for (const DiningTableRow& row : rows) {
      const auto cart = outside_json::tryParse(row.cart.toStdString());
      // Lines are appended in id order; a cart that does not parse to an array adds none.
      if (cart.is_array()) {
        for (const auto& line : cart) lines.push_back(line);
      }
      numbers << row.tableNo;
    }
    // With checks 3 and 7 numbered "5" and "6", row 3 ends up as "5 + 6" with the lines of both
    // carts, and the loop from index 1 deletes row 7.
    const DiningTableRow& kept = rows.front();
    db->update(t).where(t.id.equals(kept.id)).write(s, DiningTableTableCompanion{
        .tableNo = numbers.join(QStringLiteral(" + ")),
        .cart = QString::fromStdString(lines.dump()),
        .updatedAt = now});
    for (size_t i = 1; i < rows.size(); ++i) db->deleteFrom(t).where(t.id.equals(rows[i].id)).go(s);
    // Read back inside the transaction, so the caller gets the row as stored.
    return db->select(t).where(t.id.equals(kept.id)).getSingle(s);
  });
}

QCoro::Task<int> DiningTableQueries::remove(qint64 id) const {
  const auto& t = db_.diningTableTable;
  return db_.deleteFrom(t).where(t.id.equals(id)).go();
}

QCoro::Task<std::vector<DiningTableRow>> DiningTableQueries::checksOnFloorTable(qint64 restaurantTableId) const {
  const auto& t = db_.diningTableTable;
  return db_.select(t).where(t.tableId.equals(restaurantTableId)).get();
}

QCoro::Task<void> DiningTableQueries::ensureNoCheckOnFloorTable(qint64 restaurantTableId) const {
  const auto rows = co_await checksOnFloorTable(restaurantTableId);
  if (!rows.empty()) throw CustomException(openCheckOnTableMessage());
}
