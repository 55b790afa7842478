/*
 * Keeps the open checks of the tables and the settings rows that belong to them. Plain reads and
 * single writes are handed to the query object, while removing and joining run as one transaction,
 * because they touch several rows that must change together. The two static functions do the same
 * kind of work inside a transaction the caller already runs. Joining refuses while a recorded card
 * sale still points at one of the checks.
 */
#include "features/tables/repository/dining_table_repository.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/setting_upsert.h"
#include "services/db_helper.h"
#include "core/outside_json.h"
#include "features/order/models/card_sale_context.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "services/custom_exception.h"

using CheckRow = DiningTableTableData;
using Json = nlohmann::ordered_json;
using tables::Session;

DiningTableRepository::DiningTableRepository() : DiningTableRepository(DbHelper::instance().database()) {}

QCoro::Task<std::vector<CheckRow>> DiningTableRepository::getTables() const { return queries_.allChecks(); }

std::shared_ptr<tables::WatchedQuery<std::vector<CheckRow>>> DiningTableRepository::watchOpenChecks() const {
  return queries_.watchAllChecks();
}

QCoro::Task<std::vector<CheckRow>> DiningTableRepository::searchTables(QString query) const { return queries_.search(query); }

QCoro::Task<std::optional<CheckRow>> DiningTableRepository::getById(qint64 id) const { return queries_.checkById(id); }

QCoro::Task<std::optional<CheckRow>> DiningTableRepository::getByTableNo(QString tableNo) const {
  return queries_.checkByNumber(tableNo);
}

QCoro::Task<void> DiningTableRepository::openTable(QString tableNo, QString cart, std::optional<qint64> tableId) const {
  auto open = queries_.openCheck(tableNo, cart, tableId);
  co_await std::move(open);
}

QCoro::Task<void> DiningTableRepository::updateTableCart(qint64 id, QString cart) const {
  auto write = queries_.writeCart(id, cart);
  co_await std::move(write);
}

QCoro::Task<void> DiningTableRepository::changeTableNo(qint64 id, QString tableNo) const {
  auto rename = queries_.renumber(id, tableNo);
  co_await std::move(rename);
}

namespace {

// Opens no transaction of its own: it works in the caller's session, so the check and its settings
// rows go together. Every removal here comes through it, which keeps the two settings names in one
// place.
void deleteCheck(AppDatabase& db, Session& s, qint64 id) {
  db.deleteFrom(db.diningTableTable).where(db.diningTableTable.id.equals(id)).go(s);
  const std::vector<QString> names{SettingNames::firedRound(id), SettingNames::splitTable(id)};
  db.deleteFrom(db.settingTable).where(db.settingTable.name.isIn(names)).go(s);
}

}  // namespace

void DiningTableRepository::removeTableIn(AppDatabase& db, Session& s, qint64 id) { deleteCheck(db, s, id); }

// Writes the cart and the update time and leaves the table number alone. The caller passes the
// time.
void DiningTableRepository::writeCartIn(AppDatabase& db, Session& s, qint64 id, const QString& cart, const QDateTime& now) {
  db.update(db.diningTableTable).where(db.diningTableTable.id.equals(id)).write(s, DiningTableTableCompanion{.cart = cart, .updatedAt = now});
}

QCoro::Task<void> DiningTableRepository::removeTable(qint64 id) const {
  // The job captures the database pointer and the id by value, not this repository object; the
  // database itself must outlive the job.
  AppDatabase* db = &db_;
  auto job = db_.transaction<void>([db, id](Session& s) { deleteCheck(*db, s, id); });
  co_await std::move(job);
}

