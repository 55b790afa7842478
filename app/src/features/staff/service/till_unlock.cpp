/*
 * Lets a typed passcode change who is at the till. The passcode is tested against the account's
 * own first and then, through StaffIdentity, against the staff; the outcome is written into the
 * session record as loginUser. A default Outcome, with both flags false, stands for each refusal.
 */
#include "features/staff/service/till_unlock.h"

#include <optional>

#include "features/auth/models/user_model.h"
#include "features/auth/repository/session_record.h"
#include "features/staff/service/staff_identity.h"
#include "services/app_log.h"
#include "services/passcode_digest.h"
#include "services/storage.h"

std::optional<UserModel> TillUnlock::storedSession() {
  try {
    return Storage().getLoginUserSync<UserModel>();
  } catch (...) {
    return std::nullopt;
  }
}

QCoro::Task<TillUnlock::Outcome> TillUnlock::unlock(QString passcode) {
  using Json = nlohmann::ordered_json;
  const std::optional<UserModel> record = storedSession();
  if (!record) co_return Outcome{};

  QCoro::Task<bool> ownerTest = PasscodeDigest::matchesInBackground(passcode, record->passcode);
  const bool owner = co_await std::move(ownerTest);
  Json keys = Json::object();
  if (owner) {
    if (!record->loginUser) co_return Outcome{true, false};  // the owner is at the till already
    // Null names no staff member, which hands the till back to the owner.
    keys["loginUser"] = nullptr;
  } else {
    QCoro::Task<std::optional<UserModel>> lookup = StaffIdentity::resolveStaffByPasscode(passcode);
    const std::optional<UserModel> staff = co_await std::move(lookup);
    if (!staff) co_return Outcome{};
    Json member = staff->toEncodable();
    // The member is stored inside the account's record, so its own nested employees and loginUser
    // are cut off first.
    member.erase("employees");
    member.erase("loginUser");
    keys["loginUser"] = std::move(member);
  }
  // Applied to the record as stored now, and only while the same sign-in holds it.
  bool stored = false;
  try {
    QCoro::Task<bool> storing = SessionRecord::apply(std::move(keys), record->token);
    stored = co_await std::move(storing);
  } catch (const std::exception&) {
    dd(QStringLiteral("Lock: the staff member at the till could not be stored"));
  }
  if (!stored) co_return Outcome{};  // signed out, or signed in anew, meanwhile
  co_return Outcome{true, true};
}
