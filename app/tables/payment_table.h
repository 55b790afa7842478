#pragma once
#include <QCoroTask>
#include <optional>
#include <vector>

#include "tables/generated_database.h"
#include "tables/table_layer.h"

// The till's payment methods. configs holds the card gateway's connection settings
// ("gateway", "epi", "port"); at most one row is active, and the till connects to its gateway.
#define QM_PAYMENT_TABLE_COLUMNS(X)                                            \
  X(id, qint64, "id", col().autoIncrement())                                   \
  X(name, QString, "name", col().unique())                                     \
  X(icon, std::optional<QString>, "icon", col())                               \
  X(configs, tables::JsonMap, "configs", col().length(0, 100000))              \
  X(isActive, bool, "is_active", col().defaults("1"))                          \
  X(description, QString, "description", col().defaultsText(""))              \
  X(createdAt, QDateTime, "created_at", col().defaultNow())                    \
  X(updatedAt, QDateTime, "updated_at", col().defaultNow())

QM_DECLARE_TABLE(PaymentTable, "payment_table", QM_PAYMENT_TABLE_COLUMNS)

using PaymentTableTableTableManager = tables::TableManager<PaymentTableTable>;
using PaymentTableTableFilterComposer = PaymentTableTable;
using PaymentTableTableOrderingComposer = PaymentTableTable;
using PaymentTableTableAnnotationComposer = PaymentTableTable;

class AppDatabase;

// The payment setup's statements and the read of the active method.
class PaymentQueries {
 public:
  PaymentQueries();  // on DbHelper's database
  explicit PaymentQueries(AppDatabase& db) : db_(db) {}

  // Every method, in id order.
  QCoro::Task<std::vector<PaymentTableData>> list() const;
  // A new method is inactive whatever the column default says; answers its id.
  QCoro::Task<qint64> add(QString name, QString description, std::optional<QString> icon, tables::JsonMap configs) const;
  QCoro::Task<int> update(qint64 id, QString name, QString description, std::optional<QString> icon,
                          tables::JsonMap configs) const;
  // Activating switches every other row off first, in the same transaction, so at most one
  // row is ever active. Deactivating touches only that row.
  QCoro::Task<void> setActive(qint64 id, bool active) const;
  QCoro::Task<int> remove(qint64 id) const;
  // The active method, or none; fails when more than one row is active.
  QCoro::Task<std::optional<PaymentTableData>> activeRow() const;

 private:
  AppDatabase& db_;
};
