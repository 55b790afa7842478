/*
 * Holds the state behind the staff and roles screens and carries their edits to the repository.
 * Both cubits work the same way: load() emits a loading state, fetches, then emits a loaded or
 * error state, while a write first asks RoleEditRights, then calls the repository and reloads if
 * it succeeded. Those checks judge by the lists in the current state, so they depend on what the
 * last load brought. Filters and sorting never touch the fetched list; StaffState::visible()
 * applies them on each call.
 */
#include "features/staff/bloc/staff_cubit.h"

#include "features/staff/service/staff_identity.h"

#include <QSet>
#include <algorithm>

namespace {
// An exception without a message still yields a text, so the error state after a failed fetch is
// never blank.
QString loadFailureText(const std::exception& e) {
  const QString text = QString::fromUtf8(e.what());
  return text.isEmpty() ? QStringLiteral("Failed to load") : text;
}

// The dash stands for a member without a role. The role filter compares against this same text, so
// filtering by the dash would select exactly those members and any whose role bears that name.
QString roleNameOf(const StaffModel& member) {
  return member.role() ? member.role()->name : QStringLiteral("—");
}
}  // namespace

QString staffSortLabel(StaffSort sort) {
  switch (sort) {
    case StaffSort::nameAsc:
      return QStringLiteral("Name (A–Z)");
    case StaffSort::nameDesc:
      return QStringLiteral("Name (Z–A)");
    case StaffSort::newest:
      return QStringLiteral("Newest");
    case StaffSort::oldest:
      return QStringLiteral("Oldest");
  }
  return {};
}

QString toString(StaffSort sort) {
  // Indexed by the enum's numeric value, so the names must stay in the order of the enumerators,
  // and a new enumerator needs its entry here.
  static const char* names[] = {"nameAsc", "nameDesc", "newest", "oldest"};
  return QStringLiteral("StaffSort.") + QLatin1String(names[static_cast<int>(sort)]);
}

namespace {
// Shared by StaffStatus and RolesStatus, so both enums have to keep this same order.
const char* kStatusNames[] = {"initial", "loading", "loaded", "error"};
}

QString toString(StaffStatus status) {
  return QStringLiteral("StaffStatus.") + QLatin1String(kStatusNames[static_cast<int>(status)]);
}

QString toString(RolesStatus status) {
  return QStringLiteral("RolesStatus.") + QLatin1String(kStatusNames[static_cast<int>(status)]);
}

// A member must pass the status filter, the role filter and the search, while the search itself is
// satisfied by any one of name, email or phone. The query " ANA " is trimmed and lowered to "ana"
// and so finds "Diana". Status ignores case, but the role name must match exactly.
std::vector<StaffModel> StaffState::visible() const {
  const QString search = query.trimmed().toLower();
  std::vector<StaffModel> kept;
  for (const StaffModel& member : all) {
    if (statusFilter != QLatin1String("all") && member.status().toLower() != statusFilter.toLower()) continue;
    if (roleFilter != QLatin1String("all") && roleNameOf(member) != roleFilter) continue;
    if (!search.isEmpty() && !member.name().toLower().contains(search) && !member.email().toLower().contains(search) &&
        !member.phone().toLower().contains(search))
      continue;
    kept.push_back(member);
  }
  // A member without a creation date counts as an empty text, which sorts first under oldest and
  // last under newest. The dates are compared as text, so the order is by time only where they
  // share a sortable format.
  const auto created = [](const StaffModel& m) { return m.createdAt().value_or(QString()); };
  std::stable_sort(kept.begin(), kept.end(), [&](const StaffModel& a, const StaffModel& b) {
    switch (sort) {
      case StaffSort::nameAsc:
        return a.name().toLower() < b.name().toLower();
      case StaffSort::nameDesc:
        // Descending order swaps the operands instead of negating the comparison. Equal names then
        // compare false both ways, as the sort requires, and keep their listed order.
        return b.name().toLower() < a.name().toLower();
      case StaffSort::newest:
        return created(b) < created(a);
      case StaffSort::oldest:
        return created(a) < created(b);
    }
    return false;
  });
  return kept;
}

