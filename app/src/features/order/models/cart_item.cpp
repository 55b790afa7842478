/*
 * Converts cart lines between their structs, JSON and the cart text, and works out what a line
 * costs. A read goes from text through readCartText and readCartJson to CartItem::fromJson, which
 * checks the kind of the members it needs and computes the subtotal afresh; a write goes through
 * toEncodable and back to text. Both directions share one mutex-guarded memo of the two latest
 * texts, so an unchanged cart is not parsed again and an unchanged line is not encoded again.
 * Input of the wrong shape ends in an exception, and the memo then keeps what it had.
 */
#include "features/order/models/cart_item.h"

#include <mutex>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "core/outside_number.h"
#include "services/big_storage.h"
#include "services/data_util.h"
#include "services/format_exception.h"
#include "services/money.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {

std::string keyName(const char* key) { return std::string("\"") + key + "\""; }

// A null counts as missing. The returned reference points into `map`, so the map must outlive its
// use.
const Json& required(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  if (!v || v->is_null()) throw CartTypeError(keyName(key) + " is missing");
  return *v;
}

// The caller checks is_string() first; on another kind get() throws the JSON library's own error
// instead of CartTypeError.
QString str(const Json& v) { return QString::fromStdString(v.get<std::string>()); }

// A text; an integer becomes its decimal text.
QString idText(const Json& map, const char* key) {
  const Json& v = required(map, key);
  if (v.is_string()) return str(v);
  // 42 becomes "42", while 42.0 is a floating-point number and is refused.
  if (v.is_number_integer()) return QString::fromStdString(v.dump());
  throw CartTypeError(keyName(key) + " is not a text");
}

QString requiredText(const Json& map, const char* key) {
  const Json& v = required(map, key);
  if (!v.is_string()) throw CartTypeError(keyName(key) + " is not a text");
  return str(v);
}

// Missing or null: the empty text.
QString optionalText(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  if (!v || v->is_null()) return QString();
  if (!v->is_string()) throw CartTypeError(keyName(key) + " is not a text");
  return str(*v);
}

// A number text read the way the line's add-ons need: surrounding blanks allowed, else all of it a number.
double parseDecimal(const QString& text) {
  const std::optional<double> v = outside_number::decimal(text);
  if (!v) throw FormatException(QStringLiteral("Invalid double: ") + text);
  return *v;
}

// The JSON library dumps NaN and infinity as null, and a null price would make the whole cart
// unreadable at the next read; failing here keeps such a text from being written.
Json finite(double v, const char* what) {
  if (!std::isfinite(v)) throw std::domain_error(std::string("the cart line's ") + what + " is not a finite number");
  return Json(v);
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }

// Unlike optionalText, this keeps an absent member apart from an empty text: an absent price
// counts as 0 and an absent count as 1, while an empty text goes to parseDecimal like any other.
std::optional<QString> addonMember(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw CartTypeError(keyName(key) + " of an add-on is not a text");
  return str(*v);
}

}  // namespace

// ---- CartItemAddon -----------------------------------------------------------------

CartItemAddon CartItemAddon::fromMap(const Json& map) {
  if (!map.is_object()) throw CartTypeError("an add-on is not an object");
  CartItemAddon a;
  a.addonName = addonMember(map, "addon_name");
  a.addonOriginalName = addonMember(map, "addon_original_name");
  a.addonPrice = addonMember(map, "addon_price");
  a.addonQty = addonMember(map, "addon_qty");
  a.addonId = addonMember(map, "addon_id");
  a.parentId = addonMember(map, "parent_id");
  return a;
}

CartItemAddon CartItemAddon::fromJson(const QString& text) { return fromMap(outside_json::parse(text.toStdString())); }

// All six members are written, absent ones as null, which addonMember reads back as absent.
Json CartItemAddon::toMap() const {
  Json map = Json::object();
  map["addon_name"] = textOrNull(addonName);
  map["addon_original_name"] = textOrNull(addonOriginalName);
  map["addon_price"] = textOrNull(addonPrice);
  map["addon_qty"] = textOrNull(addonQty);
  map["addon_id"] = textOrNull(addonId);
  map["parent_id"] = textOrNull(parentId);
  return map;
}

QString CartItemAddon::toJson() const { return QString::fromStdString(toMap().dump()); }

