/*
 * Takes a line out of the stored cart by reading all lines, dropping the matches and saving the
 * rest.
 */
#include "features/dailog_subcategory/repository/remove_cart_repository.h"

#include <exception>

#include "features/order/models/cart_item.h"
#include "services/app_log.h"

QCoro::Task<RemoveCartModel> RemoveCartRepository::removeCart(QString cartKey) {
  QList<CartItem> lines;
  try {
    lines = co_await bigStorage_.getCart<CartItem>();
  } catch (const std::exception& e) {
    dd(QStringLiteral("remove_cart_repository: ") + QString::fromUtf8(e.what()));
    throw;
  }
  // An unknown key removes nothing, and the cart is saved with the same lines.
  lines.removeIf([&](const CartItem& line) { return line.cartKey == cartKey; });
  co_await bigStorage_.saveCart(lines);
  // Written from the lines just saved, so the caller's text describes the stored cart.
  const QString text = writeCartText(lines);
  dd(QStringLiteral("[remove_cart_repository, ") + cartKey + QStringLiteral("]"));
  co_return RemoveCartModel{text};
}
