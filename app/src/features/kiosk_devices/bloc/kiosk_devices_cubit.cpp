/*
 * Keeps the kiosk list and its load status, and emits a new state as loads begin, succeed or fail.
 * Pairing and unpairing go through the same repository and finish with a silent load, so the list
 * catches up with what the server did. The timer runs that same silent load until it is stopped.
 */
#include "features/kiosk_devices/bloc/kiosk_devices_cubit.h"

#include "services/custom_exception.h"

KioskDevicesState KioskDevicesState::copyWith(KioskDevicesStatus next,
                                              std::optional<std::vector<KioskDeviceModel>> list,
                                              std::optional<QString> failure) const {
  KioskDevicesState s;
  s.status = next;
  // Without a new list the old one is carried over, so a loading or error state still holds the
  // kiosks fetched before.
  s.kiosks = list ? std::move(*list) : kiosks;
  s.error = std::move(failure);
  return s;
}

KioskDevicesCubit::KioskDevicesCubit(QObject* parent) : Cubit<KioskDevicesState>(KioskDevicesState{}, parent) {
  connect(&timer_, &ClockTimer::timeout, this, [this] { launch(load(true)); });
}

QCoro::Task<void> KioskDevicesCubit::load(bool silent) {
  if (!silent) emit(state().copyWith(KioskDevicesStatus::loading));
  try {
    QCoro::Task<std::vector<KioskDeviceModel>> fetching = repository_.fetchKiosks();
    std::vector<KioskDeviceModel> kiosks = co_await guarded(std::move(fetching));
    emit(state().copyWith(KioskDevicesStatus::loaded, std::move(kiosks)));
  } catch (const std::exception& e) {
    if (!silent) emit(state().copyWith(KioskDevicesStatus::error, std::nullopt, QStringLiteral("Exception: ") + messageOf(e)));
  }
}

void KioskDevicesCubit::startAutoRefresh() {
  timer_.stop();
  timer_.start(kRefreshMs);
}

void KioskDevicesCubit::stopAutoRefresh() { timer_.stop(); }

QCoro::Task<KioskPairCode> KioskDevicesCubit::requestPairCode(std::optional<qint64> kioskId, QString name) {
  QCoro::Task<KioskPairCode> asking = repository_.requestPairCode(kioskId, name);
  KioskPairCode code = co_await guarded(std::move(asking));
  QCoro::Task<void> reload = load(true);
  co_await guarded(std::move(reload));
  co_return code;
}

QCoro::Task<KioskRevokeResult> KioskDevicesCubit::unpair(qint64 kioskId) {
  QCoro::Task<KioskRevokeResult> asking = repository_.revoke(kioskId);
  KioskRevokeResult result = co_await guarded(std::move(asking));
  // A refusal arrives here as `ok` false, not as an exception, and the list is then left as it
  // was.
  if (result.ok) {
    QCoro::Task<void> reload = load(true);
    co_await guarded(std::move(reload));
  }
  co_return result;
}

void KioskDevicesCubit::close() { timer_.stop(); }
