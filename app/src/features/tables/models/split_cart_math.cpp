/*
 * Works out which units of a cart belong to a sub-check and which stay on the table. Each cart
 * text is decoded to line views, changed line by line and encoded again, with subtotals rebuilt
 * from the unit price. Some functions match lines by key alone; keepUnits and subtractAsked also
 * use asAsked, which tells whether a line still has the content it was asked with.
 */
#include "features/tables/models/split_cart_math.h"

#include "features/tables/models/cart_lines.h"

#include "features/order/models/cart_item.h"
#include <optional>

#include <algorithm>

QString SplitCartMath::extractUnits(const QString& cart, const Units& units) {
  std::vector<CartLineView> out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    const qint64 n = units.value(line.key, 0);
    // Lines nobody asked for fall out here. Example: a line of 3 units at 30 with 1 unit asked
    // goes out as 1 unit at 10.
    if (n <= 0) continue;
    out.push_back(line.withQuantity(n, line.unitPrice() * double(n)));
  }
  return encodeCartLines(out);
}

QString SplitCartMath::subtractUnits(const QString& cart, const Units& units) {
  std::vector<CartLineView> out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    // Example: 5 units at 50 less 2 leave 3 units at 30.
    const qint64 rest = line.quantity - units.value(line.key, 0);
    if (rest <= 0) continue;
    out.push_back(line.withQuantity(rest, line.unitPrice() * double(rest)));
  }
  return encodeCartLines(out);
}

SplitCartMath::Units SplitCartMath::unitsOfCart(const QString& cart) {
  Units units;
  // Adding rather than assigning sums the lines that share a key.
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

namespace {
// What an asked line is, units apart; none when it cannot be read.
struct LineAsAsked {
  QString id, name, sizeName, addons, note;
  double price = 0, addonsUnit = 0;
  qint64 sizeId = 0;
  bool taxable = false;
  double tax = 0;
  bool operator==(const LineAsAsked&) const = default;
};
std::optional<LineAsAsked> asAskedOf(const CartLineView& view) {
  // A line CartItem cannot read gives none instead of an exception, so asAsked can fall back to
  // comparing the raw objects.
  try {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    element[view.key.toStdString()] = view.line;
    const CartItem l = CartItem::fromJson(element);
    return LineAsAsked{l.id, l.name, l.sizeName, l.addonSignature(), l.instruction, l.price, l.addonsUnitTotal(), l.sizeId,
                       l.taxAble, l.tax};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

bool SplitCartMath::asAsked(const CartLineView& line, const CartLineView& asked) {
  if (line.key != asked.key) return false;
  const std::optional<LineAsAsked> a = asAskedOf(line);
  const std::optional<LineAsAsked> b = asAskedOf(asked);
  if (!a || !b) {
    // Works on copies, since quantity and subtotal are removed before comparing: they differ with
    // the units even when the product is the same.
    nlohmann::ordered_json x = line.line, y = asked.line;
    for (auto* j : {&x, &y}) {
      j->erase("quantity");
      j->erase("subtotal");
    }
    return x == y;
  }
  return *a == *b;
}

QString SplitCartMath::keepUnits(const QString& cart, const QString& kept, bool* raised) {
  std::vector<CartLineView> lines = decodeCartLines(cart);
  // Counts units per key over the whole cart, so units of one key spread over several lines are
  // held together.
  Units held = unitsOfCart(cart);
  bool any = false;
  for (const CartLineView& line : decodeCartLines(kept)) {
    const auto on = std::find_if(lines.begin(), lines.end(), [&](const CartLineView& l) { return l.key == line.key; });
    if (on != lines.end() && !asAsked(*on, line)) {
      // changed since it was asked: the change is undone, the line is as the sale would pay it
      any = true;
      // The line is replaced whole, at the kept quantity, so the count for its key is set and not
      // added to.
      held[line.key] = line.quantity;
      *on = line.withQuantity(line.quantity, line.unitPrice() * double(line.quantity));
      continue;
    }
    // Example: 3 units kept and 2 on the cart leave 1 missing; with 3 or more on the cart nothing
    // is done.
    const qint64 missing = line.quantity - held.value(line.key, 0);
    if (missing <= 0) continue;
    any = true;
    // The raised count makes a later kept line of the same key add just what is still missing.
    held[line.key] += missing;
    if (on != lines.end()) {
      // The cart line keeps its own unit price, but below one unit it has none to give, so the
      // kept line's is taken.
      const qint64 n = on->quantity + missing;
      *on = on->withQuantity(n, (on->quantity < 1 ? line.unitPrice() : on->unitPrice()) * double(n));
    } else {
      lines.push_back(line.withQuantity(missing, line.unitPrice() * double(missing)));
    }
  }
  if (raised) *raised = any;
  // With nothing raised the text goes back exactly as it came, not decoded and encoded again.
  return any ? encodeCartLines(lines) : cart;
}

QString SplitCartMath::subtractAsked(const QString& cart, const QString& asked) {
  const std::vector<CartLineView> paid = decodeCartLines(asked);
  std::vector<CartLineView> out;
  for (const CartLineView& line : decodeCartLines(cart)) {
    qint64 units = 0;
    for (const CartLineView& p : paid)
      if (asAsked(line, p)) units += p.quantity;
    const qint64 rest = line.quantity - units;
    if (rest <= 0) continue;
    // A line that lost nothing is passed on as decoded, which spares its subtotal the rounding of
    // a division and multiplication.
    out.push_back(units == 0 ? line : line.withQuantity(rest, line.unitPrice() * double(rest)));
  }
  return encodeCartLines(out);
}

SplitCartMath::Units SplitCartMath::unitsOf(const nlohmann::ordered_json& subCheck) {
  Units units;
  if (!subCheck.is_object() || !subCheck.contains("units") || !subCheck["units"].is_object()) return units;
  for (const auto& [key, n] : subCheck["units"].items()) {
    // Entries that are not numbers are skipped, and a fraction is cut towards zero, so 2.9 counts
    // as 2.
    if (n.is_number()) units.insert(QString::fromStdString(key), n.is_number_integer() ? n.get<qint64>() : qint64(n.get<double>()));
  }
  return units;
}