QString CartItemAddon::toString() const {
  // Only the price is parsed; the count is shown as stored, so "2.0" gives "2.0 x $...". An absent
  // price shows as zero.
  const double unit = addonPrice ? parseDecimal(*addonPrice) : 0.0;
  return addonOriginalName.value_or(QStringLiteral("null")) + QStringLiteral(" (") +
         addonQty.value_or(QStringLiteral("null")) + QStringLiteral(" x $") + formatMoney(unit) + QStringLiteral(")");
}

QString CartItemAddon::numberText(double value) { return BigStorage::textForm(value); }

// ---- CartItemOption ----------------------------------------------------------------

CartItemOption CartItemOption::fromJson(const Json& map) {
  if (!map.is_object()) throw CartTypeError("\"options\" is not an object");
  CartItemOption o;
  o.menuSizeName = optionalText(map, "menu_size_name");
  // Missing or null leaves the size id at 0; a number in quotes is refused.
  if (const Json* id = DataUtil::member(map, "size_id"); id && !id->is_null()) {
    if (!id->is_number_integer()) throw CartTypeError("\"size_id\" of the options is not an integer");
    o.sizeId = id->get<qint64>();
  }
  if (const Json* list = DataUtil::member(map, "addons"); list && !list->is_null()) {
    if (!list->is_array()) throw CartTypeError("\"addons\" of the options is not a list");
    for (const Json& e : *list) o.addons.append(DataUtil::textOf(e));
  }
  return o;
}

Json CartItemOption::toEncodable() const {
  Json map = Json::object();
  map["menu_size_name"] = menuSizeName.toStdString();
  map["size_id"] = sizeId;
  Json list = Json::array();
  for (const QString& a : addons) list.push_back(a.toStdString());
  map["addons"] = std::move(list);
  return map;
}

// ---- CartItem ----------------------------------------------------------------------

