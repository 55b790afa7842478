/*
 * Turns the server's JSON into the kiosk and pair code structs. Members are looked up through one
 * helper that treats a missing key and a null alike, so the struct's own default or a given
 * fallback stands in for either. Values are read leniently, since an id or a flag may arrive as a
 * number or as text.
 */
#include "features/kiosk_devices/models/kiosk_device_model.h"

#include "features/kiosk_orders/models/incoming_order.h"

using Json = nlohmann::ordered_json;

namespace {
// The member, or nothing when it is missing or null.
const Json* kioskMember(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  // The pointer leads into `map`, so it may be used only while that object lives unchanged.
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

QString kioskText(const Json& map, const char* key, const QString& fallback) {
  const Json* v = kioskMember(map, key);
  return v ? IncomingJson::toText(*v) : fallback;
}

// Keeps "not reported" apart from false, so that a silent printer or terminal is not shown as a
// failed one.
std::optional<bool> kioskOptionalFlag(const Json& map, const char* key) {
  const Json* v = kioskMember(map, key);
  if (!v) return std::nullopt;
  return KioskJson::flag(*v);
}
}  // namespace

namespace KioskJson {

bool flag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1.0;
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    return text == "1" || text == "true";
  }
  return false;
}

qint64 integer(const Json& value) {
  bool ok = false;
  // The whole text has to be a number: "42" gives 42, while "42a", an empty text or a value beyond
  // 64 bits gives 0.
  const qint64 n = IncomingJson::toText(value).toLongLong(&ok, 10);
  return ok ? n : 0;
}

}  // namespace KioskJson

KioskDeviceModel KioskDeviceModel::fromMap(const Json& map) {
  KioskDeviceModel k;
  if (const Json* v = kioskMember(map, "id")) k.id = KioskJson::integer(*v);
  k.name = kioskText(map, "name", QString());
  k.status = kioskText(map, "status", QStringLiteral("unpaired"));
  if (const Json* v = kioskMember(map, "online")) k.online = KioskJson::flag(*v);
  if (const Json* v = kioskMember(map, "last_seen_at")) k.lastSeenAt = IncomingJson::toText(*v);
  k.appVersion = kioskText(map, "app_version", QString());
  k.platform = kioskText(map, "platform", QString());
  k.printerOk = kioskOptionalFlag(map, "printer_ok");
  k.terminalOk = kioskOptionalFlag(map, "terminal_ok");
  if (const Json* v = kioskMember(map, "pairing")) k.pairing = KioskJson::flag(*v);
  return k;
}

KioskPairCode KioskPairCode::fromMap(const Json& map) {
  KioskPairCode c;
  if (const Json* v = kioskMember(map, "kiosk_id")) c.kioskId = KioskJson::integer(*v);
  c.name = kioskText(map, "name", QString());
  c.pairCode = kioskText(map, "pair_code", QString());
  if (const Json* v = kioskMember(map, "expires_at")) c.expiresAt = IncomingJson::parseDateTime(IncomingJson::toText(*v));
  return c;
}
