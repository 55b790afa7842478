#include "features/tips/models/tip_config.h"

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
  config.enabled = map.contains("enabled") && map["enabled"].is_boolean() && map["enabled"].get<bool>();
  config.askOnTerminal = trueUnlessFalse(map, "askOnTerminal");
  config.allowCustom = trueUnlessFalse(map, "allowCustom");
  if (map.contains("presets") && map["presets"].is_array()) {
    config.presets.clear();
    for (const Json& e : map["presets"]) {
      double value = 0;
      if (e.is_number()) {
        value = e.get<double>();
      } else {
        const QString text = e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString::fromStdString(e.dump());
        bool ok = false;
        value = text.trimmed().toDouble(&ok);
        if (!ok) continue;
      }
      if (value > 0) config.presets.append(value);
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
