#pragma once
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "features/staff/models/role_model.h"
#include "features/staff/models/staff_model.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/service/role_edit_rights.h"

enum class StaffSort { nameAsc, nameDesc, newest, oldest };
enum class StaffStatus { initial, loading, loaded, error };
enum class RolesStatus { initial, loading, loaded, error };

QString staffSortLabel(StaffSort sort);  // "Name (A–Z)", ...
QString toString(StaffSort sort);        // "StaffSort.newest"
QString toString(StaffStatus status);
QString toString(RolesStatus status);

struct StaffState {
  StaffStatus status = StaffStatus::initial;
  std::vector<StaffModel> all;
  std::vector<RoleModel> roles;
  QString query;
  QString statusFilter = QStringLiteral("all");
  QString roleFilter = QStringLiteral("all");
  StaffSort sort = StaffSort::nameAsc;
  std::optional<QString> error;

  // The staff to show: filtered by status, role and search text, then sorted.
  std::vector<StaffModel> visible() const;
  // The names the role filter offers: members' role names and the roles' names, sorted.
  QStringList roleNames() const;

  bool operator==(const StaffState&) const = default;
};

// The staff list of the staff screen, its filters and the staff writes. Every load also rewrites
// the passcode caches the lock and the staff identity read.
class StaffCubit : public Cubit<StaffState> {
 public:
  explicit StaffCubit(QObject* parent = nullptr) : Cubit<StaffState>(StaffState{}, parent) {}

  QCoro::Task<void> load();
  // Creates the member when id is absent, else updates it; reloads after a success. An absent
  // passcode keeps the member's current one (updates only). A role, a new passcode or password,
  // a deletion or a status the person at the till may not give (RoleEditRights) is refused
  // before anything is sent.
  QCoro::Task<StaffWriteResult> saveStaff(QString email, std::optional<qint64> id, QString name, QString notes,
                                          std::optional<QString> passcode, std::optional<QString> password,
                                          QString payPeriod, QString payPeriodAnchor, QString phone, qint64 roleId);
  QCoro::Task<StaffWriteResult> deleteStaff(qint64 id);
  QCoro::Task<StaffWriteResult> setActive(qint64 id, bool active);

  void setQuery(const QString& text);
  void setStatusFilter(const QString& value);
  void setRoleFilter(const QString& value);
  void setSort(StaffSort sort);

  // The roles the staff form may give.
  std::vector<RoleModel> activeRoles() const;

  // Shows fixture data without a server (screenshots).
  void preview(StaffState state) { emit(std::move(state)); }

 private:
  QCoro::Task<StaffWriteResult> reloadAfter(StaffWriteResult result);
  StaffRepository repository_;
};

struct RolesState {
  RolesStatus status = RolesStatus::initial;
  std::vector<RoleModel> roles;
  PermissionModuleList modules = permissionModules();
  std::optional<QString> error;
  // The role of the person at the till: a role editor never edits their own.
  RoleEditRights::Held held;

  bool operator==(const RolesState&) const = default;
};

// The roles of the roles screen with the module list the role form offers, and the role writes.
class RolesCubit : public Cubit<RolesState> {
 public:
  explicit RolesCubit(QObject* parent = nullptr) : Cubit<RolesState>(RolesState{}, parent) {}

  QCoro::Task<void> load();
  // createRole when id is absent, else updateRole; reloads after a success.
  QCoro::Task<StaffWriteResult> saveRole(QString description, std::optional<qint64> id, bool isActive, QString name,
                                         PermissionMap permissions);
  QCoro::Task<StaffWriteResult> deleteRole(qint64 id);

  // Shows fixture data without a server (screenshots).
  void preview(RolesState state) { emit(std::move(state)); }

 private:
  StaffRepository repository_;
};
