#include "tables/json_converter.h"

namespace tables {

JsonMap JsonConverter::fromSql(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  JsonMap parsed = JsonMap::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return JsonMap::object();
  return parsed;
}

QString JsonConverter::toSql(const JsonMap& map) {
  const JsonMap& object = map.is_object() ? map : JsonMap::object();
  return QString::fromStdString(object.dump());
}

}  // namespace tables
