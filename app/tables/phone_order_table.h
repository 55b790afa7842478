#pragma once
#include <QCoroTask>
#include <optional>
#include <vector>

#include "tables/table_layer.h"

// Open phone orders: a row exists exactly while its order is open.
#define QM_PHONE_ORDER_TABLE_COLUMNS(X)                                 \
  X(id, qint64, "id", col().autoIncrement())                            \
  X(customerName, QString, "customer_name", col().length(1, 120))       \
  X(customerPhone, QString, "customer_phone", col().length(1, 40))      \
  X(cart, QString, "cart", col().length(1, 200000))                     \
  X(status, QString, "status", col().defaultsText("open"))              \
  X(createdAt, QDateTime, "created_at", col().defaultNow())             \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(PhoneOrderTable, "phone_order_table", QM_PHONE_ORDER_TABLE_COLUMNS)

class AppDatabase;

// A phone reduced to its digits 0 to 9; open orders and remembered callers are found by it.
QString phoneDigits(const QString& phone);

// The statements on open phone orders. Failures the screen shows are CustomException.
class PhoneOrderQueries {
 public:
  PhoneOrderQueries();  // on DbHelper's database
  explicit PhoneOrderQueries(AppDatabase& db) : db_(db) {}

  // Every open order, most recently changed first.
  QCoro::Task<std::vector<PhoneOrderTableData>> allOrders() const;
  // The first open order (in allOrders' order) whose phone has the same digits; none for a
  // phone without digits.
  QCoro::Task<std::optional<PhoneOrderTableData>> orderByPhone(QString phone) const;
  // Opens an order for the trimmed name and phone unless one is open for its digits; answers the id.
  QCoro::Task<qint64> openOrder(QString customerName, QString customerPhone, QString cart) const;
  QCoro::Task<int> writeCart(qint64 id, QString cart) const;
  QCoro::Task<int> changeCaller(qint64 id, QString customerName, QString customerPhone) const;
  QCoro::Task<int> remove(qint64 id) const;

  // A phone order held for pickup carries the id of its open check's order row in its status,
  // so paying it settles that check instead of recording the sale a second time.
  static QString heldStatus(qint64 orderRowId);
  static std::optional<qint64> heldOrderOf(const PhoneOrderTableData& row);

  static QString inUseMessage(const PhoneOrderTableData& holder);         // opening
  static QString changeInUseMessage(const PhoneOrderTableData& holder);   // changing the caller

 private:
  AppDatabase& db_;
};
