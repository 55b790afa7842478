#pragma once
#include <QString>

enum class CartLoad {
  sameCart,     // the register's cart changed: a line added, changed or removed
  anotherCart,  // another cart takes its place (a held cart restored, a check opened)
};

// Puts `cart` on the register the one way every screen does: CartExistsStarted, GetCartPress and
// TotalCartPress, in that order, to the app-wide holders (those not provided are skipped). The
// order discount ends when the register is emptied or another cart takes its place.
// `discountPercent` is the discount another cart brings along (a resumed check's own).
void loadCartOnRegister(const QString& cart, CartLoad load = CartLoad::sameCart, double discountPercent = 0.0);

// Sign-out: the app-wide cart holders that exist let go of the cart, its lines, its totals and its
// discount, so the next session's register starts empty. The stores are left to the clean-up.
void forgetRegisterCart();
