#include "features/payment_methods/models/valor_sale_result.h"

#include "services/data_util.h"

namespace {
using Json = nlohmann::ordered_json;

std::optional<QString> optText(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key) || map[key].is_null()) return std::nullopt;
  return DataUtil::textOf(map[key]);
}

std::optional<double> optAmount(const Json& map, const char* key) {
  if (!map.is_object() || !map.contains(key) || map[key].is_null()) return std::nullopt;
  const Json& v = map[key];
  if (v.is_number()) return v.get<double>();
  bool ok = false;
  const double parsed = DataUtil::textOf(v).trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return parsed;
}
}  // namespace

ValorSaleResult ValorSaleResult::fromMap(const Json& map) {
  ValorSaleResult r;
  r.state = optText(map, "state").value_or(QStringLiteral("pending"));
  const bool approvedFlag = map.is_object() && map.contains("approved") && map["approved"].is_boolean() &&
                            map["approved"].get<bool>();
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

ValorSaleResult ValorSaleResult::pending() {
  ValorSaleResult r;
  r.message = QStringLiteral("Waiting for the terminal…");
  return r;
}

bool ValorSaleResult::isFinal() const {
  return approved || state == QLatin1String("cancelled") || message.toLower().contains(QLatin1String("cancel")) ||
         state == QLatin1String("declined") || state == QLatin1String("error");
}