// Gathers names from the members as well as from the role list, because load() leaves the role
// list empty when fetching it fails. The set removes duplicates between the two sources.
QStringList StaffState::roleNames() const {
  QSet<QString> seen;
  QStringList names;
  const auto add = [&](const QString& name) {
    if (seen.contains(name)) return;
    seen.insert(name);
    names << name;
  };
  for (const StaffModel& member : all)
    if (member.role() && member.role()->name != QLatin1String("—")) add(member.role()->name);
  for (const RoleModel& role : roles)
    if (!role.name().isEmpty()) add(role.name());
  std::sort(names.begin(), names.end());  // QString compares by UTF-16 code units
  return names;
}

QCoro::Task<void> StaffCubit::load() {
  {
    // Starts from a copy of the current state, so the search, the filters and the previously
    // loaded list survive while loading.
    StaffState next = state();
    next.status = StaffStatus::loading;
    next.error.reset();
    emit(std::move(next));
  }
  StaffListing listing;
  try {
    QCoro::Task<StaffListing> fetch = guarded(repository_.fetchStaffListing());
    listing = co_await std::move(fetch);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // Reads the state afresh after the wait: the user may have changed the search or a filter
    // meanwhile, and a copy made earlier would undo that.
    StaffState failed = state();
    failed.status = StaffStatus::error;
    failed.error = loadFailureText(e);
    emit(std::move(failed));
    co_return;
  }
  // An error reply lists nobody: showing it as an empty staff would be a lie.
  if (!listing.isGoodList()) {
    StaffState failed = state();
    failed.status = StaffStatus::error;
    // Only a 401 gets a text. Any other bad reply sets the error status with no message, so a view
    // must not rely on the message to detect failure.
    failed.error = listing.statusCode == 401 ? std::optional<QString>(QStringLiteral("Unauthenticated."))
                                             : std::nullopt;
    emit(std::move(failed));
    co_return;
  }
  std::vector<RoleModel> roles;
  try {
    QCoro::Task<StaffRolesReply> fetch = guarded(repository_.fetchRoles());
    roles = (co_await std::move(fetch)).roles;
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception&) {
    // Roles are secondary here: without them the staff list is still shown, only with no roles to
    // choose from.
    roles.clear();
  }
  StaffState loaded = state();
  loaded.status = StaffStatus::loaded;
  // Has to be a copy, since the listing's own staff is moved into savePasscodes below.
  loaded.all = listing.staff;
  loaded.roles = std::move(roles);
  loaded.error.reset();
  emit(std::move(loaded));
  // Runs after the loaded state is out, so the list does not wait for the passcodes to be stored.
  QCoro::Task<QSet<QString>> save = guarded(repository_.savePasscodes(std::move(listing.staff)));
  co_await std::move(save);
}

// Passes the write's own result through. If fetching the list again fails, load() puts that in the
// state, and the caller still gets ok for the write that went through. A failed write reloads
// nothing.
QCoro::Task<StaffWriteResult> StaffCubit::reloadAfter(StaffWriteResult result) {
  if (result.ok) {
    QCoro::Task<void> reload = guarded(load());
    co_await std::move(reload);
  }
  co_return result;
}

