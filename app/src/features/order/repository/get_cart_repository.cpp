#include "features/order/repository/get_cart_repository.h"

#include "services/atomic_file_store.h"
#include "services/storage.h"

QCoro::Task<QList<CartItem>> GetCartRepository::getCart(QString text) {
  if (text.isEmpty()) {
    co_await bigStorage_.emptyCart();
  } else {
    // A quick add has stored this very text already; any other goes to disk in the background,
    // like every change made on the register.
    const std::optional<QString> before = co_await bigStorage_.query(StorageKeys::cart);
    if (before != text) co_await bigStorage_.saveCartText(text);
  }
  // Read through the cart-text memo: the text the last change wrote is not parsed again.
  const QString stored = (co_await bigStorage_.query(StorageKeys::cart)).value_or(QStringLiteral("[]"));
  if (stored.trimmed().isEmpty()) throw StorageError("the stored cart is not a JSON list");
  co_return readCartText(stored);
}
