#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace tables {

// A string-keyed JSON map column value; always a JSON object.
using JsonMap = nlohmann::ordered_json;

// Converts a map column to its JSON text and back. Text that is not JSON, or not a JSON
// object, reads as an empty map.
struct JsonConverter {
  static JsonMap fromSql(const QString& text);
  static QString toSql(const JsonMap& map);
};

}  // namespace tables