CartItem CartItem::fromJson(const Json& element) {
  if (!element.is_object()) throw CartTypeError("a cart element is not an object");
  // Must come before begin() is dereferenced, which is not allowed on an empty object.
  if (element.empty()) throw std::invalid_argument("JSON is emptry");
  const auto first = element.begin();
  const Json& line = first.value();
  if (!line.is_object()) throw CartTypeError("a cart line is not an object");

  CartItem item;
  item.cartKey = QString::fromStdString(first.key());
  item.id = idText(line, "id");
  item.resId = idText(line, "res_id");
  item.name = requiredText(line, "name");
  const Json& price = required(line, "price");
  // 5 parses as an integer and is refused, 5.0 is accepted. The round trip holds because the
  // library dumps a whole double with its ".0".
  if (!price.is_number_float()) throw CartTypeError("\"price\" is not a floating-point number");
  item.price = price.get<double>();
  const Json& quantity = required(line, "quantity");
  // The reverse of the price: 2 is accepted, 2.0 is not. Zero and negative quantities pass.
  if (!quantity.is_number_integer()) throw CartTypeError("\"quantity\" is not an integer");
  item.quantity = quantity.get<qint64>();
  item.sizeName = optionalText(line, "size_name");

  const Json& addons = required(line, "addons");
  // An object is read key by key in its own order; a list passes the check but leaves the line
  // without add-ons.
  if (addons.is_object()) {
    for (auto it = addons.begin(); it != addons.end(); ++it) {
      const Json& v = it.value();
      CartItemAddon addon;
      // An add-on may be stored as an object or as a text that itself holds the object's JSON;
      // both end in fromMap.
      if (v.is_object()) addon = CartItemAddon::fromMap(v);
      else if (v.is_string()) addon = CartItemAddon::fromJson(str(v));
      else throw CartTypeError("an add-on of \"addons\" is neither an object nor a text");
      insertOrAssign(item.addons, QString::fromStdString(it.key()), std::move(addon));
    }
  } else if (!addons.is_array()) {
    throw CartTypeError("\"addons\" is neither an object nor a list");
  }

  const Json& cartAddons = required(line, "cartAddons");
  if (!cartAddons.is_array()) throw CartTypeError("\"cartAddons\" is not a list");
  for (const Json& e : cartAddons) item.cartAddons.append(DataUtil::textOf(e));

  const Json& addonsString = required(line, "addonsString");
  if (addonsString.is_object()) {
    for (auto it = addonsString.begin(); it != addonsString.end(); ++it)
      insertOrAssign(item.addonsString, QString::fromStdString(it.key()), DataUtil::textOf(it.value()));
  } else if (!addonsString.is_array()) {
    throw CartTypeError("\"addonsString\" is neither an object nor a list");
  }

  item.instruction = optionalText(line, "instruction");
  item.itemMeta = optionalText(line, "item_meta");
  const Json* custom = DataUtil::member(line, "hasCustomMenu");
  // Only the text "1" sets the flag; a number 1 or a JSON true leaves it false. toEncodable writes
  // "1" or "0" to match.
  item.hasCustomMenu = custom && custom->is_string() && custom->get<std::string>() == "1";
  if (const Json* options = DataUtil::member(line, "options"); options && !options->is_null())
    item.options = CartItemOption::fromJson(*options);
  const Json* taxAble = DataUtil::member(line, "tax_able");
  // Exactly "Yes" makes the line taxable; "yes", true or a missing member make it untaxed.
  item.taxAble = taxAble && taxAble->is_string() && taxAble->get<std::string>() == "Yes";
  item.maincatename = optionalText(line, "maincatename");
  item.menuPhoto = optionalText(line, "menu_photo");
  item.menuDescription = optionalText(line, "menu_description");
  item.menuPhotoThumb = optionalText(line, "menu_photo_thumb");
  item.tax = DataUtil::getDouble(line, "tax");
  item.sizeId = DataUtil::getInt(line, "size_id");
  item.menuSplInstruction = optionalText(line, "menu_spl_instruction");
  // Kept as none when missing or null, so that it is written back as null and not as an empty
  // text.
  if (const Json* code = DataUtil::member(line, "menu_code"); code && !code->is_null()) item.menuCode = DataUtil::textOf(*code);

  if (const Json* list = DataUtil::member(line, "editAddons"); list && !list->is_null()) {
    if (!list->is_array()) throw CartTypeError("\"editAddons\" is not a list");
    for (const Json& e : *list) item.editAddons.append(ProductAddon::fromMap(e));
  }
  if (const Json* list = DataUtil::member(line, "editSizes"); list && !list->is_null()) {
    if (!list->is_array()) throw CartTypeError("\"editSizes\" is not a list");
    for (const Json& e : *list) {
      if (!e.is_object()) throw CartTypeError("an element of \"editSizes\" is not an object");
      item.editSizes.append(ProductSize::fromJson(e));
    }
  }
  // The stored subtotal is never trusted.
  item.recomputeSubtotal();
  return item;
}

// ordered_json keeps members in the order they are assigned, so moving a line here changes the
// cart text. The subtotal is written as it stands, so it must have been recomputed after a change
// to price, add-ons or quantity.
Json CartItem::toEncodable(bool forPhp) const {
  Json line = Json::object();
  line["id"] = id.toStdString();
  line["res_id"] = resId.toStdString();
  line["name"] = name.toStdString();
  line["price"] = finite(price, "price");
  line["quantity"] = quantity;
  line["size_name"] = sizeName.toStdString();
  Json addonMap = Json::object();
  for (const auto& [key, addon] : addons) addonMap[key.toStdString()] = addon.toMap();
  line["addons"] = std::move(addonMap);
  Json texts = Json::array();
  for (const QString& t : cartAddons) texts.push_back(t.toStdString());
  line["cartAddons"] = std::move(texts);
  Json strings = Json::object();
  for (const auto& [key, text] : addonsString) strings[key.toStdString()] = text.toStdString();
  line["addonsString"] = std::move(strings);
  line["instruction"] = instruction.toStdString();
  line["subtotal"] = finite(subtotal, "subtotal");
  line["item_meta"] = itemMeta.toStdString();
  line["hasCustomMenu"] = hasCustomMenu ? "1" : "0";
  line["options"] = options.toEncodable();
  line["tax_able"] = taxAble ? "Yes" : "No";
  line["maincatename"] = maincatename.toStdString();
  line["menu_photo"] = menuPhoto.toStdString();
  line["menu_description"] = menuDescription.toStdString();
  line["menu_photo_thumb"] = menuPhotoThumb.toStdString();
  line["tax"] = finite(tax, "tax");
  line["size_id"] = sizeId;
  line["menu_spl_instruction"] = menuSplInstruction.toStdString();
  line["menu_code"] = textOrNull(menuCode);
  Json groups = Json::array();
  for (const ProductAddon& g : editAddons) groups.push_back(g.toMap());
  line["editAddons"] = std::move(groups);
  Json sizes = Json::array();
  for (const ProductSize& s : editSizes) sizes.push_back(s.toEncodable());
  line["editSizes"] = std::move(sizes);
  // The bare line does not contain cartKey, so a caller that asks for this form has to keep the
  // key itself if it needs it.
  if (forPhp) return line;
  Json element = Json::object();
  element[cartKey.toStdString()] = std::move(line);
  return element;
}

