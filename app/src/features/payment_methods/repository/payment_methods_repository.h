#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "tables/payment_table.h"

class AppDatabase;

// The device's card gateways (never sent to the server); at most one is active.
class PaymentMethodsRepository {
 public:
  PaymentMethodsRepository() = default;  // on DbHelper's database
  explicit PaymentMethodsRepository(AppDatabase& db) : queries_(db) {}

  // In insertion order.
  QCoro::Task<std::vector<PaymentTableData>> getPaymentMethods() const;
  // Inactive, whatever the column default.
  QCoro::Task<void> addPaymentMethod(QString name, QString description, std::optional<QString> icon,
                                     tables::JsonMap configs) const;
  // Keeps the active flag.
  QCoro::Task<void> updatePaymentMethod(qint64 id, QString name, QString description, std::optional<QString> icon,
                                        tables::JsonMap configs) const;
  QCoro::Task<void> deletePaymentMethod(qint64 id) const;
  // Turning one on turns every other off in the same transaction.
  QCoro::Task<void> toggleActive(qint64 id, bool isActive) const;

 private:
  PaymentQueries queries_;
};
