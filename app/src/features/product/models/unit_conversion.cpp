/*
 * Converts weights through a table of unit families, where each unit is held as a multiple of its
 * family's smallest one. Conversion and the list of related units both begin by finding the family
 * of the given id, so a new unit needs an entry in that table, and a branch in the naming method
 * if it is to show as a word.
 */
#include "features/product/models/unit_conversion.h"

#include <QList>
#include <QPair>

namespace {

// Each family maps its unit ids to their size in the family's smallest unit.
using Family = QList<QPair<QString, double>>;

const QList<Family>& families() {
  static const QList<Family> all = {
      {{QStringLiteral("oz"), 1.0}, {QStringLiteral("lbs"), 16.0}},
      {{QStringLiteral("g"), 1.0}, {QStringLiteral("kg"), 1000.0}},
  };
  return all;
}

std::optional<double> factorIn(const Family& family, const QString& unit) {
  for (const auto& [id, factor] : family)
    if (id == unit) return factor;
  return std::nullopt;
}

// The result points into the static table, so it stays valid after the call.
const Family* familyOf(const QString& unit) {
  if (unit.isEmpty()) return nullptr;
  for (const Family& f : families())
    if (factorIn(f, unit)) return &f;
  return nullptr;
}

}  // namespace

std::optional<double> UnitConversion::convert(const QString& from, const QString& to, double amount) {
  // Equal ids return before any lookup, so a unit of no family still converts to itself.
  if (from == to) return amount;
  const Family* family = familyOf(from);
  if (!family) return std::nullopt;
  const std::optional<double> target = factorIn(*family, to);
  if (!target) return std::nullopt;
  // The source factor is present because familyOf matched on it. 2 lbs to oz is 2 * 16 / 1 = 32.
  return amount * *factorIn(*family, from) / *target;
}

QString UnitConversion::name(const QString& unit) {
  if (unit == QLatin1String("lbs")) return QStringLiteral("Pound");
  if (unit == QLatin1String("oz")) return QStringLiteral("Ounce");
  if (unit == QLatin1String("kg")) return QStringLiteral("Kilogram");
  if (unit == QLatin1String("g")) return QStringLiteral("Gram");
  return unit;
}

QStringList UnitConversion::relatedUnitIds(const QString& unit) {
  if (unit.isEmpty()) return {};
  const Family* family = familyOf(unit);
  if (!family) return {unit};
  QStringList ids;
  for (const auto& entry : *family) ids << entry.first;
  return ids;
}
