#include "features/order/repository/total_cart_repository.h"

QCoro::Task<TotalCartModel> TotalCartRepository::totalCart() {
  QList<CartItem> lines = co_await bigStorage_.getCart<CartItem>();
  co_return co_await TotalCartModel::fromCartItem(std::move(lines));
}
