/*
 * Creates the parts of a split check, counts their units and converts them to and from JSON.
 * Reading is strict about the three texts that identify a part and throws without them. It is
 * lenient about the rest: unusable units are skipped, and `paid` falls back to false.
 */
#include "features/sale_type/models/sub_check.h"

#include <QUuid>
#include <stdexcept>

std::optional<SubCheck> activeSubCheck;
std::optional<qint64> activeSubCheckTableId;

namespace {
using Json = nlohmann::ordered_json;
// Plain form without braces, 36 characters long.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString text(const Json& map, const char* key) {
  if (!map.contains(key) || !map[key].is_string()) {
    throw std::invalid_argument(std::string("SubCheck: \"") + key + "\" is not a text");
  }
  return QString::fromStdString(map[key].get<std::string>());
}
}  // namespace

qint64 SubCheck::unitCount() const {
  qint64 sum = 0;
  for (qint64 n : units) sum += n;
  return sum;
}

SubCheck SubCheck::create(int n) {
  SubCheck check;
  check.id = newUuid();
  check.clientOrderId = newUuid();
  check.label = QStringLiteral("Check ") + QString::number(n);
  return check;
}

Json SubCheck::toJson() const {
  // Starts as an object so that a part with no units is written as {} and not as null.
  Json unitMap = Json::object();
  for (auto it = units.constBegin(); it != units.constEnd(); ++it) unitMap[it.key().toStdString()] = it.value();
  return Json{{"id", id.toStdString()},
              {"label", label.toStdString()},
              {"client_order_id", clientOrderId.toStdString()},
              {"units", unitMap},
              {"paid", paid}};
}

SubCheck SubCheck::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("SubCheck: not an object");
  SubCheck check;
  check.id = text(map, "id");
  check.label = text(map, "label");
  check.clientOrderId = text(map, "client_order_id");
  if (map.contains("units") && map["units"].is_object()) {
    for (const auto& [key, n] : map["units"].items()) {
      // Integers are tested first because `is_number` accepts them too, and a double cannot hold
      // every 64-bit value exactly. A count of 2.7 becomes 2.
      if (n.is_number_integer()) {
        check.units.insert(QString::fromStdString(key), n.get<qint64>());
      } else if (n.is_number()) {
        check.units.insert(QString::fromStdString(key), qint64(n.get<double>()));  // truncated
      }
    }
  }
  // Anything but a JSON true, such as 1 or "true", reads as not paid.
  check.paid = map.contains("paid") && map["paid"].is_boolean() && map["paid"].get<bool>();
  return check;
}
