#pragma once
#include <QCoroTask>
#include <vector>

#include "tables/table_layer.h"

// Carts parked on this till under a name; never sent to the server.
#define QM_HOLDED_CART_TABLE_COLUMNS(X)                                 \
  X(id, qint64, "id", col().autoIncrement())                            \
  X(name, QString, "name", col().length(1, 50))                         \
  X(cart, QString, "cart", col().length(1, 100000))                     \
  X(createdAt, QDateTime, "created_at", col().defaultNow())             \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(HoldedCartTable, "holded_cart_table", QM_HOLDED_CART_TABLE_COLUMNS)

class AppDatabase;

class HeldCarts {
 public:
  explicit HeldCarts(AppDatabase& db) : db_(db) {}

  // Every held cart, in no particular order.
  QCoro::Task<std::vector<HoldedCartTableData>> all() const;
  // Stores `cart` (the cart JSON text) under `name`, both times now; answers the new id.
  QCoro::Task<qint64> hold(const QString& name, const QString& cart) const;
  // Removes the chosen held cart (after a restore or a delete).
  QCoro::Task<int> remove(const HoldedCartTableData& held) const;
  QCoro::Task<int> deleteAll() const;

 private:
  AppDatabase& db_;
};
