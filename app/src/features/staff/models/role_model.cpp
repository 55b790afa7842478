/*
 * Turns role JSON into RoleModel and StaffRole values and holds the built-in permission modules
 * with their labels. Both fromMap readers use the same lenient helpers, so an absent field or an
 * id that is no integer becomes a default, not an exception. Both hand "permissions" to
 * parsePermissions, which fills a PermissionMap through set, and grants later looks it up by
 * scanning in order. The module list and the label table are separate but share their keys, so a
 * new module belongs in both.
 */
#include "features/staff/models/role_model.h"

#include <QRegularExpression>

#include "services/data_util.h"

namespace {

using Json = nlohmann::ordered_json;

// true, the number 1 and the text "1" grant; every other value does not.
bool isGrant(const Json& value) {
  // The types are told apart first because get throws on a mismatch. The number 1.0 grants as
  // well, while 2 and the text "true" do not.
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<qint64>() == 1;
  if (value.is_number_float()) return value.get<double>() == 1.0;
  if (value.is_string()) return value.get<std::string>() == "1";
  return false;
}

bool presentNotNull(const Json* value) { return value && !value->is_null(); }

// The flag reading with a default for an absent or null value.
bool flagOf(const Json& map, const char* key, bool fallback) {
  // The fallback stands in only for an absent or null value. A present value that is no grant,
  // such as the text "yes", gives false even when the fallback is true.
  const Json* value = DataUtil::member(map, key);
  return presentNotNull(value) ? isGrant(*value) : fallback;
}

// The text form read as a decimal integer; 0 when it is not one (5.0 included).
qint64 integerOf(const Json* value) {
  if (!presentNotNull(value)) return 0;
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  const QString text = DataUtil::textOf(*value).trimmed();
  if (!integer.match(text).hasMatch()) return 0;
  // Text that passes the pattern can still be too large for 64 bits: "99999999999999999999" clears
  // ok and gives 0.
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  return ok ? n : 0;
}

QString textOf(const Json* value) { return presentNotNull(value) ? DataUtil::textOf(*value) : QString(); }

}  // namespace

// The pointer leads into modules_, so it holds only until set changes the map or the map goes
// away.
const PermissionActions* PermissionMap::module(const QString& key) const {
  for (const auto& [name, actions] : modules_)
    if (name == key) return &actions;
  return nullptr;
}

bool PermissionMap::grants(const QString& module, const QString& action) const {
  const PermissionActions* actions = this->module(module);
  if (!actions) return false;
  for (const auto& [name, granted] : *actions)
    if (name == action) return granted;
  return false;
}

// A replaced module keeps its place. Order matters beyond display, because the defaulted
// comparison treats two maps with the same modules in a different order as unequal.
void PermissionMap::set(const QString& module, PermissionActions actions) {
  for (auto& entry : modules_) {
    if (entry.first == module) {
      entry.second = std::move(actions);
      return;
    }
  }
  modules_.emplace_back(module, std::move(actions));
}

// Flags set to false are written too, and a module without actions becomes an empty object, so
// nothing in the map is lost on the way out.
nlohmann::ordered_json PermissionMap::toJson() const {
  Json out = Json::object();
  for (const auto& [module, actions] : modules_) {
    Json inner = Json::object();
    for (const auto& [action, granted] : actions) inner[action.toStdString()] = granted;
    out[module.toStdString()] = std::move(inner);
  }
  return out;
}

// Built once on the first call and shared from then on; a caller that wants a different list must
// change a copy, as fetchRoles does.
const PermissionModuleList& permissionModules() {
  static const QStringList crud = {QStringLiteral("view"), QStringLiteral("create"), QStringLiteral("update"),
                                   QStringLiteral("delete")};
  static const QStringList viewEdit = {QStringLiteral("view"), QStringLiteral("edit")};
  static const PermissionModuleList modules = {
      {QStringLiteral("orders"), crud},
      {QStringLiteral("menu"), crud},
      {QStringLiteral("categories"), crud},
      {QStringLiteral("reports"), viewEdit},
      {QStringLiteral("employees"), crud},
      {QStringLiteral("settings"), {QStringLiteral("view"), QStringLiteral("update")}},
      {QStringLiteral("settlement"), viewEdit},
      {QStringLiteral("customers"), viewEdit},
      {QStringLiteral("help"), viewEdit},
      {QStringLiteral("invoice"), viewEdit},
      {QStringLiteral("phone_sale"), viewEdit},
      {QStringLiteral("printers"), viewEdit},
      {QStringLiteral("refund"), viewEdit},
      {QStringLiteral("sales"), viewEdit},
      {QStringLiteral("transaction"), viewEdit},
      {QStringLiteral("kiosk_settings"), {QStringLiteral("access")}},
      {QStringLiteral("schedule"), viewEdit},
  };
  return modules;
}

