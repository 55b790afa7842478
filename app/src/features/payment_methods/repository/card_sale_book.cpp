/*
 * Keeps unsettled sales as settings rows in which the name's prefix tells the sale's state: held,
 * dropped, recorded or moved, followed by the same key. Dropping renames the held row to a mark,
 * and a late approval renames it back unless a recorded or moved mark forbids it. Each of these
 * changes runs in one transaction, so its check and its write cannot be separated. The static
 * helpers use the caller's session instead, and so commit or roll back with the caller's own
 * writes. Without a database a list in memory stands in, and it has no marks.
 */
#include "features/payment_methods/repository/card_sale_book.h"

#include <algorithm>

#include "core/clock.h"
#include "features/tables/repository/setting_upsert.h"
#include "services/app_log.h"
#include "tables/setting_table.h"

QCoro::Task<void> CardSaleBook::keep(CardSale sale) {
  if (!db_) {
    auto& list = *memory_;
    const auto it = std::find_if(list.begin(), list.end(), [&](const CardSale& s) { return s.reqTxnId == sale.reqTxnId; });
    if (it != list.end()) *it = std::move(sale);
    else list.push_back(std::move(sale));
    co_return;
  }
  // The book only points to the database, which must outlive it.
  AppDatabase& db = *db_;
  QCoro::Task<void> write = upsertSetting(db, prefix + sale.reqTxnId, QString::fromStdString(sale.toJson().dump()));
  co_await std::move(write);
}

QCoro::Task<bool> CardSaleBook::keepApproval(CardSale sale) {
  // Memory holds no marks, so nothing can refuse the approval here.
  if (!db_) {
    QCoro::Task<void> keeping = keep(std::move(sale));
    co_await std::move(keeping);
    co_return true;
  }
  AppDatabase* db = db_;
  const QString value = QString::fromStdString(sale.toJson().dump());
  const QString id = sale.reqTxnId;
  // The body captures copies and the database pointer, not the book itself.
  std::function<bool(tables::Session&)> body = [db, id, value](tables::Session& s) {
    const auto& t = db->settingTable;
    // Looked up inside the transaction that writes, so a recording cannot slip in between and
    // leave the sale to be recorded twice.
    if (db->select(t).where(t.name.isIn(std::vector<QString>{recordedPrefix + id, movedPrefix + id})).count(s) > 0) return false;
    // a dropped sale takes back its own row: a hand-over still due judges whose it is by the row id
    const auto dropped = db->select(t).where(t.name.equals(droppedPrefix + id)).getSingleOrNull(s);
    // A sale held in row 7 and then dropped is still row 7 under the dropped name; this gives that
    // row its held name and the approved value. If a held row exists as well, renaming would make
    // two of the same name, so that one is updated instead.
    if (dropped && db->select(t).where(t.name.equals(prefix + id)).count(s) == 0)
      db->update(t).where(t.id.equals(dropped->id)).write(s, SettingTableCompanion{.name = prefix + id, .value = value});
    else
      upsertSetting(*db, s, prefix + id, value);
    // Finds nothing after a rename; after the other branch it removes a leftover mark, so the sale
    // is not both held and dropped.
    db->deleteFrom(t).where(t.name.equals(droppedPrefix + id)).go(s);
    return true;
  };
  co_return co_await db->transaction<bool>(std::move(body));
}

QCoro::Task<void> CardSaleBook::drop(QString reqTxnId) {
  if (!db_) {
    std::erase_if(*memory_, [&](const CardSale& s) { return s.reqTxnId == reqTxnId; });
    co_return;
  }
  AppDatabase* db = db_;
  const QString now = QString::number(Clock::instance().nowMs());
  std::function<void(tables::Session&)> body = [db, reqTxnId, now](tables::Session& s) {
    const auto& t = db->settingTable;
    const auto row = db->select(t).where(t.name.equals(prefix + reqTxnId)).getSingleOrNull(s);
    // With no held row there is nothing to drop, and an earlier mark keeps its time and its sale.
    if (!row) return;
    // the mark keeps the sale's row (see keepApproval)
    db->deleteFrom(t).where(t.name.equals(droppedPrefix + reqTxnId)).go(s);
    // The value becomes the time, one space and the sale's JSON, as in "5000 {...}"; droppedSale
    // relies on this form.
    db->update(t).where(t.id.equals(row->id)).write(
        s, SettingTableCompanion{.name = droppedPrefix + reqTxnId, .value = now + QLatin1Char(' ') + row->value});
  };
  co_await db->transaction<void>(std::move(body));
}

