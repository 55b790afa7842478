#pragma once
#include <QString>
#include <functional>

#include "features/order/models/cart_item.h"
#include "features/product/models/product_model.h"

class QDialog;
class QWidget;

// The dialogs the register opens, as replaceable slots; a slot whose dialog is not in this
// version yet shows a notice. Tests fill them to watch.
struct RegisterDialogs {
  // The add-to-cart dialog for a new line of `product` with `quantity`.
  static std::function<void(QWidget*, const ProductModel& product, int quantity)>& detailProduct();
  // The add-to-cart dialog in edit mode for a line of the register's cart.
  static std::function<void(QWidget*, const CartItem& line)>& editLine();
  static std::function<void(QWidget*)>& customItem();
  static std::function<void(QWidget*)>& discount();
  // The held-carts dialog, given holdCartJson.
  static std::function<void(QWidget*, const QString& holdCart)>& heldCarts();
  // The payment of the register's cart; answers the opened payment screen (null when none opened).
  static std::function<QDialog*(QWidget*)>& checkout();
  // Every slot back to its notice.
  static void reset();
};
