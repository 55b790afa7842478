/*
 * Passes reads and writes of the gateway list to the query object and adds one check of its own:
 * the JSON settings are measured before an add or an update reaches the database.
 */
#include "features/payment_methods/repository/payment_methods_repository.h"

#include "services/custom_exception.h"

QCoro::Task<std::vector<PaymentTableData>> PaymentMethodsRepository::getPaymentMethods() const {
  return queries_.list();
}

namespace {
// The column's bound, which the table layer does not check for a JSON map.
void checkConfigs(const tables::JsonMap& configs) {
  // Measures the compact text in UTF-8 bytes: 100000 passes, 100001 throws, and a letter outside
  // ASCII counts more than once.
  if (configs.dump().size() > 100000) {
    throw CustomException(QStringLiteral("The gateway settings are too long (at most 100000 characters)."));
  }
}
}  // namespace

QCoro::Task<void> PaymentMethodsRepository::addPaymentMethod(QString name, QString description,
                                                             std::optional<QString> icon, tables::JsonMap configs) const {
  // Has to come before the moves below, which give `configs` away. The exception is held in the
  // task and reaches the caller when it awaits.
  checkConfigs(configs);
  co_await queries_.add(std::move(name), std::move(description), std::move(icon), std::move(configs));
}

QCoro::Task<void> PaymentMethodsRepository::updatePaymentMethod(qint64 id, QString name, QString description,
                                                                std::optional<QString> icon,
                                                                tables::JsonMap configs) const {
  checkConfigs(configs);
  co_await queries_.update(id, std::move(name), std::move(description), std::move(icon), std::move(configs));
}

QCoro::Task<void> PaymentMethodsRepository::deletePaymentMethod(qint64 id) const { co_await queries_.remove(id); }

QCoro::Task<void> PaymentMethodsRepository::toggleActive(qint64 id, bool isActive) const {
  return queries_.setActive(id, isActive);
}