// Creates a member when there is no id and updates one otherwise. The refusals come before any
// request, and a refused save returns its reason without changing the state.
QCoro::Task<StaffWriteResult> StaffCubit::saveStaff(QString email, std::optional<qint64> id, QString name,
                                                    QString notes, std::optional<QString> passcode,
                                                    std::optional<QString> password, QString payPeriod,
                                                    QString payPeriodAnchor, QString phone, qint64 roleId) {
  // Stays empty both for a new member and for an id missing from the list; the next check
  // separates the two cases.
  std::optional<StaffModel> member;
  for (const StaffModel& listed : state().all)
    if (id && listed.id() == *id) member = listed;
  // a member not listed here: her rights are not known, so neither is her role given
  if (id && !member)
    if (const std::optional<QString> refused = RoleEditRights::credentialRefusal(*id, state().all, state().roles))
      co_return StaffWriteResult{false, *refused};
  // Applies to new and existing members alike, since either way a role is being given.
  if (const std::optional<QString> refused = RoleEditRights::assignRefusal(member, roleId, state().roles))
    co_return StaffWriteResult{false, *refused};
  // Changing a listed member's sign-in details needs a further right. An update that leaves both
  // passcode and password unset skips this check.
  if (id && (passcode || password))
    if (const std::optional<QString> refused = RoleEditRights::credentialRefusal(*id, state().all, state().roles))
      co_return StaffWriteResult{false, *refused};
  StaffWriteResult result;
  // A new member gets empty strings for a missing passcode or password, while an update passes the
  // optionals on, so the repository can tell "not given" from "given but empty".
  if (!id) {
    NewStaff staff{.email = email,
                   .name = name,
                   .notes = notes,
                   .passcode = passcode.value_or(QString()),
                   .password = password.value_or(QString()),
                   .payPeriod = payPeriod,
                   .payPeriodAnchor = payPeriodAnchor,
                   .phone = phone,
                   .roleId = roleId};
    QCoro::Task<StaffWriteResult> write = guarded(repository_.createStaff(std::move(staff)));
    result = co_await std::move(write);
  } else {
    StaffUpdate staff{.email = email,
                      .id = *id,
                      .name = name,
                      .notes = notes,
                      .passcode = passcode,
                      .password = password,
                      .payPeriod = payPeriod,
                      .payPeriodAnchor = payPeriodAnchor,
                      .phone = phone,
                      .roleId = roleId};
    QCoro::Task<StaffWriteResult> write = guarded(repository_.updateStaff(std::move(staff)));
    result = co_await std::move(write);
  }
  QCoro::Task<StaffWriteResult> after = reloadAfter(std::move(result));
  co_return co_await std::move(after);
}

// Uses the same right as changing someone's passcode, checked against the loaded list before
// anything is sent.
QCoro::Task<StaffWriteResult> StaffCubit::deleteStaff(qint64 id) {
  if (const std::optional<QString> refused = RoleEditRights::credentialRefusal(id, state().all, state().roles))
    co_return StaffWriteResult{false, *refused};
  QCoro::Task<StaffWriteResult> write = guarded(repository_.deleteStaff(id));
  StaffWriteResult result = co_await std::move(write);
  QCoro::Task<StaffWriteResult> after = reloadAfter(std::move(result));
  co_return co_await std::move(after);
}

// The check is the same whether the member is being switched on or off.
QCoro::Task<StaffWriteResult> StaffCubit::setActive(qint64 id, bool active) {
  if (const std::optional<QString> refused = RoleEditRights::credentialRefusal(id, state().all, state().roles))
    co_return StaffWriteResult{false, *refused};
  QCoro::Task<StaffWriteResult> write = guarded(repository_.setStaffActive(id, active));
  StaffWriteResult result = co_await std::move(write);
  QCoro::Task<StaffWriteResult> after = reloadAfter(std::move(result));
  co_return co_await std::move(after);
}

// Keeps the text as typed; visible() trims and lowers it at each use. Like the other setters it
// works on the loaded data without a fetch, and it clears the error text but leaves the status as
// it was.
void StaffCubit::setQuery(const QString& text) {
  StaffState next = state();
  next.query = text;
  next.error.reset();
  emit(std::move(next));
}

void StaffCubit::setStatusFilter(const QString& value) {
  StaffState next = state();
  next.statusFilter = value;
  next.error.reset();
  emit(std::move(next));
}

void StaffCubit::setRoleFilter(const QString& value) {
  StaffState next = state();
  next.roleFilter = value;
  next.error.reset();
  emit(std::move(next));
}

void StaffCubit::setSort(StaffSort sort) {
  StaffState next = state();
  next.sort = sort;
  next.error.reset();
  emit(std::move(next));
}

