#pragma once
#include <QString>
#include <optional>
#include <vector>

#include "features/staff/models/role_model.h"
#include "features/staff/models/staff_model.h"

// What the person at the till may do to roles: a role grants only rights its editor holds (the
// owner holds all), nobody edits the role they hold themselves, and a role is changed or deleted
// only by one who holds every right it grants now (else switching off what he lacks, then taking
// it away, would reach past his own). Giving a staff member a role grants its rights, so the same
// holds there; and whatever lets one sign in as a member or takes her away (her role, pass code,
// password, deletion and status) is left to one who holds every right of her current role. The
// roles screen, the role form, the staff screen, the staff form and the role and staff writes all
// ask here.
class RoleEditRights {
 public:
  // The role of the person at the till, as the server's staff list gives it.
  struct Held {
    bool known = false;            // the list was read and names the person
    std::optional<qint64> roleId;  // none: no role
    bool operator==(const Held&) const = default;
  };

  // The owner's own: nobody at the till holds a role.
  static Held owners() { return Held{true, std::nullopt}; }
  // The role of the acting staff member in `staff`; unknown when the list does not name them.
  static Held heldIn(const std::vector<StaffModel>& staff);

  // The editor holds this right, so a role may grant it.
  static bool mayGrant(const QString& module, const QString& action);
  // The editor may change (or delete) role `roleId`: the owner any; anybody else any but their own,
  // and none while their own is not known.
  static bool mayEdit(qint64 roleId, const Held& held);
  // Why role `roleId`, whose map is now `current` (none: not known here), may not be changed or
  // deleted: the editor's own role, or one granting a right the editor does not hold. None when it may.
  static std::optional<QString> editRefusal(qint64 roleId, const std::optional<PermissionMap>& current, const Held& held);
  // Why `wanted` may not be saved for role `id` (none when adding), whose map is `before`: as
  // editRefusal, or a right switched on that the editor does not hold. None when it may.
  static std::optional<QString> refusal(std::optional<qint64> id, const PermissionMap& wanted,
                                        const std::optional<PermissionMap>& before, const Held& held);
  // Member `memberId` is the person at the till, who is not the owner: their role is not theirs to change.
  static bool isOwnMember(std::optional<qint64> memberId);
  // Why `member`'s role may not be changed to any other: she is the editor, or the editor does not
  // hold every right of her current role (as credentialRefusal). None when it may.
  static std::optional<QString> roleChangeRefusal(const StaffModel& member, const std::vector<RoleModel>& roles);
  // Why `member` (none when adding) may not be given role `roleId` of `roles`: as roleChangeRefusal,
  // or a role granting a right the editor does not hold. Keeping a member's role is always
  // allowed. None when it may.
  static std::optional<QString> assignRefusal(const std::optional<StaffModel>& member, qint64 roleId,
                                              const std::vector<RoleModel>& roles);
  // Why `member`'s role, pass code, password, deletion or status may not be changed: the editor
  // does not hold every right of her role (as her record and `roles` give it). None for the owner,
  // and for an editor who holds them all.
  static std::optional<QString> credentialRefusal(const StaffModel& member, const std::vector<RoleModel>& roles);
  // The same for member `memberId` of `staff`; refused for a member not listed there.
  static std::optional<QString> credentialRefusal(qint64 memberId, const std::vector<StaffModel>& staff,
                                                  const std::vector<RoleModel>& roles);
};
