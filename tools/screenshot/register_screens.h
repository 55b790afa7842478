#pragma once
#include <QWidget>

// The register with a real menu (photos drawn for the fixture) and a cart of several lines.
enum class RegisterShot {
  wide,
  compact,
  cartSheet,
  search,
  floatingPanel,
  settingsMenu,
  addToCart,
  addToCartWeight,
  customItem,
  discount,
  heldCarts,
};
QWidget* registerScreen(RegisterShot shot);
