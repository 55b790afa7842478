/*
 * Decides whether the person at the till may edit, grant or assign roles and touch another
 * member's sign-in data. The checks build on each other: a scan over a permission map underlies
 * the refusals for roles and for members, and assigning a role first passes the check for changing
 * one. An empty optional means allowed; otherwise it holds the text to show.
 */
#include "features/staff/service/role_edit_rights.h"

#include <algorithm>

#include "features/staff/service/staff_identity.h"
#include "features/staff/service/staff_permissions.h"

RoleEditRights::Held RoleEditRights::heldIn(const std::vector<StaffModel>& staff) {
  if (StaffIdentity::isOwnerOperating()) return owners();
  const std::optional<StaffRef> acting = StaffIdentity::activeStaff();
  if (!acting) return Held{};
  // A listed member without a role is known with an empty roleId, which differs from Held{}, where
  // nothing is known.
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
  // If the editor holds role 3, role 3 is refused and role 4 passes. An empty roleId differs from
  // any number, so a known member without a role passes here.
  return held.known && held.roleId != roleId;
}

namespace {
// Rights that are switched off are skipped, so a map that grants nothing is held by everybody.
bool holdsAll(const PermissionMap& rights) {
  for (const auto& [module, actions] : rights.modules())
    for (const auto& [action, on] : actions)
      if (on && !RoleEditRights::mayGrant(module, action)) return false;
  return true;
}

QString credentialText() {
  return QStringLiteral(
      "You can only change the role, pass code, password or status of staff whose permissions you hold yourself.");
}
}  // namespace

std::optional<QString> RoleEditRights::editRefusal(qint64 roleId, const std::optional<PermissionMap>& current,
                                                   const Held& held) {
  if (StaffIdentity::isOwnerOperating()) return std::nullopt;
  if (!mayEdit(roleId, held)) return QStringLiteral("You cannot change your own role.");
  // switching off what he lacks, then deleting, would otherwise take a wider role away
  if (!current || !holdsAll(*current))
    return QStringLiteral("You can only change a role whose permissions you hold yourself.");
  return std::nullopt;
}

std::optional<QString> RoleEditRights::refusal(std::optional<qint64> id, const PermissionMap& wanted,
                                               const std::optional<PermissionMap>& before, const Held& held) {
  // An existing role must first be editable as it stands; a new one goes straight to the grants.
  if (id)
    if (std::optional<QString> refused = editRefusal(*id, before, held)) return refused;
  // Only newly switched on rights are tested: if `before` grants A and `wanted` has A and B, just
  // B is asked of mayGrant(). There is no owner shortcut in this loop.
  for (const auto& [module, actions] : wanted.modules())
    for (const auto& [action, on] : actions)
      if (on && !(before && before->grants(module, action)) && !mayGrant(module, action))
        return QStringLiteral("You can only grant permissions you hold yourself.");
  return std::nullopt;
}

// The role is judged twice, by the copy in the member's record and by the entry in `roles`, since
// the two may differ; one right lacking in either refuses. A member without a role has nothing to
// exceed.
std::optional<QString> RoleEditRights::credentialRefusal(const StaffModel& member, const std::vector<RoleModel>& roles) {
  if (StaffIdentity::isOwnerOperating() || !member.role()) return std::nullopt;
  if (!holdsAll(member.role()->permissions)) return credentialText();
  for (const RoleModel& role : roles)
    if (role.id() == member.role()->id && !holdsAll(role.permissions())) return credentialText();
  return std::nullopt;
}

std::optional<QString> RoleEditRights::credentialRefusal(qint64 memberId, const std::vector<StaffModel>& staff,
                                                         const std::vector<RoleModel>& roles) {
  if (StaffIdentity::isOwnerOperating()) return std::nullopt;
  for (const StaffModel& member : staff)
    if (member.id() == memberId) return credentialRefusal(member, roles);
  return credentialText();  // her rights are not known here
}

// Gives false for a missing id, for the owner and when no staff member is active.
bool RoleEditRights::isOwnMember(std::optional<qint64> memberId) {
  if (!memberId || StaffIdentity::isOwnerOperating()) return false;
  const std::optional<StaffRef> acting = StaffIdentity::activeStaff();
  return acting && acting->id == *memberId;
}

std::optional<QString> RoleEditRights::roleChangeRefusal(const StaffModel& member, const std::vector<RoleModel>& roles) {
  if (StaffIdentity::isOwnerOperating()) return std::nullopt;
  if (isOwnMember(member.id())) return QStringLiteral("You cannot change your own role.");
  // a lower role first, then her pass code: the same reach as changing the pass code at once
  return credentialRefusal(member, roles);
}

std::optional<QString> RoleEditRights::assignRefusal(const std::optional<StaffModel>& member, qint64 roleId,
                                                     const std::vector<RoleModel>& roles) {
  if (StaffIdentity::isOwnerOperating()) return std::nullopt;
  // Comes before the other checks so that saving a member with an unchanged role passes, even for
  // one's own record.
  if (member && member->role() && member->role()->id == roleId) return std::nullopt;
  // A new member has no present role to protect, so only the role being given is checked.
  if (member)
    if (std::optional<QString> refused = roleChangeRefusal(*member, roles)) return refused;
  const QString wider = QStringLiteral("You can only give a role whose permissions you hold yourself.");
  const auto role = std::find_if(roles.begin(), roles.end(), [roleId](const RoleModel& r) { return r.id() == roleId; });
  if (role == roles.end()) return wider;  // its rights are not known here
  if (!holdsAll(role->permissions())) return wider;
  return std::nullopt;
}
