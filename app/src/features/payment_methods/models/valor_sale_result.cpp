/*
 * Reads a terminal reply into a result, writes it back under the same keys, and judges whether it
 * ends the sale. Reading is lenient: a reply without a state counts as pending, and details that
 * are missing stay unset. The round trip lets an approval be kept as JSON and read again by the
 * same function.
 */
#include "features/payment_methods/models/valor_sale_result.h"

#include <cmath>

#include "core/outside_number.h"
#include "services/data_util.h"

namespace {
using Json = nlohmann::ordered_json;

std::optional<QString> optText(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key) || map[key].is_null()) return std::nullopt;
  return DataUtil::textOf(map[key]);
}

// Accepts a number or a text. Absent and null both give none rather than 0, so an unknown amount
// stays distinct from a zero one.
std::optional<double> optAmount(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key) || map[key].is_null()) return std::nullopt;
  const Json& v = map[key];
  return v.is_number() ? outside_number::finite(v.get<double>()) : outside_number::decimal(DataUtil::textOf(v));
}
}  // namespace

ValorSaleResult ValorSaleResult::fromMap(const Json& map) {
  ValorSaleResult r;
  r.state = optText(map, "state").value_or(QStringLiteral("pending"));
  const bool approvedFlag = map.is_object() && map.contains("approved") && map["approved"].is_boolean() &&
                            map["approved"].get<bool>();
  // Either sign is enough: the state "approved" without the flag, or a true flag beside another
  // state. A flag sent as text is not counted.
  r.approved = approvedFlag || r.state == QLatin1String("approved");
  r.message = optText(map, "message").value_or(QString());
  r.transactionId = optText(map, "transaction_id");
  r.tranNo = optText(map, "tran_no");
  r.approvedAmount = optAmount(map, "approved_amount");
  r.tipAmount = optAmount(map, "tip_amount");
  r.baseAmount = optAmount(map, "base_amount");
  r.surchargeAmount = optAmount(map, "surcharge_amount");
  return r;
}

Json ValorSaleResult::toMap() const {
  Json out;
  out["state"] = state.toStdString();
  out["approved"] = approved;
  out["message"] = message.toStdString();
  const auto text = [&out](const char* key, const std::optional<QString>& v) {
    if (v) out[key] = v->toStdString();
  };
  const auto amount = [&out](const char* key, const std::optional<double>& v) {
    // JSON has no form for NaN or infinity, so such an amount is left out like an unset one.
    if (v && std::isfinite(*v)) out[key] = *v;
  };
  text("transaction_id", transactionId);
  text("tran_no", tranNo);
  amount("approved_amount", approvedAmount);
  amount("tip_amount", tipAmount);
  amount("base_amount", baseAmount);
  amount("surcharge_amount", surchargeAmount);
  return out;
}

ValorSaleResult ValorSaleResult::pending() {
  ValorSaleResult r;
  r.message = QStringLiteral("Waiting for the terminal…");
  return r;
}

// Final does not mean unpaid: an approval is final too, so callers must look at approved to know
// whether money was taken. A message containing "cancel" in any letter case ends the sale even
// when the state still says pending.
bool ValorSaleResult::isFinal() const {
  return approved || state == QLatin1String("cancelled") || message.toLower().contains(QLatin1String("cancel")) ||
         state == QLatin1String("declined") || state == QLatin1String("error");
}
