/*
 * Decides whether whoever is at the till may do an action in a module; a staff member's own
 * permissions go before the account's.
 */
#include "features/staff/service/staff_permissions.h"

#include "features/auth/models/user_model.h"
#include "services/storage.h"

bool StaffPermissions::can(const QString& module, const QString& action) {
  std::shared_ptr<const UserModel> account;
  try {
    account = Storage().loginUserModel<UserModel>();
  } catch (...) {
    // A session that cannot be read is nobody's: grant nothing rather than everything.
    return false;
  }
  if (!account) return true;
  if (const auto& staff = account->loginUser) {
    // Without a map, a staff member may use any module but these two, whatever the action.
    if (!staff->permissions)
      return module != QLatin1String("reports") && module != QLatin1String("settlement");
    return staff->permissions->grants(module, action);
  }
  if (!account->permissions) return true;
  return account->permissions->grants(module, action);
}
