#pragma once
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// One self-order kiosk of the restaurant as the server lists it.
struct KioskDeviceModel {
  using Json = nlohmann::ordered_json;

  qint64 id = 0;
  QString name;
  QString status = QStringLiteral("unpaired");  // "active" and "revoked" are the ones that matter
  bool online = false;
  std::optional<QString> lastSeenAt;
  QString appVersion;
  QString platform;
  std::optional<bool> printerOk;   // none: not reported
  std::optional<bool> terminalOk;  // none: not reported
  bool pairing = false;

  // Never fails: every field has its fallback.
  static KioskDeviceModel fromMap(const Json& map);

  bool isActive() const { return status == QLatin1String("active"); }
  // A kiosk being paired again stays "active" until it has entered its new code.
  bool isPaired() const { return isActive() && !pairing; }
  bool isRevoked() const { return status == QLatin1String("revoked"); }

  bool operator==(const KioskDeviceModel&) const = default;
};

// The code a kiosk is paired with, as the server issued it.
struct KioskPairCode {
  using Json = nlohmann::ordered_json;

  qint64 kioskId = 0;
  QString name;
  QString pairCode;
  std::optional<QDateTime> expiresAt;

  static KioskPairCode fromMap(const Json& map);

  bool operator==(const KioskPairCode&) const = default;
};

namespace KioskJson {
// A JSON boolean as it is; the number 1 and the texts "1" and "true" are true; anything else false.
bool flag(const nlohmann::ordered_json& value);
// The value's text parsed as a decimal integer; 0 when that fails.
qint64 integer(const nlohmann::ordered_json& value);
}  // namespace KioskJson