QCoro::Task<void> CardSaleBook::forget(QString reqTxnId) {
  if (!db_) {
    std::erase_if(*memory_, [&](const CardSale& s) { return s.reqTxnId == reqTxnId; });
    co_return;
  }
  AppDatabase* db = db_;
  std::function<void(tables::Session&)> body = [db, reqTxnId](tables::Session& s) {
    const auto& t = db->settingTable;
    // Only the held row goes, and no mark is written, so a later keepApproval would insert the
    // sale anew.
    db->deleteFrom(t).where(t.name.equals(prefix + reqTxnId)).go(s);
  };
  co_await db->transaction<void>(std::move(body));
}

std::optional<CardSale> CardSaleBook::droppedSale(const QString& markValue) {
  // The time is digits only, so the first space ends it; later spaces belong to the JSON.
  const qsizetype space = markValue.indexOf(QLatin1Char(' '));
  if (space < 0) return std::nullopt;
  return CardSale::fromJson(markValue.mid(space + 1));
}

namespace {
QCoro::Task<std::vector<CardSale>> readRows(AppDatabase& db, QString prefix) {
  const SettingTableTable& t = db.settingTable;
  auto select = db.select(t);
  select.where(t.name.like(prefix + QStringLiteral("%")));
  // Renaming keeps the row id, so a sale that was dropped and taken back returns to its old place
  // in the order.
  select.orderBy({t.id.asc()});
  const std::vector<SettingTableData> rows = co_await select.get();
  std::vector<CardSale> out;
  for (const SettingTableData& row : rows) {
    std::optional<CardSale> sale = CardSale::fromJson(row.value);
    // The key inside the value must match the row's name. A row that fails is logged and skipped
    // but stays in the table. In LIKE an underscore matches any character, so this comparison also
    // weeds out names that merely resemble the prefix.
    if (sale && prefix + sale->reqTxnId == row.name) out.push_back(std::move(*sale));
    else dd(QStringLiteral("Card sale row unreadable, kept as it is: ") + row.name);
  }
  co_return out;
}
}  // namespace

QCoro::Task<std::vector<CardSale>> CardSaleBook::all() const {
  if (!db_) {
    // a named copy: GCC 12 moves out of the expression of a co_return, emptying the book
    std::vector<CardSale> copy = *memory_;
    co_return copy;
  }
  co_return co_await readRows(*db_, prefix);
}

QCoro::Task<std::vector<CardSale>> CardSaleBook::aside() const {
  if (!db_) co_return std::vector<CardSale>{};
  co_return co_await readRows(*db_, asidePrefix);
}

bool CardSaleBook::heldIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId) {
  const auto& t = db.settingTable;
  return db.select(t).where(t.name.equals(prefix + reqTxnId)).getSingleOrNull(s).has_value();
}

// Clears the held row and any dropped mark, then leaves the recorded mark, which makes
// keepApproval refuse the sale from then on. The mark is written even if no row was held.
void CardSaleBook::dropIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId, qint64 nowMs) {
  const auto& t = db.settingTable;
  db.deleteFrom(t).where(t.name.isIn(std::vector<QString>{prefix + reqTxnId, droppedPrefix + reqTxnId})).go(s);
  upsertSetting(db, s, recordedPrefix + reqTxnId, QString::number(nowMs));
}

// Writes the mark alone; a held row is not touched here.
void CardSaleBook::markMovedIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId, qint64 nowMs) {
  upsertSetting(db, s, movedPrefix + reqTxnId, QString::number(nowMs));
}

// While the mark stands keepApproval returns false, so it has to go once the sale is back in the
// book, or its approval could not be kept.
void CardSaleBook::unmarkMovedIn(AppDatabase& db, tables::Session& s, const QString& reqTxnId) {
  const auto& t = db.settingTable;
  db.deleteFrom(t).where(t.name.equals(movedPrefix + reqTxnId)).go(s);
}
