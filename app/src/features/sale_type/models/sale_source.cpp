/*
 * Takes a snapshot of the register's order type and active sub-check, and converts it to and from
 * JSON. Writing omits the optional parts that are unset; reading checks each value's kind, so a
 * damaged part is dropped instead of failing the whole. A sub-check and its table id are read back
 * together or not at all.
 */
#include "features/sale_type/models/sale_source.h"

using Json = nlohmann::ordered_json;

namespace {
// Only a JSON integer counts as an id: 12 is read, while 12.0 and "12" give nullopt. `contains`
// comes first because `[]` on a const object requires the key to exist.
std::optional<qint64> idOf(const Json& map, const char* key) {
  if (!map.contains(key) || !map[key].is_number_integer()) return std::nullopt;
  return map[key].get<qint64>();
}
QString textOf(const Json& map, const char* key) {
  return map.contains(key) && map[key].is_string() ? QString::fromStdString(map[key].get<std::string>()) : QString();
}
}  // namespace

SaleSource SaleSource::current() { return SaleSource{SaleTypeCubit::current, activeSubCheck, activeSubCheckTableId}; }

Json SaleSource::toJson() const {
  Json out;
  out["type"] = saleType.type == SaleType::dineIn ? "dine_in" : saleType.type == SaleType::phone ? "phone" : "to_go";
  if (saleType.tableNo) out["table_no"] = saleType.tableNo->toStdString();
  if (saleType.diningCheckId) out["dining_check_id"] = *saleType.diningCheckId;
  out["customer_name"] = saleType.customerName.toStdString();
  out["customer_phone"] = saleType.customerPhone.toStdString();
  if (saleType.phoneOrderId) out["phone_order_id"] = *saleType.phoneOrderId;
  if (subCheck) out["sub_check"] = subCheck->toJson();
  if (subCheckTableId) out["sub_check_table_id"] = *subCheckTableId;
  return out;
}

SaleSource SaleSource::fromJson(const Json& map) {
  SaleSource source;
  if (!map.is_object()) return source;
  const QString type = textOf(map, "type");
  SaleTypeState& t = source.saleType;
  if (type == QLatin1String("dine_in")) {
    t.type = SaleType::dineIn;
    // Tested here because `textOf` would turn a missing table into an empty text instead of an
    // unset one.
    if (map.contains("table_no") && map["table_no"].is_string()) t.tableNo = textOf(map, "table_no");
    t.diningCheckId = idOf(map, "dining_check_id");
  } else if (type == QLatin1String("phone")) {
    t.type = SaleType::phone;
    t.customerName = textOf(map, "customer_name");
    t.customerPhone = textOf(map, "customer_phone");
    t.phoneOrderId = idOf(map, "phone_order_id");
  }
  if (map.contains("sub_check")) {
    try {
      // A throw skips the table id below, so no id is left without its sub-check.
      source.subCheck = SubCheck::fromJson(map["sub_check"]);
      source.subCheckTableId = idOf(map, "sub_check_table_id");
    } catch (const std::exception&) {
      source.subCheck.reset();
    }
  }
  return source;
}
