#pragma once
#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/auth/models/user_model.h"

// A staff member as orders, tips and punches refer to one.
struct StaffRef {
  qint64 id = 0;
  QString name;
  QString toString() const;  // "StaffRef(7, Maria)"
  bool operator==(const StaffRef&) const = default;
};

// Who rang a sale and who gets its tip, as they were when it was asked for.
struct SaleStaff {
  std::optional<StaffRef> staff;
  StaffRef payee;
  bool operator==(const SaleStaff&) const = default;
  nlohmann::ordered_json toJson() const;
  static std::optional<SaleStaff> fromJson(const nlohmann::ordered_json& map);
};

// Who works the till, who gets a tip, and whose passcode was typed. Every call reads the stored
// session and the "staff_identities" cache afresh; none fails outward.
class StaffIdentity {
 public:
  // The staff member at the till, else the account itself; nothing when signed out.
  static std::optional<StaffRef> activeStaff();
  // Nobody at the till and the account has no permission map of its own (also when signed out).
  static bool isOwnerOperating();
  // The employee named "Default Staff" (any case, blanks ignored), or (0, "Default Staff").
  static StaffRef defaultStaff();
  // The acting staff member; the default staff member while the owner works the till.
  static StaffRef tipPayee();
  // Both, now.
  static SaleStaff atTill();

  // The session's employee with that passcode (with the cached permissions when the cache has
  // them), else the cached staff member; nothing for an unknown or blank passcode.
  static QCoro::Task<std::optional<UserModel>> resolveStaffByPasscode(QString passcode);
  static QCoro::Task<std::optional<StaffRef>> cachedIdentity(QString passcode);
  static QCoro::Task<std::optional<nlohmann::ordered_json>> cachedPermissions(QString passcode);
};
