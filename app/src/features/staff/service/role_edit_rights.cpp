#include "features/staff/service/role_edit_rights.h"

#include "features/staff/service/staff_identity.h"
#include "features/staff/service/staff_permissions.h"

RoleEditRights::Held RoleEditRights::heldIn(const std::vector<StaffModel>& staff) {
  if (StaffIdentity::isOwnerOperating()) return owners();
  const std::optional<StaffRef> acting = StaffIdentity::activeStaff();
  if (!acting) return Held{};
  for (const StaffModel& member : staff)
    if (member.id() == acting->id)
      return Held{true, member.role() ? std::optional<qint64>(member.role()->id) : std::nullopt};
  return Held{};
}

bool RoleEditRights::mayGrant(const QString& module, const QString& action) {
  return StaffPermissions::can(module, action);
}

bool RoleEditRights::mayEdit(qint64 roleId, const Held& held) {
  if (StaffIdentity::isOwnerOperating()) return true;
  return held.known && held.roleId != roleId;
}

std::optional<QString> RoleEditRights::refusal(std::optional<qint64> id, const PermissionMap& wanted,
                                               const std::optional<PermissionMap>& before, const Held& held) {
  if (id && !mayEdit(*id, held)) return QStringLiteral("You cannot change your own role.");
  for (const auto& [module, actions] : wanted.modules())
    for (const auto& [action, on] : actions)
      if (on && !(before && before->grants(module, action)) && !mayGrant(module, action))
        return QStringLiteral("You can only grant permissions you hold yourself.");
  return std::nullopt;
}
