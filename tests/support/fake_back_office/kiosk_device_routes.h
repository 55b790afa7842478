#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class FakeBackOffice;

// The restaurant's kiosks as the server keeps them, and the codes it issues to pair them.
struct FakeKiosks {
  using Json = nlohmann::ordered_json;
  Json kiosks = Json::array();  // as "kiosks" lists them
  QString nextCode = QStringLiteral("7QK2MZ");
  qint64 nextId = 100;
  qint64 codeLifetimeSeconds = 600;
  // The server's clock, for "expires_at".
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

  // A listed kiosk; `status` "" leaves the key out.
  static Json kiosk(qint64 id, const QString& name, const QString& status, bool online = false);
  void add(const Json& kiosk) { kiosks.push_back(kiosk); }
  Json* find(qint64 id);
  // The kiosk entered its code: active, online, no longer pairing.
  void activate(qint64 id);
};

// "kiosks", "kiosk/pair-code" and "kiosk/revoke" over one shared kiosk list.
std::shared_ptr<FakeKiosks> installKioskDeviceRoutes(FakeBackOffice& server);
