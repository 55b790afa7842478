#include "features/product/models/product_model.h"

#include <QRegularExpression>
#include <stdexcept>

#include "services/data_util.h"

using Json = nlohmann::ordered_json;

namespace {
const Json* member(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::optional<qint64> intOrNone(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
  return v->get<qint64>();
}

std::optional<QString> textOrNone(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(v->get<std::string>());
}

Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json intOrNull(const std::optional<qint64>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

QString MenuJson::textOf(const Json* value) {
  if (!value || value->is_null()) return QStringLiteral("null");
  return DataUtil::textOf(*value);
}

double MenuJson::decimalOr0(const QString& text) {
  static const QRegularExpression decimal(
      QStringLiteral(R"(^\s*[+-]?(([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?|NaN|Infinity)\s*$)"));
  if (!decimal.match(text).hasMatch()) return 0;
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  return ok ? v : 0;
}

qint64 MenuJson::integerOr0(const QString& text) {
  static const QRegularExpression integer(QStringLiteral(R"(^\s*[+-]?[0-9]+\s*$)"));
  if (!integer.match(text).hasMatch()) return 0;
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

ProductSize ProductSize::fromJson(const Json& map) {
  const auto idText = [&](const char* key) {
    const Json* v = member(map, key);
    return (!v || v->is_null()) ? QStringLiteral("0") : DataUtil::textOf(*v);
  };
  ProductSize size;
  size.menuSliceId = idText("menu_slice_id");
  const Json* name = member(map, "menu_slice_name");
  size.menuSliceName = (!name || name->is_null()) ? QString() : DataUtil::textOf(*name);
  size.menuSlicePrice = MenuJson::decimalOr0(idText("menu_slice_price"));
  size.menuSliceRestaurantid = idText("menu_slice_restaurantid");
  size.menuSliceCategoryid = idText("menu_slice_categoryid");
  size.menuSliceMenuid = idText("menu_slice_menuid");
  return size;
}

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
  c.menuaddonsPrice = MenuJson::decimalOr0(MenuJson::textOf(member(map, "menuaddons_price")));
  c.menuaddonsAddonscount = MenuJson::integerOr0(MenuJson::textOf(member(map, "menuaddons_addonscount")));
  c.restaurantAddonsId = MenuJson::integerOr0(MenuJson::textOf(member(map, "restaurant_addons_id")));
  c.addeddate = textOrNone(map, "addeddate");
  c.menuaddonsSizeid = MenuJson::integerOr0(MenuJson::textOf(member(map, "menuaddons_sizeid")));
  const Json* checked = member(map, "is_checked");
  if (checked && !checked->is_null()) {
    if (!checked->is_boolean()) throw std::invalid_argument("\"is_checked\" is not a flag");
    c.isChecked = checked->get<bool>();
  }
  return c;
}

Json Child::toMap() const {
  Json map = Json::object();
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
  group.menuaddonsAddonscount = MenuJson::integerOr0(MenuJson::textOf(member(map, "menuaddons_addonscount")));
  group.menuaddonsId = MenuJson::integerOr0(MenuJson::textOf(member(map, "menuaddons_id")));
  const Json* childs = member(map, "childs");
  if (childs && !childs->is_null()) {
    if (!childs->is_array()) throw std::invalid_argument("\"childs\" is not a list");
    QList<Child> list;
    for (const Json& c : *childs) list.append(Child::fromMap(c));
    group.childs = std::move(list);
  }
  return group;
}

ProductAddon ProductAddon::fromJson(const QString& text) { return fromMap(Json::parse(text.toStdString())); }

Json ProductAddon::toMap() const {
  Json map = Json::object();
  map["menuaddons_addonsname"] = textOrNull(menuaddonsAddonsname);
  map["menuaddons_addonscount"] = menuaddonsAddonscount;
  map["menuaddons_id"] = menuaddonsId;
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
