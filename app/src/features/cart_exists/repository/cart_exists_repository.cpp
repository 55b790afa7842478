/*
 * Passes the cart text to the storage service and awaits it.
 */
#include "features/cart_exists/repository/cart_exists_repository.h"

QCoro::Task<void> CartExistsRepository::saveCartExists(QString text) {
  auto write = storage_.saveCartExistsStorage(std::move(text));
  co_await std::move(write);
}
