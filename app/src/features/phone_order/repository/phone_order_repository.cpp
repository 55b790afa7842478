/*
 * Passes phone order calls on to PhoneOrderQueries and awaits or returns its tasks. Nothing is
 * checked here, so the failures a caller sees come out of the query it awaits.
 */
#include "features/phone_order/repository/phone_order_repository.h"

#include "services/db_helper.h"

using Data = PhoneOrderTableData;

PhoneOrderRepository::PhoneOrderRepository() : PhoneOrderRepository(DbHelper::instance().database()) {}

QString PhoneOrderRepository::normalizePhone(const QString& text) { return phoneDigits(text); }

QCoro::Task<std::vector<Data>> PhoneOrderRepository::getOrders() const { return queries_.allOrders(); }

QCoro::Task<std::optional<Data>> PhoneOrderRepository::getByPhone(QString phone) const {
  return queries_.orderByPhone(phone);
}

QCoro::Task<qint64> PhoneOrderRepository::open(QString cart, QString customerName, QString customerPhone) const {
  // The query wants the cart last, while this method takes it first. All three are QString, so a
  // swapped pair would still compile and store the wrong text.
  return queries_.openOrder(customerName, customerPhone, cart);
}

QCoro::Task<void> PhoneOrderRepository::updateCart(QString cart, qint64 id) const {
  auto write = queries_.writeCart(id, cart);
  co_await std::move(write);
}

QCoro::Task<void> PhoneOrderRepository::updateCaller(QString customerName, QString customerPhone, qint64 id) const {
  auto change = queries_.changeCaller(id, customerName, customerPhone);
  co_await std::move(change);
}

QCoro::Task<void> PhoneOrderRepository::remove(qint64 id) const {
  auto job = queries_.remove(id);
  co_await std::move(job);
}
