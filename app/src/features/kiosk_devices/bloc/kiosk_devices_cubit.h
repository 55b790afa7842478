#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "core/clock.h"
#include "features/kiosk_devices/models/kiosk_device_model.h"
#include "features/kiosk_devices/repository/kiosk_devices_repository.h"

enum class KioskDevicesStatus { initial, loading, loaded, error };

struct KioskDevicesState {
  KioskDevicesStatus status = KioskDevicesStatus::initial;
  std::vector<KioskDeviceModel> kiosks;  // in the server's order
  std::optional<QString> error;

  // The new status; the list unless a new one is given; the error as given (none clears it).
  KioskDevicesState copyWith(KioskDevicesStatus next, std::optional<std::vector<KioskDeviceModel>> list = std::nullopt,
                             std::optional<QString> failure = std::nullopt) const;
  bool operator==(const KioskDevicesState&) const = default;
};

// The restaurant's kiosks while their screen is open: loads, reloads every 5 s (which is how a
// pairing learns that the kiosk took its code), pairs and unpairs.
class KioskDevicesCubit : public Cubit<KioskDevicesState> {
  Q_OBJECT
 public:
  static constexpr qint64 kRefreshMs = 5000;

  explicit KioskDevicesCubit(QObject* parent = nullptr);

  // A silent load shows no spinner and ignores a failure.
  QCoro::Task<void> load(bool silent = false);
  // (Re)starts the 5-second silent reloads.
  void startAutoRefresh();
  void stopAutoRefresh();
  bool autoRefreshing() const { return timer_.isActive(); }
  // The code, after a silent reload; a refusal raises and skips the reload.
  QCoro::Task<KioskPairCode> requestPairCode(std::optional<qint64> kioskId, QString name);
  // Reloads silently when the server took it.
  QCoro::Task<KioskRevokeResult> unpair(qint64 kioskId);
  void close();

  // Shows `state` as it is (screenshots).
  void preview(KioskDevicesState state) { emit(std::move(state)); }

 private:
  KioskDevicesRepository repository_;
  ClockTimer timer_;
};
