/*
 * Converts menu items, with their sizes and add-on groups, between JSON, stored table rows and the
 * model. The three readers fill the plain fields and the two lists, then end in make, which
 * resolves the photo paths and writes the sizes and addons texts anew from the lists. Strictness
 * differs by field: some throw on a wrong type, others fall back to a default. A list entry of the
 * wrong kind fails the whole item instead of being dropped.
 */
#include "features/product/models/product_model.h"

#include <stdexcept>

#include "core/outside_number.h"
#include "services/data_util.h"
#include "services/format_exception.h"
#include "tables/product_table.h"
#include "utils/local_photo_path.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {
// Missing and null both mean no value, but any other type throws: the text "5" is refused here,
// while integerOr0 works from text. Choose between the two by whether bad input should fail the
// item.
std::optional<qint64> intOrNone(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
  return v->get<qint64>();
}

std::optional<QString> textOrNone(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(v->get<std::string>());
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json intOrNull(const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

// A missing or null value becomes the word null, not an empty text. Number fields rely on this:
// the word does not read as a number, so they fall to their default or, if required, fail.
QString MenuJson::textOf(const Json* value) {
  if (!value || value->is_null()) return QStringLiteral("null");
  return DataUtil::textOf(*value);
}

std::optional<double> MenuJson::decimalOf(const QString& text) { return outside_number::decimal(text); }

std::optional<qint64> MenuJson::integerOf(const QString& text) { return outside_number::integer(text); }

// The caller cannot tell an unreadable text from a real zero. Use decimalOf where that matters, as
// fromJson does for show_item_price.
double MenuJson::decimalOr0(const QString& text) { return decimalOf(text).value_or(0); }

qint64 MenuJson::integerOr0(const QString& text) { return integerOf(text).value_or(0); }

// No key is required: a missing or null name becomes an empty text, and the other fields start
// from the text "0". The price goes through text too, so it may arrive as a number or as a text.
ProductSize ProductSize::fromJson(const Json& map) {
  const auto idText = [&](const char* key) {
    const Json* v = DataUtil::member(map, key);
    return (!v || v->is_null()) ? QStringLiteral("0") : DataUtil::textOf(*v);
  };
  ProductSize size;
  size.menuSliceId = idText("menu_slice_id");
  const Json* name = DataUtil::member(map, "menu_slice_name");
  size.menuSliceName = (!name || name->is_null()) ? QString() : DataUtil::textOf(*name);
  size.menuSlicePrice = MenuJson::decimalOr0(idText("menu_slice_price"));
  size.menuSliceRestaurantid = idText("menu_slice_restaurantid");
  size.menuSliceCategoryid = idText("menu_slice_categoryid");
  size.menuSliceMenuid = idText("menu_slice_menuid");
  return size;
}

// Ids are written as texts even if they were read as numbers, since the fields hold text; only the
// price goes out as a number.
Json ProductSize::toEncodable() const {
  Json map = Json::object();
  map["menu_slice_id"] = menuSliceId.toStdString();
  map["menu_slice_name"] = menuSliceName.toStdString();
  map["menu_slice_price"] = menuSlicePrice;
  map["menu_slice_restaurantid"] = menuSliceRestaurantid.toStdString();
  map["menu_slice_categoryid"] = menuSliceCategoryid.toStdString();
  map["menu_slice_menuid"] = menuSliceMenuid.toStdString();
  return map;
}

// Two kinds of field are mixed here. Those read with intOrNone or textOrNone throw on a wrong type
// and stay unset when missing, while price, count, restaurant_addons_id and size id accept numbers
// or texts and become 0 when unreadable.
Child Child::fromMap(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("an add-on choice is not an object");
  Child c;
  c.menuaddonsId = intOrNone(map, "menuaddons_id");
  c.menuaddonsRestaurantid = intOrNone(map, "menuaddons_restaurantid");
  c.menuaddonsCategoryid = intOrNone(map, "menuaddons_categoryid");
  c.menuaddonsMenuid = intOrNone(map, "menuaddons_menuid");
  c.addonparentid = intOrNone(map, "addonparentid");
  c.menuaddonsAddonsname = textOrNone(map, "menuaddons_addonsname");
  c.menuaddonsPriceoption = textOrNone(map, "menuaddons_priceoption");
  c.menuaddonsPrice = MenuJson::decimalOr0(MenuJson::textOf(DataUtil::member(map, "menuaddons_price")));
  c.menuaddonsAddonscount = MenuJson::integerOr0(MenuJson::textOf(DataUtil::member(map, "menuaddons_addonscount")));
  c.restaurantAddonsId = MenuJson::integerOr0(MenuJson::textOf(DataUtil::member(map, "restaurant_addons_id")));
  c.addeddate = textOrNone(map, "addeddate");
  c.menuaddonsSizeid = MenuJson::integerOr0(MenuJson::textOf(DataUtil::member(map, "menuaddons_sizeid")));
  const Json* checked = DataUtil::member(map, "is_checked");
  // Missing or null keeps the field's default; a text or a number in its place throws.
  if (checked && !checked->is_null()) {
    if (!checked->is_boolean()) throw std::invalid_argument("\"is_checked\" is not a flag");
    c.isChecked = checked->get<bool>();
  }
  return c;
}

Json Child::toMap() const {
  Json map = Json::object();
  // Unset fields are written as null instead of being left out. fromMap reads null as unset, so
  // they come back the same.
  map["menuaddons_id"] = intOrNull(menuaddonsId);
  map["menuaddons_restaurantid"] = intOrNull(menuaddonsRestaurantid);
  map["menuaddons_categoryid"] = intOrNull(menuaddonsCategoryid);
  map["menuaddons_menuid"] = intOrNull(menuaddonsMenuid);
  map["addonparentid"] = intOrNull(addonparentid);
  map["menuaddons_addonsname"] = textOrNull(menuaddonsAddonsname);
  map["menuaddons_priceoption"] = textOrNull(menuaddonsPriceoption);
  map["menuaddons_price"] = menuaddonsPrice;
  map["menuaddons_addonscount"] = menuaddonsAddonscount;
  map["restaurant_addons_id"] = restaurantAddonsId;
  map["addeddate"] = textOrNull(addeddate);
  map["menuaddons_sizeid"] = menuaddonsSizeid;
  map["is_checked"] = isChecked;
  return map;
}

ProductAddon ProductAddon::fromMap(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("an add-on group is not an object");
  ProductAddon group;
  group.menuaddonsAddonsname = textOrNone(map, "menuaddons_addonsname");
  group.menuaddonsAddonscount = MenuJson::integerOr0(MenuJson::textOf(DataUtil::member(map, "menuaddons_addonscount")));
  group.menuaddonsId = MenuJson::integerOr0(MenuJson::textOf(DataUtil::member(map, "menuaddons_id")));
  const Json* childs = DataUtil::member(map, "childs");
  // A missing or null list leaves childs unset, while an empty array gives an empty list. The two
  // stay distinct through clone, toMap and toString, so test childs itself before its size.
  if (childs && !childs->is_null()) {
    if (!childs->is_array()) throw std::invalid_argument("\"childs\" is not a list");
    QList<Child> list;
    for (const Json& c : *childs) list.append(Child::fromMap(c));
    group.childs = std::move(list);
  }
  return group;
}

ProductAddon ProductAddon::fromJson(const QString& text) { return fromMap(outside_json::parse(text.toStdString())); }

Json ProductAddon::toMap() const {
  Json map = Json::object();
  map["menuaddons_addonsname"] = textOrNull(menuaddonsAddonsname);
  map["menuaddons_addonscount"] = menuaddonsAddonscount;
  map["menuaddons_id"] = menuaddonsId;
  // Keeps unset apart from empty: unset is written as null, an empty list as an empty array.
  if (childs) {
    Json list = Json::array();
    for (const Child& c : *childs) list.push_back(c.toMap());
    map["childs"] = std::move(list);
  } else {
    map["childs"] = nullptr;
  }
  return map;
}

QString ProductAddon::toJson() const { return QString::fromStdString(toMap().dump()); }

// ---- printing and copies ------------------------------------------------------------

namespace {
QString printed(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString printed(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
// The JSON writer keeps the decimal point, so 2 prints as 2.0 where QString::number would give 2.
// An infinite or NaN value prints as null.
QString printedNumber(double v) { return QString::fromStdString(Json(v).dump()); }
}  // namespace

QString Child::toJson() const { return QString::fromStdString(toMap().dump()); }

QString Child::toString() const {
  return QStringLiteral("Child(menuaddonsId: ") + printed(menuaddonsId) +
         QStringLiteral(", menuaddonsRestaurantid: ") + printed(menuaddonsRestaurantid) +
         QStringLiteral(", menuaddonsCategoryid: ") + printed(menuaddonsCategoryid) +
         QStringLiteral(", menuaddonsMenuid: ") + printed(menuaddonsMenuid) + QStringLiteral(", addonparentid: ") +
         printed(addonparentid) + QStringLiteral(", menuaddonsAddonsname: ") + printed(menuaddonsAddonsname) +
         QStringLiteral(", menuaddonsPriceoption: ") + printed(menuaddonsPriceoption) +
         QStringLiteral(", menuaddonsPrice: ") + printedNumber(menuaddonsPrice) +
         QStringLiteral(", menuaddonsAddonscount: ") + QString::number(menuaddonsAddonscount) +
         QStringLiteral(", restaurantAddonsId: ") + QString::number(restaurantAddonsId) +
         QStringLiteral(", addeddate: ") + printed(addeddate) + QStringLiteral(", menuaddonsSizeid: ") +
         QString::number(menuaddonsSizeid) + QLatin1Char(')');
}

// Copied field by field, so a field added to the type must be added here too, or the copy silently
// gets its default.
ProductAddon ProductAddon::clone() const {
  ProductAddon copy;
  copy.menuaddonsAddonsname = menuaddonsAddonsname;
  copy.menuaddonsAddonscount = menuaddonsAddonscount;
  copy.menuaddonsId = menuaddonsId;
  if (childs) {
    QList<Child> list;
    list.reserve(childs->size());
    for (const Child& c : *childs) list.append(c.clone());
    copy.childs = std::move(list);
  }
  return copy;
}

QString ProductAddon::toString() const {
  QString list = QStringLiteral("null");
  // Unset childs print as null, an empty list as a pair of brackets.
  if (childs) {
    QStringList parts;
    for (const Child& c : *childs) parts << c.toString();
    list = QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  return QStringLiteral("ProductAddon(menuaddonsAddonsname: ") + printed(menuaddonsAddonsname) +
         QStringLiteral(", menuaddonsAddonscount: ") + QString::number(menuaddonsAddonscount) +
         QStringLiteral(", menuaddonsId: ") + QString::number(menuaddonsId) + QStringLiteral(", childs: ") + list +
         QLatin1Char(')');
}

// ---- the menu item ------------------------------------------------------------------

namespace {

QString text(const Json& map, const char* key) { return MenuJson::textOf(DataUtil::member(map, key)); }

// Only the exact text "Yes" counts. A missing key, "yes" in small letters and the JSON value true
// all give false.
bool isYes(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  return v && v->is_string() && v->get<std::string>() == "Yes";
}

// The opposite default to isYes: only the exact text "No" turns the flag off, so an item without
// is_available_online counts as available.
bool isNotNo(const Json& map, const char* key) {
  const Json* v = DataUtil::member(map, key);
  return !(v && v->is_string() && v->get<std::string>() == "No");
}

[[noreturn]] void fail(const char* key, const QString& value, const char* expected) {
  // All three values go into a single arg call, so a %1 inside the offending value is printed as
  // it is and not replaced. A missing maincateid reads: "maincateid" is not an integer: null.
  throw FormatException(QStringLiteral("\"%1\" is not %2: %3").arg(QLatin1String(key), QLatin1String(expected), value));
}

// Missing or null fails as well, because the text is then the word null. Callers that allow a
// missing key must test for it first, as sortOrderOf does.
qint64 requiredInteger(const Json& map, const char* key) {
  const QString t = text(map, key);
  const std::optional<qint64> v = MenuJson::integerOf(t);
  if (!v) fail(key, t, "an integer");
  return *v;
}

// Missing or null: 0; any other value must read as an integer.
qint64 sortOrderOf(const Json& map) {
  const Json* v = DataUtil::member(map, "sortorder");
  if (!v || v->is_null()) return 0;
  return requiredInteger(map, "sortorder");
}

Json parseList(const QString& column, const char* name) {
  Json list = outside_json::tryParse(column.toStdString());
  // Two failures share one message: text that does not decode, and valid JSON of another kind,
  // such as an object. An empty array passes and yields no entries.
  if (list.is_discarded() || !list.is_array())
    throw FormatException(QStringLiteral("stored %1 are not a JSON list").arg(QLatin1String(name)));
  return list;
}

// Undoes one layer of encoding: an element stored as a text is parsed, while any other is returned
// unchanged. What the result is stays unchecked here; sizeOf and the fromMap methods test for an
// object.
Json decodedElement(const Json& element, const char* name) {
  if (element.is_string()) {
    Json decoded = outside_json::tryParse(element.get<std::string>());
    if (decoded.is_discarded()) throw FormatException(QStringLiteral("a stored %1 text does not decode").arg(QLatin1String(name)));
    return decoded;
  }
  return element;
}

ProductSize sizeOf(const Json& element) {
  // ProductSize::fromJson has no such check of its own, so sizes are to be read through this
  // function.
  if (!element.is_object()) throw FormatException(QStringLiteral("a size is not an object"));
  return ProductSize::fromJson(element);
}

// Every column into its field, the lists left empty.
ProductModel fieldsOf(const ProductTableData& row) {
  // The sizes and addons columns are not copied either: callers parse them into the lists, and
  // make writes both texts again.
  ProductModel p;
  p.id = row.id;
  p.maincateid = row.maincateid;
  p.maincatename = row.maincatename;
  p.menuName = row.menuName;
  p.munePhoto = row.munePhoto;
  p.menuDescription = row.menuDescription;
  p.menuSplInstruction = row.menuSplInstruction;
  p.menuPhotoThumb = row.menuPhotoThumb;
  p.tax = row.tax;
  p.menuPrice = row.menuPrice;
  p.showItemPrice = row.showItemPrice;
  p.taxable = row.taxable;
  p.menuType = row.menuType;
  p.sizeoption = row.sizeoption;
  p.menuAddons = row.menuAddons;
  p.menuNut = row.menuNut;
  p.menuHot = row.menuHot;
  p.menuPopularDish = row.menuPopularDish;
  p.menuGluten = row.menuGluten;
  p.sortorder = row.sortorder;
  p.menuCode = row.menuCode;
  p.isAvailableOnline = row.isAvailableOnline;
  p.isAvailableKiosk = row.isAvailableKiosk;
  p.showPrice = row.showPrice;
  p.menuUnit = row.menuUnit;
  p.photoId = row.photoId;
  return p;
}

}  // namespace

// The last step of each reader, and needed after the lists are filled by hand too: sizes and
// addons are overwritten from productSizes and productAddons, so a text set beforehand is lost.
// Takes the model by value and returns the finished one.
ProductModel ProductModel::make(ProductModel p) {
  // An unset photo stays unset; only a present path is resolved.
  if (p.munePhoto) p.munePhoto = LocalPhotoPath::resolve(*p.munePhoto);
  if (p.menuPhotoThumb) p.menuPhotoThumb = LocalPhotoPath::resolve(*p.menuPhotoThumb);
  Json sizes = Json::array();
  for (const ProductSize& s : p.productSizes) sizes.push_back(s.toEncodable());
  p.sizes = QString::fromStdString(sizes.dump());
  Json groups = Json::array();
  // Each group is dumped to text first and the list is dumped again, so addons is a JSON list of
  // texts, while sizes above is a list of objects. fromCachedRow insists on exactly these two
  // shapes, so change them together.
  for (const ProductAddon& g : p.productAddons) groups.push_back(g.toMap().dump());
  p.addons = QString::fromStdString(groups.dump());
  return p;
}

ProductModel ProductModel::fromJson(const Json& map) {
  if (!map.is_object()) throw FormatException(QStringLiteral("a menu item is not an object"));
  ProductModel p;
  // A missing addons key, or one that is not a list, gives no groups. Inside a list, a single
  // entry that is not an object throws and fails the item.
  if (const Json* addons = DataUtil::member(map, "addons"); addons && addons->is_array()) {
    for (const Json& g : *addons) p.productAddons.append(ProductAddon::fromMap(g));
  }
  if (const Json* sizes = DataUtil::member(map, "sizes"); sizes && sizes->is_array()) {
    for (const Json& s : *sizes) p.productSizes.append(sizeOf(s));
  }
  // The one key an item cannot do without: missing or unreadable, it throws. The item's own id
  // falls back to 0 instead.
  p.maincateid = requiredInteger(map, "maincateid");
  p.maincatename = text(map, "maincatename");
  p.menuName = text(map, "menu_name");
  p.id = MenuJson::integerOr0(text(map, "id"));
  p.munePhoto = text(map, "menu_photo");
  p.menuPrice = MenuJson::decimalOr0(text(map, "menu_price"));
  p.menuDescription = text(map, "menu_description");
  p.menuPhotoThumb = text(map, "menu_photo_thumb");
  const Json* tax = DataUtil::member(map, "tax");
  // Three cases: missing or null is 0, a float is taken directly unless it is not finite, and
  // anything else goes through text. So the number 8 and the text "8" take the same path, and an
  // unreadable text gives 0.
  if (!tax || tax->is_null()) p.tax = 0;
  else if (tax->is_number_float()) p.tax = outside_number::finite(tax->get<double>()).value_or(0);
  else p.tax = MenuJson::decimalOr0(DataUtil::textOf(*tax));
  p.taxable = isYes(map, "tax_able");
  // Falls back to menu_price only when the text does not read as a number. With menu_price 9.5, a
  // missing show_item_price gives 9.5, but a show_item_price of 0 stays 0.
  p.showItemPrice = MenuJson::decimalOf(text(map, "show_item_price"))
                        .value_or(MenuJson::decimalOr0(text(map, "menu_price")));
  p.menuNut = isYes(map, "menu_nut");
  p.menuHot = isYes(map, "menu_hot");
  p.menuPopularDish = isYes(map, "menu_popular_dish");
  p.menuGluten = isYes(map, "menu_gluten");
  p.menuSplInstruction = text(map, "menu_spl_instruction");
  p.sizeoption = text(map, "sizeoption");
  p.menuType = text(map, "menu_type");
  p.sortorder = sortOrderOf(map);
  if (const Json* code = DataUtil::member(map, "menu_code"); code && !code->is_null()) p.menuCode = DataUtil::textOf(*code);
  p.isAvailableOnline = isNotNo(map, "is_available_online");
  p.isAvailableKiosk = isNotNo(map, "is_available_kiosk");
  p.showPrice = isNotNo(map, "show_price");
  // An empty unit counts as none, so menuUnit is set only when there is a text to show.
  if (const Json* unit = DataUtil::member(map, "menu_unit"); unit && !unit->is_null()) {
    const QString u = DataUtil::textOf(*unit);
    if (!u.isEmpty()) p.menuUnit = u;
  }
  // Text that does not read as an integer leaves no photo id; unlike a bad sortorder, it does not
  // fail the item.
  if (const Json* photo = DataUtil::member(map, "photo_id"); photo && !photo->is_null())
    p.photoId = MenuJson::integerOf(DataUtil::textOf(*photo));
  p.menuAddons = false;  // set by the menu editor only, never read from the server
  return make(std::move(p));
}

// Takes the row by value so that the coroutine owns it for as long as it runs. This is the more
// lenient of the two row readers: sizes and groups may each be stored as objects or as texts
// holding an object.
QCoro::Task<ProductModel> ProductModel::fromTable(ProductTableData row) {
  ProductModel p = fieldsOf(row);
  // Null photo and description columns become empty texts here, whereas fromCachedRow keeps them
  // unset.
  if (!p.munePhoto) p.munePhoto = QString();
  if (!p.menuPhotoThumb) p.menuPhotoThumb = QString();
  if (!p.menuDescription) p.menuDescription = QString();
  for (const Json& e : parseList(row.sizes, "sizes")) p.productSizes.append(sizeOf(decodedElement(e, "size")));
  for (const Json& e : parseList(row.addons, "add-ons")) {
    if (e.is_string()) p.productAddons.append(ProductAddon::fromJson(QString::fromStdString(e.get<std::string>())));
    else p.productAddons.append(ProductAddon::fromMap(e));
  }
  co_return make(std::move(p));
}

// Accepts only the shapes make writes: sizes as objects, groups as texts. Anything else throws a
// FormatException, so a row that fromTable reads may be refused here.
ProductModel ProductModel::fromCachedRow(const ProductTableData& row) {
  ProductModel p = fieldsOf(row);
  for (const Json& e : parseList(row.sizes, "sizes")) p.productSizes.append(sizeOf(e));
  for (const Json& e : parseList(row.addons, "add-ons")) {
    if (!e.is_string()) throw FormatException(QStringLiteral("a stored add-on group is not a text"));
    p.productAddons.append(ProductAddon::fromMap(decodedElement(e, "add-on group")));
  }
  return make(std::move(p));
}

Json ProductModel::toEncodable() const {
  // An unset value is written as null, so its key is always present in the result.
  const auto textOrNull = [](const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); };
  const auto yesNo = [](bool v) { return Json(v ? "Yes" : "No"); };
  Json sizesList = Json::array();
  for (const ProductSize& s : productSizes) sizesList.push_back(s.toEncodable());
  Json groups = Json::array();
  // Groups go in as nested objects, not as the encoded texts make puts in addons. Both lists are
  // built from productSizes and productAddons, so an edit to them shows here even before make has
  // run again.
  for (const ProductAddon& g : productAddons) groups.push_back(g.toMap());
  Json map = Json::object();
  map["maincateid"] = maincateid;
  map["maincatename"] = maincatename.toStdString();
  map["menu_name"] = menuName.toStdString();
  map["id"] = id;
  map["menu_photo"] = textOrNull(munePhoto);
  map["menu_price"] = menuPrice;
  map["menu_description"] = textOrNull(menuDescription);
  map["menu_photo_thumb"] = textOrNull(menuPhotoThumb);
  map["tax"] = tax;
  map["tax_able"] = yesNo(taxable);
  map["show_item_price"] = showItemPrice;
  map["sizes"] = std::move(sizesList);
  map["addons"] = std::move(groups);
  map["menu_nut"] = menuNut;
  map["menu_hot"] = menuHot;
  map["menu_popular_dish"] = menuPopularDish;
  map["menu_gluten"] = menuGluten;
  map["menu_spl_instruction"] = textOrNull(menuSplInstruction);
  map["sizeoption"] = sizeoption.toStdString();
  map["menu_type"] = menuType.toStdString();
  map["menu_addons"] = menuAddons;
  map["sortorder"] = sortorder;
  map["menu_code"] = textOrNull(menuCode);
  map["is_available_online"] = yesNo(isAvailableOnline);
  map["is_available_kiosk"] = yesNo(isAvailableKiosk);
  map["show_price"] = yesNo(showPrice);
  map["menu_unit"] = textOrNull(menuUnit);
  return map;
}

QString ProductModel::displayPhoto() const {
  // An empty photo counts as missing and gives way to the thumbnail. The thumbnail is returned
  // even when empty, so callers must be ready for an empty text.
  if (munePhoto && !munePhoto->isEmpty()) return *munePhoto;
  if (menuPhotoThumb) return *menuPhotoThumb;
  return QString();
}
