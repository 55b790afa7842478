#include "features/home/screen/register_dialogs.h"

#include "core/not_built_notice.h"

namespace {
struct Slots {
  std::function<void(QWidget*, const ProductModel&, int)> detailProduct;
  std::function<void(QWidget*, const CartItem&)> editLine;
  std::function<void(QWidget*)> customItem;
  std::function<void(QWidget*)> discount;
  std::function<void(QWidget*, const QString&)> heldCarts;
  std::function<void(QWidget*)> checkout;
  Slots() { fill(); }
  void fill() {
    detailProduct = [](QWidget* w, const ProductModel&, int) { showNotBuiltYet(w, QStringLiteral("The add-to-cart dialog")); };
    editLine = [](QWidget* w, const CartItem&) { showNotBuiltYet(w, QStringLiteral("Editing a cart line")); };
    customItem = [](QWidget* w) { showNotBuiltYet(w, QStringLiteral("Custom items")); };
    discount = [](QWidget* w) { showNotBuiltYet(w, QStringLiteral("The discount dialog")); };
    heldCarts = [](QWidget* w, const QString&) { showNotBuiltYet(w, QStringLiteral("Held carts")); };
    checkout = [](QWidget* w) { showNotBuiltYet(w, QStringLiteral("Payment")); };
  }
};
Slots& slots() {
  static Slots s;
  return s;
}
}  // namespace

std::function<void(QWidget*, const ProductModel&, int)>& RegisterDialogs::detailProduct() { return slots().detailProduct; }
std::function<void(QWidget*, const CartItem&)>& RegisterDialogs::editLine() { return slots().editLine; }
std::function<void(QWidget*)>& RegisterDialogs::customItem() { return slots().customItem; }
std::function<void(QWidget*)>& RegisterDialogs::discount() { return slots().discount; }
std::function<void(QWidget*, const QString&)>& RegisterDialogs::heldCarts() { return slots().heldCarts; }
std::function<void(QWidget*)>& RegisterDialogs::checkout() { return slots().checkout; }
void RegisterDialogs::reset() { slots().fill(); }
