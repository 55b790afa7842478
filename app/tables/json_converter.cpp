/*
 * Converts map columns to and from text, falling back to an empty object in both directions.
 */
#include "tables/json_converter.h"
#include "core/outside_json.h"

namespace tables {

JsonMap JsonConverter::fromSql(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  JsonMap parsed = outside_json::tryParse(utf8);
  if (parsed.is_discarded() || !parsed.is_object()) return JsonMap::object();
  return parsed;
}

QString JsonConverter::toSql(const JsonMap& map) {
  // A null or an array such as [1] is written as {}.
  const JsonMap& object = map.is_object() ? map : JsonMap::object();
  return QString::fromStdString(object.dump());
}

}  // namespace tables
