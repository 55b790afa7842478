/*
 * Lists, stores and deletes held carts in the local database. Each call gets the database from
 * db(), where one given to the constructor wins over DbHelper's. Rows are told apart by the id
 * that addHoldedCart returns.
 */
#include "features/holded_cart/repository/holded_cart_repository.h"

#include <algorithm>

#include "services/db_helper.h"
#include "tables/app_database.h"

AppDatabase& HoldedCartRepository::db() { return db_ ? *db_ : DbHelper::instance().database(); }

QCoro::Task<QList<HoldedCartTableData>> HoldedCartRepository::getHoldedCarts() {
  auto read = HeldCarts(db()).all();
  std::vector<HoldedCartTableData> rows = co_await std::move(read);
  // Lowest id first, whatever order the query returns.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  co_return QList<HoldedCartTableData>(rows.begin(), rows.end());
}

QCoro::Task<qint64> HoldedCartRepository::addHoldedCart(HoldedCartTableData row) {
  // The table keeps no empty text; "[]" is the same empty cart.
  const QString cart = row.cart.isEmpty() ? QStringLiteral("[]") : row.cart;
  auto insert = HeldCarts(db()).hold(row.name, cart);
  const qint64 id = co_await std::move(insert);
  co_return id;
}

QCoro::Task<void> HoldedCartRepository::removeHoldedCart(HoldedCartTableData row) {
  // The id is copied into the filter, which so holds no reference to row.
  auto remove = db().managers().holdedCartTable().filter([id = row.id](const HoldedCartTableTable& t) {
    return t.id.equals(id);
  }).remove();
  co_await std::move(remove);
}
