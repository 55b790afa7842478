#include "features/order/repository/total_cart_repository.h"

#include "services/atomic_file_store.h"
#include "services/storage.h"

QCoro::Task<TotalCartModel> TotalCartRepository::totalCart() {
  // Read through the cart-text memo: the lines holder has just read the same text.
  const QString stored = (co_await bigStorage_.query(StorageKeys::cart)).value_or(QStringLiteral("[]"));
  if (stored.trimmed().isEmpty()) throw StorageError("the stored cart is not a JSON list");
  QList<CartItem> lines = readCartText(stored);
  co_return co_await TotalCartModel::fromCartItem(std::move(lines));
}
