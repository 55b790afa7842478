#pragma once
#include <QCoroTask>
#include <optional>
#include <vector>

#include "tables/app_database.h"

// Open phone orders (phone_order_table), at most one per phone number by its digits.
class PhoneOrderRepository {
 public:
  PhoneOrderRepository();  // on DbHelper's database
  explicit PhoneOrderRepository(AppDatabase& db) : queries_(db) {}

  // Only the decimal digits, in their order.
  static QString normalizePhone(const QString& text);

  // Every order, most recently updated first.
  QCoro::Task<std::vector<PhoneOrderTableData>> getOrders() const;
  // The newest open order whose number has the same digits; none for a number without digits.
  QCoro::Task<std::optional<PhoneOrderTableData>> getByPhone(QString phone) const;
  // Fails with "<name> (<phone>) already has an open phone order. Resume it instead." when
  // the digits have an open order; otherwise answers the new order's id.
  QCoro::Task<qint64> open(QString cart, QString customerName, QString customerPhone) const;
  QCoro::Task<void> updateCart(QString cart, qint64 id) const;
  // Fails with "<name> (<phone>) already has an open phone order." when another order has the digits.
  QCoro::Task<void> updateCaller(QString customerName, QString customerPhone, qint64 id) const;
  QCoro::Task<void> remove(qint64 id) const;

 private:
  PhoneOrderQueries queries_;
};
