#pragma once
#include <QCoroTask>
#include <QList>

#include "tables/holded_cart_table.h"

class AppDatabase;

// The held carts of this till, in the local database only.
class HoldedCartRepository {
 public:
  // `db` null: DbHelper's database.
  explicit HoldedCartRepository(AppDatabase* db = nullptr) : db_(db) {}
  // Every row, in the order stored.
  QCoro::Task<QList<HoldedCartTableData>> getHoldedCarts();
  // Stores the row's name and cart, both times now (the row's id is ignored); answers the new id.
  // An empty cart text is stored as the empty cart "[]".
  QCoro::Task<qint64> addHoldedCart(HoldedCartTableData row);
  // Deletes the row with the row's id.
  QCoro::Task<void> removeHoldedCart(HoldedCartTableData row);

 private:
  AppDatabase& db();
  AppDatabase* db_;
};
