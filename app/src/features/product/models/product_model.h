#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

struct CartItem;
struct ProductTableData;

// The menu records: a size, an add-on group with its choices, and the menu item. Readers are
// strict: a value of the wrong kind throws and no partly read record is ever made.

// One size of a menu item.
struct ProductSize {
  QString menuSliceId = QStringLiteral("0");
  QString menuSliceName;
  double menuSlicePrice = 0;
  QString menuSliceRestaurantid = QStringLiteral("0");
  QString menuSliceCategoryid = QStringLiteral("0");
  QString menuSliceMenuid = QStringLiteral("0");

  // Ids as their text ("0" when missing or null), the name "" when missing or null, the price
  // read as a decimal number (0 when it is not one).
  static ProductSize fromJson(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toEncodable() const;
  bool operator==(const ProductSize&) const = default;
};

// One choice inside an add-on group.
struct Child {
  std::optional<qint64> menuaddonsId;
  std::optional<qint64> menuaddonsRestaurantid;
  std::optional<qint64> menuaddonsCategoryid;
  std::optional<qint64> menuaddonsMenuid;
  std::optional<qint64> addonparentid;
  std::optional<QString> menuaddonsAddonsname;
  std::optional<QString> menuaddonsPriceoption;
  double menuaddonsPrice = 0;
  qint64 menuaddonsAddonscount = 0;
  qint64 restaurantAddonsId = 0;
  std::optional<QString> addeddate;
  qint64 menuaddonsSizeid = 0;
  bool isChecked = false;

  // Throws on a member of the wrong kind (an id given as text, a name given as a number).
  static Child fromMap(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
  Child clone() const { return *this; }
  // "Child(menuaddonsId: 1, menuaddonsRestaurantid: null, ...)"; isChecked is left out.
  QString toString() const;
  bool operator==(const Child&) const = default;
};

// One add-on group of a menu item.
struct ProductAddon {
  std::optional<QString> menuaddonsAddonsname;
  qint64 menuaddonsAddonscount = 0;
  qint64 menuaddonsId = 0;
  std::optional<QList<Child>> childs;

  static ProductAddon fromMap(const nlohmann::ordered_json& map);
  static ProductAddon fromJson(const QString& text);
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
  // A copy whose choices are copies too: marking choices on it leaves the menu item's groups alone.
  ProductAddon clone() const;
  QString toString() const;
  bool operator==(const ProductAddon&) const = default;
};

// A menu item: the product row's fields with its sizes and add-on groups. `sizes` and `addons` are
// the stored texts of the two lists; make() computes them (fields set by hand leave them "[]").
struct ProductModel {
  using Json = nlohmann::ordered_json;

  qint64 id = 0;
  qint64 maincateid = 0;
  QString maincatename;
  QString menuName;
  std::optional<QString> munePhoto;
  std::optional<QString> menuDescription;
  std::optional<QString> menuSplInstruction = QString();
  std::optional<QString> menuPhotoThumb;
  double tax = 0;
  double menuPrice = 0;
  double showItemPrice = 0;
  bool taxable = false;
  QString menuType = QStringLiteral("none");
  QString sizeoption = QStringLiteral("fixed");
  QString sizes = QStringLiteral("[]");
  bool menuAddons = false;
  QString addons = QStringLiteral("[]");
  bool menuNut = false;
  bool menuHot = false;
  bool menuPopularDish = false;
  bool menuGluten = false;
  qint64 sortorder = 0;
  std::optional<QString> menuCode;
  bool isAvailableOnline = true;
  bool isAvailableKiosk = true;
  bool showPrice = true;
  std::optional<QString> menuUnit;
  std::optional<qint64> photoId;
  QList<ProductSize> productSizes;
  QList<ProductAddon> productAddons;

  // The menu item a cart line was made from, rebuilt for editing the line: the category id is the
  // item id (a line keeps none), both prices the line's price; throws FormatException when the
  // line's id is not an integer. Defined with the cart line.
  static ProductModel fromCartItem(const CartItem& line);

  // The constructor's work over `fields`: the two photo paths repaired, `sizes` and `addons` made
  // from the lists (objects for sizes, group texts for add-ons).
  static ProductModel make(ProductModel fields);
  // One element of the server's product list; throws where a value breaks the reading rules.
  static ProductModel fromJson(const Json& map);
  // A row as the menu editor left it: sizes and add-ons as objects or as texts, NULL texts "".
  static QCoro::Task<ProductModel> fromTable(ProductTableData row);
  // A row of the menu cache: sizes as objects, add-on groups as texts; NULL stays absent. Throws
  // when a stored list does not read.
  static ProductModel fromCachedRow(const ProductTableData& row);
  // The log form (not the server's format).
  Json toEncodable() const;
  // The picture to show: the photo unless empty, else the thumbnail, else "".
  QString displayPhoto() const;

  bool operator==(const ProductModel&) const = default;
};

// Lenient number readers of the menu's JSON: the value's text ("null" for missing or null) read as
// a number, 0 when it is not one.
namespace MenuJson {
QString textOf(const nlohmann::ordered_json* value);
double decimalOr0(const QString& text);
qint64 integerOr0(const QString& text);
// The text as an integer, none when it is not one.
std::optional<qint64> integerOf(const QString& text);
std::optional<double> decimalOf(const QString& text);
}  // namespace MenuJson
