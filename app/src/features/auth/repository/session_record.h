#pragma once
#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The one way to change the stored account record after sign-in (profile refresh, settings
// updates, the lock's change of staff member). Each change applies only its own keys to the record
// as it is stored at that moment, and the read, the change and the write happen without a wait in
// between, so writers never undo each other's keys. The in-memory session identifier stays as it is.
class SessionRecord {
 public:
  using Json = nlohmann::ordered_json;

  // Overlays `keys` on the stored record's toEncodable object, reads it back with UserModel::fromJson
  // and stores it. False when no record is stored, or when `token` is given and the stored record has
  // another one (a different sign-in since the change was asked for). Throws when the result does not
  // read; the stored record then stays as it was.
  static QCoro::Task<bool> apply(Json keys, std::optional<QString> token = std::nullopt);

  // The stored record's token, none when nothing readable is stored.
  static std::optional<QString> storedToken();
};
