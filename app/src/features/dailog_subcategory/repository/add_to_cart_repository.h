#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "features/dailog_subcategory/models/add_to_cart_model.h"
#include "features/order/models/cart_item.h"
#include "features/product/models/product_model.h"
#include "services/big_storage.h"
#include "services/storage.h"

// Puts products into the register's cart and changes its lines. The new cart is stored under
// "cart" and handed back. Every failure is logged and rethrown; nothing is stored then.
class AddToCartRepository {
 public:
  // Adds one line built from the product, or raises the quantity of an equal line (same product,
  // size, add-ons in any order and note) that no card sale which may still charge was asked for. Starts from `cart`, the register's text when the add
  // was made; when that text is the one an earlier add started from and the stored cart is still
  // that add's result, the add builds on the result, so quick adds made before the register took
  // the first result are all kept.
  QCoro::Task<AddToCartModel> addToCart(QList<CartItemAddon> addons, QString cart, QString note, ProductModel product,
                                        QString quantity, std::optional<ProductSize> size);
  // Changes the stored line with `cartKey` (quantity, note, add-ons, and the size when given);
  // `cart` is not used. No line with the key: the cart is stored again unchanged.
  QCoro::Task<AddToCartModel> updateCart(QList<CartItemAddon> addons, QString cart, QString cartKey, QString note,
                                         qint64 quantity, std::optional<ProductSize> size);

  // Forgets the last add (tests; a new run starts without one).
  static void resetLastAdd();

 private:
  Storage storage_;
  BigStorage bigStorage_;
};
