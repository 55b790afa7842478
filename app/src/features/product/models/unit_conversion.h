#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The weight units an item sold by weight may be entered in: ounces and pounds, grams and
// kilograms. Unit ids are compared exactly (case matters).
class UnitConversion {
 public:
  // `amount` of `from` in `to`; the amount itself when both are the same id; none across
  // families or for a unit of no family.
  static std::optional<double> convert(const QString& from, const QString& to, double amount);
  // "Pound", "Ounce", "Kilogram", "Gram"; any other id as it is.
  static QString name(const QString& unit);
  // The unit's family in order; the unit alone when it has none; empty for "".
  static QStringList relatedUnitIds(const QString& unit);
};
