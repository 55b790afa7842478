#pragma once
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

// The granted actions of one module, in the order they were read.
using PermissionActions = std::vector<std::pair<QString, bool>>;

// Module key -> action key -> granted, in the order read. A module or action that is absent is not granted.
class PermissionMap {
 public:
  using Modules = std::vector<std::pair<QString, PermissionActions>>;

  PermissionMap() = default;
  explicit PermissionMap(Modules modules) : modules_(std::move(modules)) {}

  const Modules& modules() const { return modules_; }
  bool isEmpty() const { return modules_.empty(); }
  // Nothing when the module is absent.
  const PermissionActions* module(const QString& key) const;
  // True only when the module and the action are present and the action's flag is true.
  bool grants(const QString& module, const QString& action) const;
  // Replaces a module of the same key, else adds it at the end.
  void set(const QString& module, PermissionActions actions);
  // An object of objects of booleans.
  nlohmann::ordered_json toJson() const;

  bool operator==(const PermissionMap&) const = default;

 private:
  Modules modules_;
};

// The modules and actions offered when the server sends no list of its own, in order.
using PermissionModuleList = std::vector<std::pair<QString, QStringList>>;
const PermissionModuleList& permissionModules();

// The text the role form shows for a module.
QString permissionModuleLabel(const QString& module);

// One role as the roles endpoint sends it. Made only by fromMap.
class RoleModel {
 public:
  using Json = nlohmann::ordered_json;

  // Any JSON value: only an object of objects gives modules; never fails.
  static PermissionMap parsePermissions(const Json& value);
  // Never fails: missing or ill-typed values give the defaults.
  static RoleModel fromMap(const Json& map);

  qint64 id() const { return id_; }
  const QString& name() const { return name_; }
  const QString& description() const { return description_; }
  bool isActive() const { return isActive_; }
  qint64 employeesCount() const { return employeesCount_; }
  bool isTemplate() const { return isTemplate_; }
  bool editable() const { return editable_; }
  bool deletable() const { return deletable_; }
  bool replacesTemplate() const { return replacesTemplate_; }
  const PermissionMap& permissions() const { return permissions_; }
  // Granted actions over all modules.
  int permissionCount() const;

  bool operator==(const RoleModel&) const = default;

 private:
  RoleModel() = default;
  qint64 id_ = 0;
  QString name_;
  QString description_;
  bool isActive_ = true;
  qint64 employeesCount_ = 0;
  bool isTemplate_ = false;
  bool editable_ = true;
  bool deletable_ = true;
  bool replacesTemplate_ = false;
  PermissionMap permissions_;
};

// The role summary inside a staff record.
struct StaffRole {
  qint64 id = 0;
  QString name;
  PermissionMap permissions;

  static StaffRole fromMap(const nlohmann::ordered_json& map);
  bool operator==(const StaffRole&) const = default;
};
