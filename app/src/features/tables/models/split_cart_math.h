#pragma once
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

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
  // `cart` holding at least the units `kept` has of each of its lines: a line short of them is
  // raised, a line gone is put back as `kept` has it, at the end. `raised` tells whether any was.
  static QString keepUnits(const QString& cart, const QString& kept, bool* raised = nullptr);
  // The "units" of a stored sub-check object.
  static Units unitsOf(const nlohmann::ordered_json& subCheck);
};
