#pragma once
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

#include "features/tables/models/cart_lines.h"

// Cart arithmetic of split checks on cart texts. A line's unit price is its subtotal over its
// quantity (0 below 1 unit), add-ons included; nothing is rounded here.
class SplitCartMath {
 public:
  using Units = QMap<QString, qint64>;  // cart line key -> units on a sub-check

  // The lines of the sub-check: each line with units on it, at that many units; "[]" for none.
  static QString extractUnits(const QString& cart, const Units& units);
  // What stays on the check once the sub-check is paid; lines left with no unit are dropped.
  static QString subtractUnits(const QString& cart, const Units& units);
  // The units of every line of a cart.
  static Units unitsOfCart(const QString& cart);
  // `units` limited to what each line of the cart still holds; lines no longer on the cart go.
  static Units clampUnits(const QString& cart, const Units& units);
  // `cart` holding each line of `kept` as it is there, with at least its units: a line short of
  // them is raised, a line changed since (its product, size, add-ons, price or note) is put back
  // in its place as `kept` has it, a line gone is put back at the end. `raised` tells whether any
  // was.
  static QString keepUnits(const QString& cart, const QString& kept, bool* raised = nullptr);
  // What stays of `cart` once the lines of `asked` are paid: each line that is still as it was
  // asked loses the units asked of it; a line of the same key changed since is not what was paid,
  // and stays whole. Lines left with no unit are dropped.
  static QString subtractAsked(const QString& cart, const QString& asked);
  // Whether `line` is `asked` as it was asked (units apart): the same product, size, add-ons,
  // price and note. A line that cannot be read is compared whole.
  static bool asAsked(const CartLineView& line, const CartLineView& asked);
  // The "units" of a stored sub-check object.
  static Units unitsOf(const nlohmann::ordered_json& subCheck);
};
