#include "features/tables/models/split_cart_math.h"

#include "features/tables/models/cart_lines.h"

#include <algorithm>

QString SplitCartMath::extractUnits(const QString& cart, const Units& units) {
  std::vector<CartLineView> out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    const qint64 n = units.value(line.key, 0);
    if (n <= 0) continue;
    out.push_back(line.withQuantity(n, line.unitPrice() * double(n)));
  }
  return encodeCartLines(out);
}

QString SplitCartMath::subtractUnits(const QString& cart, const Units& units) {
  std::vector<CartLineView> out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    const qint64 rest = line.quantity - units.value(line.key, 0);
    if (rest <= 0) continue;
    out.push_back(line.withQuantity(rest, line.unitPrice() * double(rest)));
  }
  return encodeCartLines(out);
}

SplitCartMath::Units SplitCartMath::unitsOfCart(const QString& cart) {
  Units units;
  for (const CartLineView& line : decodeCartLines(cart)) units[line.key] += line.quantity;
  return units;
}

SplitCartMath::Units SplitCartMath::clampUnits(const QString& cart, const Units& units) {
  Units out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    const qint64 n = qMin(units.value(line.key, 0), line.quantity);
    if (n > 0) out.insert(line.key, n);
  }
  return out;
}

QString SplitCartMath::keepUnits(const QString& cart, const QString& kept, bool* raised) {
  std::vector<CartLineView> lines = decodeCartLines(cart);
  Units held = unitsOfCart(cart);
  bool any = false;
  for (const CartLineView& line : decodeCartLines(kept)) {
    const qint64 missing = line.quantity - held.value(line.key, 0);
    if (missing <= 0) continue;
    any = true;
    held[line.key] += missing;
    const auto on = std::find_if(lines.begin(), lines.end(), [&](const CartLineView& l) { return l.key == line.key; });
    if (on != lines.end()) {
      const qint64 n = on->quantity + missing;
      *on = on->withQuantity(n, (on->quantity < 1 ? line.unitPrice() : on->unitPrice()) * double(n));
    } else {
      lines.push_back(line.withQuantity(missing, line.unitPrice() * double(missing)));
    }
  }
  if (raised) *raised = any;
  return any ? encodeCartLines(lines) : cart;
}

SplitCartMath::Units SplitCartMath::unitsOf(const nlohmann::ordered_json& subCheck) {
  Units units;
  if (!subCheck.is_object() || !subCheck.contains("units") || !subCheck["units"].is_object()) return units;
  for (const auto& [key, n] : subCheck["units"].items()) {
    if (n.is_number()) units.insert(QString::fromStdString(key), n.is_number_integer() ? n.get<qint64>() : qint64(n.get<double>()));
  }
  return units;
}
