#include "features/order/repository/get_cart_repository.h"

#include "services/storage.h"

QCoro::Task<QList<CartItem>> GetCartRepository::getCart(QString text) {
  if (text.isEmpty()) co_await bigStorage_.emptyCart();
  else co_await bigStorage_.save(StorageKeys::cart, text);
  co_return co_await bigStorage_.getCart<CartItem>();
}
