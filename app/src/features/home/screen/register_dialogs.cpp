/*
 * Holds one replaceable function per register dialog and hands each out by reference, so a caller
 * can either run it or assign another in its place. All of them live in one shared object that
 * starts with the default openers. An assigned replacement stays in force for the whole program
 * until the reset.
 */
#include "features/home/screen/register_dialogs.h"

#include "core/not_built_notice.h"
#include "features/dailog_subcategory/screen/detail_product.h"
#include "features/holded_cart/screen/pop_up_holded_carts.h"
#include "features/home/screen/qm_custom_item.h"
#include "features/home/screen/qm_discount_dialog.h"

namespace {
struct Slots {
  std::function<void(QWidget*, const ProductModel&, int)> detailProduct;
  std::function<void(QWidget*, const CartItem&)> editLine;
  std::function<void(QWidget*)> customItem;
  std::function<void(QWidget*)> discount;
  std::function<void(QWidget*, const QString&)> heldCarts;
  std::function<QDialog*(QWidget*)> checkout;
  Slots() { fill(); }
  // Serves both the first construction and the reset. It assigns into the existing members, so
  // references handed out earlier stay valid and see the defaults again.
  void fill() {
    detailProduct = [](QWidget* w, const ProductModel& p, int quantity) { DetailProduct::openForProduct(w, p, quantity); };
    editLine = [](QWidget* w, const CartItem& line) { DetailProduct::openForLine(w, line); };
    customItem = [](QWidget* w) { QmCustomItem::openOn(w); };
    discount = [](QWidget* w) { QmDiscountDialog::openOn(w); };
    heldCarts = [](QWidget* w, const QString& cart) { PopUpHoldedCarts::openOn(w, cart); };
    checkout = [](QWidget* w) -> QDialog* {
      showNotBuiltYet(w, QStringLiteral("Payment"));
      return nullptr;
    };
  }
};
// Built on the first call, so the slots are filled before anyone can read or replace one, whatever
// the order of static initialisation.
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
std::function<QDialog*(QWidget*)>& RegisterDialogs::checkout() { return slots().checkout; }
void RegisterDialogs::reset() { slots().fill(); }
