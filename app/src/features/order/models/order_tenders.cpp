/*
 * Writes what each tender of a sale took as a JSON list and reads it back from an order payload,
 * passing over entries it cannot use and keeping the rest.
 */
#include "features/order/models/order_tenders.h"

#include "core/outside_json.h"
#include "core/outside_number.h"
#include "services/money.h"

using Json = nlohmann::ordered_json;

Json OrderTenders::toJson(const std::vector<OrderTender>& tenders) {
  Json list = Json::array();
  for (const OrderTender& t : tenders) {
    Json one = Json::object();
    one["payment_type"] = t.paymentType.toStdString();
    // Fixed to two decimals as text: 12.5 is written as "12.50".
    one["amount"] = toFixed(t.amount, 2).toStdString();
    list.push_back(std::move(one));
  }
  return list;
}

std::vector<OrderTender> OrderTenders::ofJson(const Json& payload) {
  std::vector<OrderTender> tenders;
  if (!payload.is_object()) return tenders;
  const auto it = payload.find(kKey);
  if (it == payload.end() || !it->is_array()) return tenders;
  for (const Json& one : *it) {
    if (!one.is_object() || !one.contains("payment_type") || !one["payment_type"].is_string() || !one.contains("amount")) continue;
    // An amount that does not read as a number drops its entry instead of counting as 0.
    const std::optional<double> amount = outside_number::decimal(one["amount"]);
    if (!amount) continue;
    tenders.push_back({QString::fromStdString(one["payment_type"].get<std::string>()), *amount});
  }
  return tenders;
}

std::vector<OrderTender> OrderTenders::ofPayload(const std::optional<QString>& payloadJson) {
  // most sales have one tender: their payload is not read at all
  if (!payloadJson || !payloadJson->contains(QLatin1String("\"tenders\":"))) return {};
  // The text search can also match a nested member; ofJson decides, as it looks only at the
  // payload's top level.
  return ofJson(outside_json::tryParse(*payloadJson));
}
