/*
 * Reads and writes the tip settings as JSON and decides whether a tip amount is acceptable.
 * Loading goes from fromJson() to fromMap(), which starts from the defaults and replaces what the
 * map provides; saving goes through toMap() with the same four keys, so both sides must change
 * together.
 */
#include "features/tips/models/tip_config.h"

#include <cmath>

#include "core/outside_number.h"
#include "services/money.h"

#include <algorithm>
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {
// True when missing or null, else only when the value is true.
bool trueUnlessFalse(const Json& map, const char* key) {
  if (!map.contains(key) || map[key].is_null()) return true;
  return map[key].is_boolean() && map[key].get<bool>();
}
}  // namespace

TipConfig TipConfig::fromJson(const QString& text) {
  const Json decoded = outside_json::tryParse(text.toStdString());
  if (!decoded.is_object()) return {};
  return fromMap(decoded);
}

TipConfig TipConfig::fromMap(const Json& map) {
  TipConfig config;
  // Only a real JSON true turns tips on; a missing key, 1 or the text "true" leaves them off.
  config.enabled = map.contains("enabled") && map["enabled"].is_boolean() && map["enabled"].get<bool>();
  config.askOnTerminal = trueUnlessFalse(map, "askOnTerminal");
  config.allowCustom = trueUnlessFalse(map, "allowCustom");
  if (map.contains("presets") && map["presets"].is_array()) {
    // The default presets go only when an array is present. [15, -5, 0, 20] gives 15 and 20, and
    // an empty array gives no presets at all.
    config.presets.clear();
    for (const Json& e : map["presets"]) {
      const std::optional<double> value = outside_number::decimal(e);
      if (value && *value > 0) config.presets.append(*value);
    }
  }
  return config;
}

Json TipConfig::toMap() const {
  Json list = Json::array();
  for (double p : presets) list.push_back(p);
  return Json{{"enabled", enabled}, {"askOnTerminal", askOnTerminal}, {"presets", list}, {"allowCustom", allowCustom}};
}

QString TipConfig::toJson() const { return QString::fromStdString(toMap().dump()); }

TipConfig TipConfig::copyWith(std::optional<bool> on, std::optional<bool> terminal) const {
  TipConfig next = *this;
  if (on) next.enabled = *on;
  if (terminal) next.askOnTerminal = *terminal;
  return next;
}

bool TipConfig::operator==(const TipConfig& other) const {
  // element by element: QList's own comparison hands memcmp a null pointer for an empty list
  return enabled == other.enabled && askOnTerminal == other.askOnTerminal && allowCustom == other.allowCustom &&
         std::equal(presets.cbegin(), presets.cend(), other.presets.cbegin(), other.presets.cend());
}

bool TipConfig::acceptsTip(double tip, double orderTotal) {
  if (!std::isfinite(tip) || !std::isfinite(orderTotal) || tip < 0) return false;
  const std::optional<qint64> cents = wholeCents(tip);
  // Compared in whole cents: an order of 12.50 allows up to 125.00, so 125.01 is refused. A zero
  // or negative order allows only a tip of 0.
  const std::optional<qint64> ceiling = wholeCents(10.0 * std::max(0.0, orderTotal));
  return cents && ceiling && *cents <= *ceiling;
}
