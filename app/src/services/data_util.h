#pragma once
#include <QString>
#include <nlohmann/json.hpp>

// Readers of loosely typed members of a decoded JSON object from the server.
// getInt and getDouble throw FormatException on a value that does not read as a number.
class DataUtil {
 public:
  using Json = nlohmann::ordered_json;
  static qint64 getInt(const Json& map, const std::string& key);     // missing: 0
  static double getDouble(const Json& map, const std::string& key);  // missing: 0.0
  static QString getString(const Json& map, const std::string& key); // missing: ""
  // The text form of any JSON value: a text as it is, 7 as "7", 7.0 as "7.0", null as "null".
  static QString textOf(const Json& value);
  // The member `key` of an object, null included; nothing when it is missing or `object` is no object.
  static const Json* member(const Json& object, const char* key);
  // As member, but nothing for null either.
  static const Json* present(const Json& object, const char* key);
};
