/*
 * Reads members whose JSON type varies, so that 7 and "7" give the same number. The typed readers
 * take a value directly when it already has the wanted type and otherwise parse the text that
 * textOf makes of it. member and present return pointers into the object, which must outlive them.
 */
#include "services/data_util.h"

#include <QRegularExpression>

#include "core/outside_number.h"
#include "services/format_exception.h"

QString DataUtil::textOf(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

const DataUtil::Json* DataUtil::member(const Json& object, const char* key) {
  const auto it = object.find(key);  // finds nothing in a value that is no object
  return it == object.end() ? nullptr : &*it;
}

const DataUtil::Json* DataUtil::present(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && !value->is_null() ? value : nullptr;
}

qint64 DataUtil::getInt(const Json& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return 0;
  if (it->is_number_integer()) return it->get<qint64>();
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  const QString text = textOf(*it);
  bool ok = false;
  // The pattern refuses the surrounding spaces that toLongLong would accept. 7.0 and null become
  // "7.0" and "null" and throw, as do digits beyond 64 bits, where ok stays false.
  const qint64 v = integer.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
  if (!ok) throw FormatException(QStringLiteral("Invalid integer: ") + text);
  return v;
}

double DataUtil::getDouble(const Json& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return 0.0;
  // Only JSON floats are taken directly; whole numbers and strings are both read from their text.
  const std::optional<double> v =
      it->is_number_float() ? outside_number::finite(it->get<double>()) : outside_number::decimal(textOf(*it));
  if (!v) throw FormatException(QStringLiteral("Invalid double: ") + textOf(*it));
  return *v;
}

QString DataUtil::getString(const Json& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return QString();
  return textOf(*it);
}
