/*
 * Keeps named carts in a local table through the database's table manager, each call handing back
 * the task of one query.
 */
#include "tables/holded_cart_table.h"

#include "core/clock.h"
#include "tables/app_database.h"

QCoro::Task<std::vector<HoldedCartTableData>> HeldCarts::all() const {
  return db_.managers().holdedCartTable().get();
}

QCoro::Task<qint64> HeldCarts::hold(const QString& name, const QString& cart) const {
  // One clock reading serves both columns, so a new row's two times are equal.
  const QDateTime now = Clock::instance().now();
  return db_.managers().holdedCartTable().create(
      HoldedCartTableCompanion::insert({.name = name, .cart = cart, .createdAt = now, .updatedAt = now}));
}

QCoro::Task<int> HeldCarts::remove(const HoldedCartTableData& held) const {
  // Both id and name must match, so a row since renamed stays.
  return db_.managers()
      .holdedCartTable()
      .filter([&held](const HoldedCartTableTable& t) { return t.id.equals(held.id) && t.name.equals(held.name); })
      .remove();
}

QCoro::Task<int> HeldCarts::deleteAll() const { return db_.managers().holdedCartTable().remove(); }
