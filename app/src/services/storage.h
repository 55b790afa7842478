#pragma once
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "services/secure_storage.h"

// The keys the program keeps in the file stores. Only "identifier-v2" lives in the session store.
namespace StorageKeys {
inline const QString identifier = QStringLiteral("identifier-v2");
inline const QString serverUrl = QStringLiteral("SERVER_URL");
inline const QString selectedPrinter = QStringLiteral("selected_printer");
inline const QString kitchenPrinter = QStringLiteral("kitchen_printer");
inline const QString categoryPanelPinned = QStringLiteral("category_panel_pinned");
inline const QString productGridColumns = QStringLiteral("PRODUCT_GRID_COLUMNS");
inline const QString photoCatalogVersion = QStringLiteral("PHOTO_CATALOG_VERSION");
inline const QString posDeviceId = QStringLiteral("pos_device_id");
inline const QString notificationSoundEnabled = QStringLiteral("notification_sound_enabled");
inline const QString notificationSound = QStringLiteral("notification_sound");
inline const QString cart = QStringLiteral("cart");
inline const QString discountPercent = QStringLiteral("discountPercent");
inline const QString staffPasscodes = QStringLiteral("staff_passcodes");
inline const QString staffIdentities = QStringLiteral("staff_identities");
// The till's wrong passcodes and their wait (PasscodeThrottle).
inline const QString passcodeThrottle = QStringLiteral("passcode_throttle");
// The printer choices and the passcode wait survive sign-out, and so do the discounts of the open
// checks (keptWithItsCheck); every other key goes.
inline QSet<QString> keptAtSignOut() { return {selectedPrinter, kitchenPrinter, passcodeThrottle}; }
// The discount kept with an open dining check or phone order: it stays at sign-out with its check.
inline bool keptWithItsCheck(const QString& key) {
  return key.startsWith(discountPercent + QStringLiteral("_check_")) || key.startsWith(discountPercent + QStringLiteral("_phone_"));
}
// The keys of `entries` (key and value pairs) that sign-out keeps.
template <class Entries>
QSet<QString> keptAtSignOut(const Entries& entries) {
  QSet<QString> kept = keptAtSignOut();
  for (const auto& [key, value] : entries)
    if (keptWithItsCheck(key)) kept.insert(key);
  return kept;
}
}  // namespace StorageKeys

// The key-value storage most of the program uses: texts by key, and the signed-in account under
// "identifier-v2". Holds no state; create one wherever needed. The asynchronous forms do their store
// work at once and hand the result back through the task, so calls complete in the order made.
class Storage {
 public:
  QCoro::Task<std::optional<QString>> getStorage(const QString& key) const;  // any failure: nothing
  std::optional<QString> getStorageSync(const QString& key) const;           // failures reach the caller
  // Value first, key second.
  QCoro::Task<void> saveStorage(const QString& value, const QString& key);
  QCoro::Task<void> removeStorage(const QString& key);

  // The stored account's JSON object; nothing when signed out. Throws when the text is not a JSON object.
  QCoro::Task<std::optional<nlohmann::ordered_json>> getLoginUserJson() const;
  std::optional<nlohmann::ordered_json> getLoginUserJsonSync() const;

  // The stored account built with `User::fromJson`; fails when the text does not decode or the builder
  // refuses it. Used as `getLoginUser<UserModel>()`.
  template <typename User>
  QCoro::Task<std::optional<User>> getLoginUser() const {
    co_return getLoginUserSync<User>();
  }
  template <typename User>
  std::optional<User> getLoginUserSync() const {
    const auto json = getLoginUserJsonSync();
    if (!json) return std::nullopt;
    return User::fromJson(*json);
  }

  QCoro::Task<void> saveIdentifierStorage(const QString& identifier);
  QCoro::Task<std::optional<QString>> getIdentifierStorage() const;
  // Sign-out: SecureStorage::deleteAll.
  QCoro::Task<void> removeIdentifierStorage();

 private:
  SecureStorage storage_;
};