// Add-ons of "1.5" with count "2" and "0.75" without a count give 1.5 x 2 + 0.75 x 1 = 3.75. A
// text that is no number throws, which also fails fromJson, since it computes the subtotal.
double CartItem::addonsUnitTotal() const {
  double total = 0;
  for (const auto& [key, addon] : addons) {
    const double unit = addon.addonPrice ? parseDecimal(*addon.addonPrice) : 0.0;
    const double count = addon.addonQty ? parseDecimal(*addon.addonQty) : 1.0;
    total += unit * count;
  }
  return total;
}

// A price of 10.0 with add-ons of 3.75 and quantity 3 gives 13.75 x 3 = 41.25.
double CartItem::lineTotal() const { return (price + addonsUnitTotal()) * double(quantity); }

// Uses the map's keys and the count texts, not the prices: keys 9 with "2" and 7 without a count
// give "7:1|9:2". Counts are compared as text, so "1" and "1.0" give different signatures.
QString CartItem::addonSignature() const {
  QStringList parts;
  parts.reserve(qsizetype(addons.size()));
  for (const auto& [key, addon] : addons) parts.append(key + QLatin1Char(':') + addon.addonQty.value_or(QStringLiteral("1")));
  // Text order puts "10:1" before "9:1"; that is enough, as the order only has to be the same for
  // the same set.
  std::sort(parts.begin(), parts.end());  // by UTF-16 code units
  return parts.join(QLatin1Char('|'));
}

QString CartItem::toString() const { return QString::fromStdString(toEncodable().dump()); }

// The quantity is assigned first because lineTotal() reads it. There is no range check: 0 gives a
// subtotal of 0.
void CartItem::setQuantity(qint64 value) {
  quantity = value;
  recomputeSubtotal();
}

void CartItem::recomputeSubtotal() { subtotal = lineTotal(); }

// The keys are not quoted, so the result is for display and cannot be parsed back as JSON.
QString addonMapDisplay(const OrderedMap<CartItemAddon>& addons) {
  QString text = QStringLiteral("{");
  bool first = true;
  for (const auto& [key, addon] : addons) {
    if (!first) text += QStringLiteral(", ");
    first = false;
    text += key + QStringLiteral(": ") + addon.toJson();
  }
  return text + QLatin1Char('}');
}

// ---- cart text ---------------------------------------------------------------------

Json cartJson(const QList<CartItem>& lines) {
  // Started as an array so that an empty cart dumps as "[]" and not as "null".
  Json list = Json::array();
  for (const CartItem& line : lines) list.push_back(line.toEncodable());
  return list;
}

namespace {
// The last cart texts read or written, with their lines and the JSON of each line: the register
// reads and writes the same cart on every tap, and a tap changes one line, so only that line is
// encoded again. Two texts: the one a change started from and the one it made.
struct CartText {
  QString text;
  QList<CartItem> lines;
  QList<QByteArray> lineJson;  // empty after a read: filled by the next write
};
// The caller holds `mutex` around find and remember, and for as long as it uses a pointer or
// reference into `recent`.
struct CartMemo {
  std::mutex mutex;
  CartText recent[2];  // [0] the newest

  // An unused slot has a null text and is skipped. Comparing sizes first rejects most other texts
  // cheaply. The pointer goes stale with the next remember().
  const CartText* find(const QString& text) const {
    for (const CartText& t : recent)
      if (!t.text.isNull() && t.text.size() == text.size() && t.text == text) return &t;
    return nullptr;
  }
  // Storing A, B, C leaves C and B; storing the newest text again replaces it in place, so the
  // older one stays. The parameter is taken by value because the entry may come from recent[1],
  // which the first move overwrites.
  void remember(CartText t) {
    if (recent[0].text != t.text) recent[1] = std::move(recent[0]);
    recent[0] = std::move(t);
  }
};
// One memo for the whole process, built on the first call; the language makes that initialisation
// thread-safe.
CartMemo& cartMemo() {
  static CartMemo memo;
  return memo;
}
}  // namespace

