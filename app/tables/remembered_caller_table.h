#pragma once
#include <QCoroTask>
#include <optional>

#include "tables/table_layer.h"

// Callers whose name fills in by itself when their number is typed again; found by digits.
#define QM_REMEMBERED_CALLER_TABLE_COLUMNS(X)                                  \
  X(id, qint64, "id", col().autoIncrement())                                   \
  X(phoneDigits, QString, "phone_digits", col().length(1, 40).tableUnique())   \
  X(customerPhone, QString, "customer_phone", col().length(1, 40))             \
  X(customerName, QString, "customer_name", col().length(1, 120))              \
  X(orderCount, qint64, "order_count", col().defaults("0"))                    \
  X(lastUsedAt, QDateTime, "last_used_at", col().defaultNow())

QM_DECLARE_TABLE(RememberedCallerTable, "remembered_caller_table", QM_REMEMBERED_CALLER_TABLE_COLUMNS)

class AppDatabase;

class RememberedCallerQueries {
 public:
  RememberedCallerQueries();  // on DbHelper's database
  explicit RememberedCallerQueries(AppDatabase& db) : db_(db) {}

  // The caller stored for the phone's digits; none for a phone without digits.
  QCoro::Task<std::optional<RememberedCallerTableData>> lookUp(QString phone) const;
  // Stores or refreshes the caller (count one more); does nothing without a name or digits.
  QCoro::Task<void> remember(QString phone, QString name) const;
  // Renames a stored caller; does nothing for an unknown phone or an empty name.
  QCoro::Task<void> renameIfKnown(QString phone, QString name) const;

 private:
  AppDatabase& db_;
};
