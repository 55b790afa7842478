#pragma once
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "features/staff/models/role_model.h"
#include "features/staff/models/staff_model.h"
#include "services/api_provider.h"

// What a staff or role write gave: ok, and the server's message (or why it failed).
struct StaffWriteResult {
  bool ok = false;
  QString message;
  bool operator==(const StaffWriteResult&) const = default;
};

// The roles endpoint's answer: the modules the role form offers, and the roles.
struct StaffRolesReply {
  PermissionModuleList modules;
  std::vector<RoleModel> roles;
};

// The employees endpoint's answer with what the passcode caches need to know about it.
struct StaffListing {
  std::vector<StaffModel> staff;
  int statusCode = 0;
  bool hasStaffList = false;  // the reply carried an "employees" array
  // Only such a reply may replace the passcode caches: an error reply lists nobody.
  bool isGoodList() const { return statusCode == 200 && hasStaffList; }
};

struct NewStaff {
  QString email;
  QString name;
  QString notes;
  QString passcode;
  QString password;  // sent as it is, "" when none
  QString payPeriod;
  std::optional<QString> payPeriodAnchor;  // null when absent
  QString phone;
  qint64 roleId = 0;
};

struct StaffUpdate {
  QString email;
  qint64 id = 0;
  QString name;
  QString notes;
  std::optional<QString> passcode;  // absent: the member keeps the current passcode (the till never knows it)
  std::optional<QString> password;  // sent only when given and not empty
  QString payPeriod;
  std::optional<QString> payPeriodAnchor;
  QString phone;
  qint64 roleId = 0;
};

struct RoleInput {
  QString description;
  bool isActive = true;
  QString name;
  PermissionMap permissions;
};

// The employee and role endpoints, and the two data-store caches ("staff_passcodes",
// "staff_identities") that let the lock and the staff identity know staff without the network.
// The caches hold passcodes only as PasscodeDigest texts. Holds no state but its HTTP client.
class StaffRepository {
 public:
  using Json = nlohmann::ordered_json;

  StaffRepository() = default;

  // Empty without a configured endpoint; throws when the call fails or the reply does not read.
  QCoro::Task<std::vector<StaffModel>> fetchStaff();
  QCoro::Task<StaffListing> fetchStaffListing();
  // The built-in module table and no roles without a configured endpoint; throws like fetchStaff.
  QCoro::Task<StaffRolesReply> fetchRoles();

  QCoro::Task<StaffWriteResult> createStaff(NewStaff staff);
  QCoro::Task<StaffWriteResult> updateStaff(StaffUpdate staff);
  QCoro::Task<StaffWriteResult> deleteStaff(qint64 id);
  QCoro::Task<StaffWriteResult> setStaffActive(qint64 id, bool active);
  QCoro::Task<StaffWriteResult> createRole(RoleInput role);
  QCoro::Task<StaffWriteResult> updateRole(qint64 id, RoleInput role);
  QCoro::Task<StaffWriteResult> deleteRole(qint64 id);

  // Rewrites both caches from the active staff with a passcode; returns the digests written.
  QCoro::Task<QSet<QString>> savePasscodes(std::vector<StaffModel> staff);
  // Fetches the staff and rewrites the caches. Nothing (caches untouched) unless the server
  // answered 200 with a staff list.
  QCoro::Task<std::optional<QSet<QString>>> refreshPasscodeCache();
  // The digests in "staff_passcodes"; empty when missing or unreadable.
  QCoro::Task<QSet<QString>> cachedPasscodes();

  // True when a passcode lock applies: the owner has a passcode or some staff passcode is cached.
  static bool hasAnyPasscode(const std::optional<QString>& ownerPasscode, const QSet<QString>& cached);
  // True when the typed passcode matches one of the cached digests.
  static bool isCachedPasscode(const QString& passcode, const QSet<QString>& cached);

  // A reply body as a JSON object: an object as it is, JSON text of an object decoded, anything
  // else an empty object. Throws on non-empty text that is not JSON.
  static Json bodyObject(const Json& data);
  // "type" "1" or 1, or "success" 1.
  static bool isWriteSuccess(const Json& body);
  // The staff list and the roles of a reply body (bodyObject's); throw FormatException where a
  // list or an entry does not read.
  static void readStaffListing(const Json& body, StaffListing& listing);
  static void readRoles(const Json& body, StaffRolesReply& reply);

 private:
  QCoro::Task<StaffWriteResult> send(QString url, Json body);
  QCoro::Task<Json> getObject(QString url, int* statusCode);
  ApiProvider api_;
};
