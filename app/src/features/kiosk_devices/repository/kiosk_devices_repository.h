#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/kiosk_devices/models/kiosk_device_model.h"
#include "services/api_provider.h"

// What an unpair request came to.
struct KioskRevokeResult {
  QString message;
  bool ok = false;
};

// The kiosks' three server calls: the list, a pair code, and unpairing.
class KioskDevicesRepository {
 public:
  static inline const QString kNoPairCode = QStringLiteral("Could not create a pair code");

  // The server's list in its order; raises the failure of the request or of its reading.
  QCoro::Task<std::vector<KioskDeviceModel>> fetchKiosks();
  // `kioskId` none: a new kiosk. Raises the server's "message" on refusal.
  QCoro::Task<KioskPairCode> requestPairCode(std::optional<qint64> kioskId, QString name);
  // Never raises.
  QCoro::Task<KioskRevokeResult> revoke(qint64 kioskId);

 private:
  ApiProvider api_;
};