QCoro::Task<std::optional<CheckRow>> DiningTableRepository::joinTables(std::vector<qint64> ids) const {
  AppDatabase* db = &db_;
  const QDateTime now = Clock::instance().now();
  // a repeated id would otherwise count twice and delete the kept check
  std::sort(ids.begin(), ids.end());
  // std::unique drops neighbouring repeats only, so the sort has to come first: 7, 3, 7 becomes 3,
  // 7. The order also decides which check is kept.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto job = db_.transaction<std::optional<CheckRow>>([db, ids, now](Session& s) -> std::optional<CheckRow> {
    const auto& t = db->diningTableTable;
    const auto& settings = db->settingTable;
    std::vector<CheckRow> rows;
    for (qint64 id : ids) {
      // An id whose check is gone is skipped, so the test below counts checks found, not ids
      // given.
      if (auto row = db->select(t).where(t.id.equals(id)).getSingleOrNull(s)) rows.push_back(std::move(*row));
    }
    if (rows.size() < 2) return std::nullopt;
    // a card sale of one of them may still charge its lines: joined, they would be sold again
    for (const QString& prefix : {CardSaleBook::prefix, CardSaleBook::asidePrefix}) {
      for (const auto& entry : db->select(settings).where(settings.name.like(prefix + QStringLiteral("%"))).get(s)) {
        // LIKE can match more than the exact prefix, since an underscore in it stands for any
        // character; this test settles it.
        if (!entry.name.startsWith(prefix)) continue;
        const std::optional<CardSale> sale = CardSale::fromJson(entry.value);
        const std::optional<CardSaleContext> c = sale ? CardSaleContext::fromJson(sale->context) : std::nullopt;
        if (!c) continue;
        // A sub-check's sale names its check in a field of its own; other sales carry it in the
        // sale type.
        const std::optional<qint64> check = c->source.subCheck ? c->source.subCheckTableId : c->source.saleType.diningCheckId;
        // Thrown before the first write, so the checks stay as they were.
        if (check && std::find(ids.begin(), ids.end(), *check) != ids.end()) throw CustomException(kCardSaleOnTable);
      }
    }

    Json lines = Json::array();
    QStringList numbers;
    FiredRoundsStore::FiredMap fired;
    bool anyFired = false;
    for (const CheckRow& row : rows) {
      const Json cart = outside_json::tryParse(row.cart.toStdString());
      if (cart.is_array()) {
        // Elements are copied as stored, without going through the cart line views, so no subtotal
        // is worked out again here.
        for (const auto& line : cart) lines.push_back(line);
      }
      numbers << row.tableNo;
      // line keys are unique within a cart and made from the time, so the maps do not collide;
      // where they do, the larger count is kept so that nothing is sent twice
      const auto stored = db->select(settings).where(settings.name.equals(SettingNames::firedRound(row.id))).getSingleOrNull(s);
      if (!stored) continue;
      // Remembers that a row existed, so that joining checks that never fired anything creates
      // none.
      anyFired = true;
      const auto map = FiredRoundsStore::parse(stored->value);
      // Example: counts of 2 and 3 under one key give 3, not 5.
      for (auto it = map.begin(); it != map.end(); ++it) fired[it.key()] = std::max(fired.value(it.key(), 0), it.value());
    }
    // The rows were read in sorted id order, so the first has the lowest id.
    const CheckRow& kept = rows.front();
    // Example: checks "4" and "7" become "4 + 7", with the lines of both.
    db->update(t).where(t.id.equals(kept.id)).write(s, DiningTableTableCompanion{
        .tableNo = numbers.join(QStringLiteral(" + ")),
        .cart = QString::fromStdString(lines.dump()),
        .updatedAt = now});
    // Starts at 1 to spare the kept check. The absorbed carts and fired rounds were read above,
    // before their rows go.
    for (size_t i = 1; i < rows.size(); ++i) deleteCheck(*db, s, rows[i].id);
    // Replaces the kept check's own fired row with the merged counts.
    if (anyFired) upsertSetting(*db, s, SettingNames::firedRound(kept.id), FiredRoundsStore::encode(fired));
    // Read again because `kept` still holds the number, cart and time from before the update.
    return db->select(t).where(t.id.equals(kept.id)).getSingle(s);
  });
  co_return co_await std::move(job);
}
