#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "features/product/models/product_model.h"

// A cart text element with a member missing or of the wrong kind.
class CartTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text-keyed map that keeps insertion order; a repeated key keeps its first place and takes the
// last value.
template <class V>
using OrderedMap = std::vector<std::pair<QString, V>>;

template <class V>
void insertOrAssign(OrderedMap<V>& map, const QString& key, V value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  map.emplace_back(key, std::move(value));
}

// One chosen add-on of a cart line. Every member is a text or absent.
struct CartItemAddon {
  std::optional<QString> addonName;
  std::optional<QString> addonOriginalName;
  std::optional<QString> addonPrice;  // the price of one, as number text ("1.5", "2.0")
  std::optional<QString> addonQty;
  std::optional<QString> addonId;
  std::optional<QString> parentId;

  // Throws CartTypeError when a member holds something other than a text or null.
  static CartItemAddon fromMap(const nlohmann::ordered_json& map);
  static CartItemAddon fromJson(const QString& text);
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
  // "Cheese (2 x $1.50)"; throws FormatException on a price that is not a number.
  QString toString() const;
  bool operator==(const CartItemAddon&) const = default;

  // A price or count as the shortest number text that reads back the same, whole numbers with ".0".
  static QString numberText(double value);
};

// The options record of a cart line.
struct CartItemOption {
  QString menuSizeName;
  qint64 sizeId = 0;
  QStringList addons;

  static CartItemOption fromJson(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toEncodable() const;
  bool operator==(const CartItemOption&) const = default;
};

// One cart line: a product with its size, add-ons, quantity and note, and the product values that
// receipts, tickets, the order payload and the edit dialog need later. Only `quantity` and
// `subtotal` change after it is built, and always together (setQuantity).
struct CartItem {
  QString cartKey;
  QString id;
  QString resId;
  QString name;
  double price = 0;
  qint64 quantity = 0;
  QString sizeName;
  OrderedMap<CartItemAddon> addons;
  QList<ProductAddon> editAddons;
  QList<ProductSize> editSizes;
  QStringList cartAddons;
  OrderedMap<QString> addonsString;
  QString instruction;
  double subtotal = 0;
  QString itemMeta;
  bool hasCustomMenu = false;
  CartItemOption options;
  bool taxAble = false;
  QString maincatename;
  QString menuPhoto;
  QString menuDescription;
  QString menuPhotoThumb;
  double tax = 0;
  qint64 sizeId = 0;
  QString menuSplInstruction;
  std::optional<QString> menuCode;

  // One cart text element {cartKey: line object}; only the first member counts. Throws
  // std::invalid_argument("JSON is emptry") for {}, CartTypeError for a missing or mistyped member,
  // FormatException ("Invalid double") for an add-on price or count that is not a number.
  static CartItem fromJson(const nlohmann::ordered_json& map);

  // {cartKey: line object}, or with forPhp the line object alone (25 members in their fixed order).
  // Throws std::domain_error for a price, subtotal or tax that is not finite.
  nlohmann::ordered_json toEncodable(bool forPhp = false) const;

  // Sum of each add-on's price x count (absent price 0, absent count 1).
  double addonsUnitTotal() const;
  // (price + addonsUnitTotal) x quantity, not rounded.
  double lineTotal() const;
  // Sorted "id:count" texts joined with "|": equal for the same add-ons chosen in any order.
  QString addonSignature() const;
  // Compact JSON of toEncodable().
  QString toString() const;

  // Sets the quantity and the subtotal that follows from it.
  void setQuantity(qint64 value);
  // subtotal = lineTotal().
  void recomputeSubtotal();

  bool operator==(const CartItem&) const = default;
};

// The display form of an add-on map: {5: {...}, 7: {...}}; {} without add-ons.
QString addonMapDisplay(const OrderedMap<CartItemAddon>& addons);

// The cart text: a compact JSON list of toEncodable() of each line, in order ("[]" when empty).
QString writeCartText(const QList<CartItem>& lines);
nlohmann::ordered_json cartJson(const QList<CartItem>& lines);
// Every element read with CartItem::fromJson; an empty text is an empty cart. All or nothing:
// the first element that does not read fails the whole read.
QList<CartItem> readCartText(const QString& text);
QList<CartItem> readCartJson(const nlohmann::ordered_json& list);
