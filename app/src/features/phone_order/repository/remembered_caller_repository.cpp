/*
 * Passes reads and writes of remembered callers on to RememberedCallerQueries, and only a lookup
 * without digits ends here before the database.
 */
#include "features/phone_order/repository/remembered_caller_repository.h"

#include "services/db_helper.h"

RememberedCallerRepository::RememberedCallerRepository() : RememberedCallerRepository(DbHelper::instance().database()) {}

QCoro::Task<std::optional<RememberedCallerTableData>> RememberedCallerRepository::lookup(QString phone) const {
  if (phoneDigits(phone).isEmpty()) co_return std::nullopt;
  auto find = queries_.lookUp(phone);
  co_return co_await std::move(find);
}

QCoro::Task<void> RememberedCallerRepository::remember(QString customerName, QString customerPhone) const {
  // The query takes the phone before the name, the reverse of this method, and both are QString,
  // so a swap would still compile.
  auto job = queries_.remember(customerPhone, customerName);
  co_await std::move(job);
}

QCoro::Task<void> RememberedCallerRepository::renameIfKnown(QString customerName, QString customerPhone) const {
  auto job = queries_.renameIfKnown(customerPhone, customerName);
  co_await std::move(job);
}
