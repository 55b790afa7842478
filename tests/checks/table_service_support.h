#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <vector>

// Cart texts in the register's format, small enough to read in a test.
namespace cartfix {

using Json = nlohmann::ordered_json;

struct Addon {
  const char* name;
  const char* price;  // as the dialog writes it: number text
  const char* qty;
};

// One cart element {key: line}; the stored subtotal is deliberately stale, as readers recompute it.
inline Json line(const char* key, const char* name, double price, qint64 quantity, std::vector<Addon> addons = {}) {
  Json addonMap = Json::object();
  int n = 0;
  for (const Addon& a : addons) {
    addonMap[std::to_string(++n)] = {{"addon_name", std::string(a.name) + " x " + a.qty},
                                     {"addon_original_name", a.name},
                                     {"addon_price", a.price},
                                     {"addon_qty", a.qty},
                                     {"addon_id", std::to_string(n)},
                                     {"parent_id", nullptr}};
  }
  Json body = {{"id", "11"},       {"res_id", "1001"},       {"name", name},
               {"price", price},   {"quantity", quantity},  {"size_name", ""},
               {"addons", addonMap}, {"cartAddons", Json::array()}, {"addonsString", Json::object()},
               {"instruction", ""}, {"subtotal", 0.0},       {"tax_able", "Yes"}};
  return Json{{key, body}};
}

inline QString cart(const std::vector<Json>& lines) {
  Json array = Json::array();
  for (const Json& l : lines) array.push_back(l);
  return QString::fromStdString(array.dump());
}

inline Json parse(const QString& text) { return Json::parse(text.toStdString()); }

// The line object of the element at `index` of a cart text.
inline Json lineAt(const QString& text, size_t index) { return parse(text).at(index).begin().value(); }

}  // namespace cartfix