// The same bytes as cartJson(lines).dump().
QString writeCartText(const QList<CartItem>& lines) {
  CartMemo& memo = cartMemo();
  std::lock_guard lock(memo.mutex);
  // Refers into the memo, so the lock is held for the whole function and `known` is not used after
  // remember().
  const CartText& known = memo.recent[0];
  QList<QByteArray> json;
  json.reserve(lines.size());
  // Only a size to reserve: 2 for the brackets and one comma per line. Lines of 10 and 20 bytes
  // give 34, one more than needed.
  qsizetype bytes = 2;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // Lines are matched by position, so removing the first line shifts the others and they are
    // encoded again unless equal to their new neighbour's old entry. `lineJson` is either empty or
    // as long as `lines`, so its bound covers both.
    const bool same = i < known.lineJson.size() && known.lines[i] == lines[i];
    json.append(same ? known.lineJson[i] : QByteArray::fromStdString(lines[i].toEncodable().dump()));
    bytes += json.last().size() + 1;
  }
  QByteArray out;
  out.reserve(bytes);
  out += '[';
  for (qsizetype i = 0; i < json.size(); ++i) {
    if (i) out += ',';
    out += json[i];
  }
  out += ']';
  const QString text = QString::fromUtf8(out);
  // Done last: if a line fails to encode, the memo still holds the earlier cart.
  memo.remember(CartText{text, lines, std::move(json)});
  return text;
}

QList<CartItem> readCartJson(const Json& list) {
  if (!list.is_array()) throw CartTypeError("the cart is not a JSON list");
  QList<CartItem> lines;
  lines.reserve(qsizetype(list.size()));
  for (const Json& element : list) lines.append(CartItem::fromJson(element));
  return lines;
}

QList<CartItem> readCartText(const QString& text) {
  // Answered before the memo is touched; a null text counts as empty too.
  if (text.isEmpty()) return {};
  CartMemo& memo = cartMemo();
  {
    // The lock ends with this block, so other threads do not wait while a new text is parsed. Two
    // threads may then parse the same text, and the later one replaces the entry.
    std::lock_guard lock(memo.mutex);
    if (const CartText* known = memo.find(text)) {
      // Copied before remember(), which overwrites the slot `known` points to.
      QList<CartItem> lines = known->lines;
      if (known != &memo.recent[0]) memo.remember(CartText(*known));  // the next write starts from it
      return lines;
    }
  }
  QList<CartItem> lines = readCartJson(outside_json::parse(text.toStdString()));
  std::lock_guard lock(memo.mutex);
  memo.remember(CartText{text, lines, {}});
  return lines;
}

// ---- the menu item of a line -------------------------------------------------------

ProductModel ProductModel::fromCartItem(const CartItem& line) {
  // Allows blanks around the digits and a sign: " 42 " gives 42. A text that does not match leaves
  // `ok` false, and a number too large for 64 bits sets it false, so both reach the same throw.
  static const QRegularExpression integer(QStringLiteral(R"(^\s*[+-]?[0-9]+\s*$)"));
  bool ok = false;
  const qint64 id = integer.match(line.id).hasMatch() ? line.id.trimmed().toLongLong(&ok) : 0;
  if (!ok) throw FormatException(QStringLiteral("Invalid radix-10 number: ") + line.id);
  ProductModel p;
  p.id = id;
  p.maincateid = id;
  p.maincatename = line.maincatename;
  p.menuName = line.name;
  p.menuPrice = line.price;
  p.showItemPrice = line.price;
  p.tax = line.tax;
  p.taxable = line.taxAble;
  p.munePhoto = line.menuPhoto;
  p.menuPhotoThumb = line.menuPhotoThumb;
  p.menuDescription = line.menuDescription;
  p.menuSplInstruction = line.menuSplInstruction;
  p.productAddons = line.editAddons;
  p.productSizes = line.editSizes;
  return p;
}
