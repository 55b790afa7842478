/*
 * Turns cart text into line views and back. Decoding takes a line from each array element, checks
 * its quantity and price and works out its subtotal; encoding wraps each line object under its key
 * again. The view carries the whole line object, so members this code never looks at survive the
 * round trip. One bad line throws, so a caller gets all the lines or none.
 */
#include "features/tables/models/cart_lines.h"

#include <stdexcept>

#include "core/outside_number.h"
#include "services/format_exception.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {

// An add-on's price or count as a number: texts must spell one, an absent value takes `absent`.
double addonNumber(const Json& addon, const char* key, double absent) {
  // Absent and null are treated alike: an add-on without "addon_qty" counts once, one without
  // "addon_price" adds nothing.
  if (!addon.contains(key) || addon[key].is_null()) return absent;
  const Json& v = addon[key];
  if (!v.is_number() && !v.is_string()) throw std::invalid_argument(std::string("Add-on ") + key + " is not a text");
  const std::optional<double> n = outside_number::decimal(v);
  if (!n) throw FormatException(QStringLiteral("Invalid double"));
  return *n;
}

double addonsUnitTotal(const Json& line) {
  if (!line.contains("addons") || !line["addons"].is_object()) return 0;  // an array means none
  double total = 0;
  for (const auto& [id, value] : line["addons"].items()) {
    // An add-on is stored either as an object or as a text that holds one.
    Json addon = value;
    if (value.is_string()) addon = outside_json::tryParse(value.get<std::string>());
    if (!addon.is_object()) throw std::invalid_argument("Add-on " + id + " is not an object");
    // Example: a price of 1.50 with a count of 2 adds 3.00 to one unit of the line.
    total += addonNumber(addon, "addon_price", 0) * addonNumber(addon, "addon_qty", 1);
  }
  return total;
}

}  // namespace

CartLineView CartLineView::withQuantity(qint64 n, double newSubtotal) const {
  CartLineView out = *this;
  out.quantity = n;
  out.subtotal = newSubtotal;
  // The line object repeats both values and is what toEncodable writes, so it must change together
  // with the fields.
  out.line["quantity"] = n;
  out.line["subtotal"] = newSubtotal;
  return out;
}

Json CartLineView::toEncodable() const {
  Json element = Json::object();
  element[key.toStdString()] = line;
  return element;
}

std::vector<CartLineView> decodeCartLines(const QString& cart) {
  std::vector<CartLineView> lines;
  if (cart.trimmed().isEmpty()) return lines;
  const Json array = outside_json::parse(cart.toStdString());  // throws on text that is not JSON
  if (!array.is_array()) throw std::invalid_argument("A cart is a JSON array");
  for (const Json& element : array) {
    if (!element.is_object() || element.empty()) throw std::invalid_argument("JSON is emptry");
    const auto first = element.begin();
    CartLineView view;
    view.key = QString::fromStdString(first.key());
    view.line = first.value();
    if (!view.line.is_object()) throw std::invalid_argument("A cart line is an object");
    const Json& quantity = view.line.contains("quantity") ? view.line["quantity"] : Json();
    const Json& price = view.line.contains("price") ? view.line["price"] : Json();
    // A quantity stored as 2.0 or as the text "2" is refused too; a missing one arrives here as
    // null and fails the same way.
    if (!quantity.is_number_integer()) throw std::invalid_argument("Cart line quantity is not an integer");
    if (!price.is_number()) throw std::invalid_argument("Cart line price is not a number");
    view.quantity = quantity.get<qint64>();
    // Example: price 10, add-ons 3 and quantity 2 give 26, which replaces whatever subtotal was
    // stored.
    view.subtotal = (price.get<double>() + addonsUnitTotal(view.line)) * double(view.quantity);
    view.line["subtotal"] = view.subtotal;
    lines.push_back(std::move(view));
  }
  return lines;
}

QString encodeCartLines(const std::vector<CartLineView>& lines) {
  Json array = Json::array();
  for (const CartLineView& l : lines) array.push_back(l.toEncodable());
  return QString::fromStdString(array.dump());
}
