#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

#include "features/auth/models/user_model.h"

// The one rule by which a typed passcode takes the till, shared by the session lock and the lock
// icon. Everything is read at the moment of the test: the owner's passcode from the stored session
// (so a passcode replaced in the owner dialog counts at once) and the staff through StaffIdentity.
// A passcode that names nobody is refused, so the person at the till never keeps the till, or
// their rights, on somebody else's unknown passcode.
class TillUnlock {
 public:
  struct Outcome {
    bool unlocked = false;
    bool changed = false;  // the stored session now names somebody else at the till
  };
  static QCoro::Task<Outcome> unlock(QString passcode);
  // The stored session as it is now; nothing when signed out or unreadable.
  static std::optional<UserModel> storedSession();
};
