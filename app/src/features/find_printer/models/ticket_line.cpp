/*
 * Reads cart text into lines and works out what a ticket shows for them. fromCartText hands each
 * list element to fromJson, which checks the kinds of the values and throws on a wrong one. Add-on
 * prices and counts stay text until addonsUnitTotal reads them, so a bad number there fails at
 * totalling, not at parsing.
 */
#include "features/find_printer/models/ticket_line.h"

#include <stdexcept>

#include "core/outside_number.h"
#include "services/format_exception.h"
#include "core/outside_json.h"

namespace {
using json = nlohmann::ordered_json;

QString textOf(const json& v) { return QString::fromStdString(v.get<std::string>()); }

QString optionalText(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not a text");
  return textOf(*it);
}

// Unlike optionalText, this keeps an absent value apart from an empty text: an absent count later
// means 1, while an empty one still goes to readDouble.
std::optional<QString> addonText(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not a text");
  return textOf(*it);
}

double readDouble(const QString& text) {
  const std::optional<double> v = outside_number::decimal(text);
  if (!v) throw FormatException(QStringLiteral("Invalid double"));
  return *v;
}
}  // namespace

TicketLine TicketLine::fromJson(const json& element) {
  if (!element.is_object() || element.empty()) throw std::invalid_argument("JSON is emptry");
  // The line sits under a key of its own; the first entry is read and its key is not kept.
  const json& line = element.begin().value();
  if (!line.is_object()) throw std::invalid_argument("cart line is not an object");
  TicketLine t;
  t.name = textOf(line.at("name"));
  const json& price = line.at("price");
  if (!price.is_number()) throw std::invalid_argument("price is not a number");
  t.price = price.get<double>();
  const json& quantity = line.at("quantity");
  // 2 passes, but 2.0 is held as a floating-point number and is refused.
  if (!quantity.is_number_integer()) throw std::invalid_argument("quantity is not a whole number");
  t.quantity = quantity.get<qint64>();
  t.sizeName = optionalText(line, "size_name");
  if (auto it = line.find("menu_code"); it != line.end() && !it->is_null()) {
    // A code written as a number keeps its JSON spelling, so 12 becomes "12".
    t.menuCode = it->is_string() ? textOf(*it) : QString::fromStdString(it->dump());
  }
  const json& addons = line.at("addons");
  if (addons.is_object()) {
    for (const auto& [key, value] : addons.items()) {
      // An add-on may be an object or a text that itself holds JSON, which needs a second parse.
      json addon = value.is_string() ? outside_json::parse(value.get<std::string>()) : value;
      if (!addon.is_object()) throw std::invalid_argument("add-on is not an object");
      t.addons.push_back(TicketAddon{addonText(addon, "addon_name"), addonText(addon, "addon_original_name"),
                                     addonText(addon, "addon_price"), addonText(addon, "addon_qty")});
    }
  } else if (!addons.is_array()) {
    throw std::invalid_argument("addons is not an object");
  }
  const json& cartAddons = line.at("cartAddons");
  if (!cartAddons.is_array()) throw std::invalid_argument("cartAddons is not a list");
  for (const json& a : cartAddons) t.cartAddons << (a.is_string() ? textOf(a) : QString::fromStdString(a.dump()));
  t.instruction = optionalText(line, "instruction");
  // Just the exact text "Yes" sets the mark; "yes", a JSON true or an absent key leave it false.
  if (auto it = line.find("tax_able"); it != line.end() && it->is_string()) t.taxable = it->get<std::string>() == "Yes";
  return t;
}

std::vector<TicketLine> TicketLine::fromCartText(const QString& cart) {
  const json list = outside_json::tryParse(cart.toStdString());
  if (!list.is_array()) return {};
  std::vector<TicketLine> lines;
  // One bad element throws out of the loop, so the caller gets an exception, not a shortened cart.
  for (const json& element : list) lines.push_back(fromJson(element));
  return lines;
}

double TicketLine::addonsUnitTotal() const {
  double sum = 0;
  for (const TicketAddon& a : addons) {
    const double price = a.price ? readDouble(*a.price) : 0.0;
    const double count = a.quantity ? readDouble(*a.quantity) : 1.0;
    // "1.50" with count "2" and "0.25" without a count give 3.00 + 0.25 = 3.25 for one unit;
    // lineTotal applies the line's quantity.
    sum += price * count;
  }
  return sum;
}

QString TicketLine::ticketName() const {
  QString n;
  // Code " a1 ", name "Latte" and size "Large" give "(A1) LATTE (LARGE)"; a blank code or size is
  // left out with its brackets.
  if (menuCode && !menuCode->trimmed().isEmpty()) n += QLatin1Char('(') + menuCode->trimmed() + QStringLiteral(") ");
  n += name;
  if (!sizeName.trimmed().isEmpty()) n += QStringLiteral(" (") + sizeName + QLatin1Char(')');
  return n.toUpper();
}