QString permissionModuleLabel(const QString& module) {
  static const QList<QPair<QString, QString>> labels = {
      {QStringLiteral("orders"), QStringLiteral("Orders (POS)")},
      {QStringLiteral("menu"), QStringLiteral("Menu (POS)")},
      {QStringLiteral("categories"), QStringLiteral("Categories (POS)")},
      {QStringLiteral("reports"), QStringLiteral("Reports")},
      {QStringLiteral("employees"), QStringLiteral("Employees (POS)")},
      {QStringLiteral("settings"), QStringLiteral("Settings (POS)")},
      {QStringLiteral("settlement"), QStringLiteral("Settlement")},
      {QStringLiteral("customers"), QStringLiteral("Customers")},
      {QStringLiteral("help"), QStringLiteral("Help")},
      {QStringLiteral("invoice"), QStringLiteral("Invoice Manager")},
      {QStringLiteral("phone_sale"), QStringLiteral("Phone Sale")},
      {QStringLiteral("printers"), QStringLiteral("Printers")},
      {QStringLiteral("refund"), QStringLiteral("Refund")},
      {QStringLiteral("sales"), QStringLiteral("Sales")},
      {QStringLiteral("transaction"), QStringLiteral("Transaction")},
      {QStringLiteral("kiosk_settings"), QStringLiteral("Kiosk Settings")},
      {QStringLiteral("schedule"), QStringLiteral("Schedule")},
  };
  for (const auto& [key, label] : labels)
    if (key == module) return label;
  // A key without a label is made readable: "gift_cards" gives "Gift Cards". Skipping empty parts
  // guarantees that word[0] exists, even for a key such as "a__b".
  QStringList words = module.split(QLatin1Char('_'), Qt::SkipEmptyParts);
  for (QString& word : words) word[0] = word[0].toUpper();
  return words.join(QLatin1Char(' '));
}

PermissionMap RoleModel::parsePermissions(const Json& value) {
  PermissionMap map;
  if (!value.is_object()) return map;
  for (const auto& [module, inner] : value.items()) {
    // A module whose value is no object is left out, while an empty object keeps the module with
    // no actions. Both grant nothing, but only the second is found by module().
    if (!inner.is_object()) continue;
    PermissionActions actions;
    for (const auto& [action, flag] : inner.items()) actions.emplace_back(QString::fromStdString(action), isGrant(flag));
    map.set(QString::fromStdString(module), std::move(actions));
  }
  return map;
}

RoleModel RoleModel::fromMap(const Json& map) {
  RoleModel role;
  role.id_ = integerOf(DataUtil::member(map, "id"));
  const Json* roleName = DataUtil::member(map, "role_name");
  // "role_name" wins whenever it is present and not null, even when it is empty; "name" is only
  // the substitute.
  role.name_ = presentNotNull(roleName) ? textOf(roleName) : textOf(DataUtil::member(map, "name"));
  role.description_ = textOf(DataUtil::member(map, "description"));
  role.isActive_ = flagOf(map, "is_active", true);
  role.employeesCount_ = integerOf(DataUtil::member(map, "employees_count"));
  role.isTemplate_ = flagOf(map, "is_template", false);
  role.editable_ = flagOf(map, "editable", true);
  // The default depends on isTemplate_, so "is_template" must be read first. Without a "deletable"
  // value a template cannot be deleted and any other role can; a sent value overrides both.
  role.deletable_ = flagOf(map, "deletable", !role.isTemplate_);
  role.replacesTemplate_ = flagOf(map, "replaces_template", false);
  const Json* permissions = DataUtil::member(map, "permissions");
  role.permissions_ = permissions ? parsePermissions(*permissions) : PermissionMap();
  return role;
}

// Counts true flags, not listed actions: orders with view true and create false plus reports with
// view true gives 2.
int RoleModel::permissionCount() const {
  int count = 0;
  for (const auto& [module, actions] : permissions_.modules())
    for (const auto& [action, granted] : actions) count += granted ? 1 : 0;
  return count;
}

StaffRole StaffRole::fromMap(const nlohmann::ordered_json& map) {
  StaffRole role;
  role.id = integerOf(DataUtil::member(map, "id"));
  const Json* name = DataUtil::member(map, "name");
  // The order is the reverse of RoleModel's: here "name" comes first and "role_name" is the
  // substitute.
  role.name = presentNotNull(name) ? textOf(name) : textOf(DataUtil::member(map, "role_name"));
  const Json* permissions = DataUtil::member(map, "permissions");
  role.permissions = permissions ? RoleModel::parsePermissions(*permissions) : PermissionMap();
  return role;
}