// Inactive roles stay in the state, so existing members can still be matched to them. The result
// is empty before the first load and after one whose role fetch failed.
std::vector<RoleModel> StaffCubit::activeRoles() const {
  std::vector<RoleModel> active;
  for (const RoleModel& role : state().roles)
    if (role.isActive()) active.push_back(role);
  return active;
}

// Fetches the roles and works out which role the operator holds, then publishes both in one state,
// so the rights checks never see new roles beside an old holding.
QCoro::Task<void> RolesCubit::load() {
  {
    RolesState next = state();
    next.status = RolesStatus::loading;
    next.error.reset();
    emit(std::move(next));
  }
  try {
    QCoro::Task<StaffRolesReply> fetch = guarded(repository_.fetchRoles());
    StaffRolesReply reply = co_await std::move(fetch);
    // Which role the person at the till holds: the server's staff list says.
    RoleEditRights::Held held = RoleEditRights::owners();
    // An owner needs no lookup. For anyone else the holding starts empty and is filled only from a
    // good staff list, so an error reply has the same effect as an exception: nothing is held.
    if (!StaffIdentity::isOwnerOperating()) {
      held = RoleEditRights::Held{};
      // The inner try keeps a failed staff list from failing the whole load; the roles are still
      // shown.
      try {
        QCoro::Task<StaffListing> listing = guarded(repository_.fetchStaffListing());
        const StaffListing staff = co_await std::move(listing);
        if (staff.isGoodList()) held = RoleEditRights::heldIn(staff.staff);
      } catch (const OwnerGone&) {
        throw;
      } catch (const std::exception&) {
        // Unknown: no role is edited until a reload tells.
      }
    }
    RolesState loaded = state();
    loaded.held = held;
    loaded.status = RolesStatus::loaded;
    loaded.roles = std::move(reply.roles);
    loaded.modules = std::move(reply.modules);
    loaded.error.reset();
    emit(std::move(loaded));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    RolesState failed = state();
    failed.status = RolesStatus::error;
    failed.error = loadFailureText(e);
    emit(std::move(failed));
  }
}

// Creates a role without an id and updates one with it, then reloads only after a successful
// write.
QCoro::Task<StaffWriteResult> RolesCubit::saveRole(QString description, std::optional<qint64> id, bool isActive,
                                                   QString name, PermissionMap permissions) {
  // The permissions as last loaded, for comparison with the requested ones. Empty for a new role
  // or an id that is not listed.
  std::optional<PermissionMap> before;
  for (const RoleModel& role : state().roles)
    if (id && role.id() == *id) before = role.permissions();
  // Must run before the input is built, because that moves the permissions away.
  if (const std::optional<QString> refused = RoleEditRights::refusal(id, permissions, before, state().held))
    co_return StaffWriteResult{false, *refused};
  RoleInput input{.description = description, .isActive = isActive, .name = name, .permissions = std::move(permissions)};
  // Only the chosen branch is evaluated, so the input is moved once although both branches name
  // it.
  QCoro::Task<StaffWriteResult> write =
      id ? guarded(repository_.updateRole(*id, std::move(input))) : guarded(repository_.createRole(std::move(input)));
  StaffWriteResult result = co_await std::move(write);
  if (result.ok) {
    QCoro::Task<void> reload = guarded(load());
    co_await std::move(reload);
  }
  co_return result;
}

// Looks up the role's loaded permissions so the rights check can weigh them; an unlisted id is
// passed on with none. A refusal or a failed delete leaves the list as it is.
QCoro::Task<StaffWriteResult> RolesCubit::deleteRole(qint64 id) {
  std::optional<PermissionMap> current;
  for (const RoleModel& role : state().roles)
    if (role.id() == id) current = role.permissions();
  if (const std::optional<QString> refused = RoleEditRights::editRefusal(id, current, state().held))
    co_return StaffWriteResult{false, *refused};
  QCoro::Task<StaffWriteResult> write = guarded(repository_.deleteRole(id));
  StaffWriteResult result = co_await std::move(write);
  if (result.ok) {
    QCoro::Task<void> reload = guarded(load());
    co_await std::move(reload);
  }
  co_return result;
}
