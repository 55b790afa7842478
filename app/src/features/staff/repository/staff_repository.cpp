/*
 * Reads staff and roles from the server, sends their changes and keeps the stored passcode caches
 * up to date. Reads pass through getObject and let exceptions reach the caller; writes pass
 * through send, which turns them into a failed StaffWriteResult. Both use bodyObject, so the code
 * after it can rely on having a JSON object. refreshPasscodeCache joins fetchStaffListing to
 * savePasscodes, which stores digests and identities, and cachedPasscodes later reads the digests
 * back for isCachedPasscode to test.
 */
#include "features/staff/repository/staff_repository.h"

#include "services/session_identifier.h"

#include <QHash>
#include <QStringList>

#include "enviroment/enviroment.h"
#include "features/auth/models/user_model.h"
#include "services/app_log.h"
#include "services/big_storage.h"
#include "services/custom_exception.h"
#include "services/data_util.h"
#include "services/format_exception.h"
#include "services/passcode_digest.h"
#include "services/storage.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

// A JSON boolean is not a number, so true gives false here.
bool isNumberOne(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>() == 1;
  if (value.is_number_float()) return value.get<double>() == 1.0;
  return false;
}

// The GETs carry the token of the stored session, when one reads.
ApiOptions readOptions() {
  // Built anew for each GET, so a token stored since the previous request is the one sent.
  ApiOptions options;
  options.headers.set(QStringLiteral("accept"), QStringLiteral("application/json"));
  try {
    if (const auto user = Storage().getLoginUserSync<UserModel>())
      options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + user->token);
  } catch (...) {
    // An unreadable session sends no token; the server answers for itself.
  }
  return options;
}

// Each element must be an object.
const Json& elementObject(const Json& element, const char* list) {
  // Hands back the same reference for use inside a call. One wrong element throws and so fails the
  // whole list instead of being skipped.
  if (!element.is_object())
    throw FormatException(QStringLiteral("An element of \"%1\" is not a JSON object").arg(QLatin1String(list)));
  return element;
}

// The JSON library turns a braced pair of text key and value into an object, here {"employee_id":
// 7} for id 7.
Json employeeIdBody(qint64 id) { return Json{{"employee_id", id}}; }

Json roleBody(const std::optional<qint64>& id, const RoleInput& role) {
  Json body = Json::object();
  // Only an update has an id; a create leaves the key out altogether.
  if (id) body["role_id"] = *id;
  body["role_name"] = role.name.toStdString();
  body["description"] = role.description.toStdString();
  body["is_active"] = role.isActive;
  body["permissions"] = role.permissions.toJson();
  return body;
}

// Keeps the key in the body with an explicit null, unlike the optional passcode and password of an
// update, whose keys are left out.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(text->toStdString()) : Json(nullptr); }

}  // namespace

// The reply may arrive as parsed JSON or as text that still has to be parsed. Text that does not
// parse throws, but an empty text, an array or a number gives an empty object, in which the
// readers simply find no keys. So "[1]" gives {} and "{" throws.
Json StaffRepository::bodyObject(const Json& data) {
  if (data.is_object()) return data;
  if (data.is_string() && !data.get<std::string>().empty()) {
    Json decoded;
    try {
      decoded = outside_json::parse(data.get<std::string>());
    } catch (const Json::parse_error&) {
      throw FormatException(QStringLiteral("The server's reply could not be read."));
    } catch (const outside_json::Refused&) {
      throw FormatException(QStringLiteral("The server's reply could not be read."));
    }
    if (decoded.is_object()) return decoded;
  }
  return Json::object();
}

// "type" counts as the number 1 or the text "1", "success" only as the number. Another "type" does
// not settle the matter: {"type": 0, "success": 1} is still a success.
bool StaffRepository::isWriteSuccess(const Json& body) {
  if (const Json* type = DataUtil::present(body, "type")) {
    if ((type->is_string() && type->get<std::string>() == "1") || isNumberOne(*type)) return true;
  }
  if (const Json* success = DataUtil::present(body, "success"); success && isNumberOne(*success)) return true;
  return false;
}

QCoro::Task<Json> StaffRepository::getObject(QString url, int* statusCode) {
  QCoro::Task<ApiReply> request = api_.get(url, readOptions());
  const ApiReply reply = co_await std::move(request);
  // Stored before the body is read, so the caller has the status even when bodyObject throws. The
  // pointer must stay valid across the await.
  if (statusCode) *statusCode = reply.statusCode;
  co_return bodyObject(reply.data);
}

QCoro::Task<StaffListing> StaffRepository::fetchStaffListing() {
  StaffListing listing;
  const QString url = Enviroment::employeesUrl();
  // Without an address no request is made, and the listing goes back with no staff read into it.
  if (url.isEmpty()) co_return listing;
  QCoro::Task<Json> request = getObject(url, &listing.statusCode);
  const Json body = co_await std::move(request);
  readStaffListing(body, listing);
  co_return listing;
}

void StaffRepository::readStaffListing(const Json& body, StaffListing& listing) {
  const Json* employees = DataUtil::present(body, "employees");
  if (!employees) return;
  if (!employees->is_array()) throw FormatException(QStringLiteral("\"employees\" is not a JSON array"));
  for (const Json& element : *employees) listing.staff.push_back(StaffModel::fromMap(elementObject(element, "employees")));
  // Set last, after each element was read. An empty array sets it too, which tells a server with
  // no staff from a reply with no list.
  listing.hasStaffList = true;
}

// Drops the status code and the list flag, so an empty result may mean no staff, no list or no
// address. Code that must tell these apart needs fetchStaffListing.
QCoro::Task<std::vector<StaffModel>> StaffRepository::fetchStaff() {
  QCoro::Task<StaffListing> request = fetchStaffListing();
  StaffListing listing = co_await std::move(request);
  co_return std::move(listing.staff);
}

QCoro::Task<StaffRolesReply> StaffRepository::fetchRoles() {
  StaffRolesReply reply;
  // Set before anything can return, so the built-in modules remain when there is no address or the
  // reply names none.
  reply.modules = permissionModules();
  const QString url = Enviroment::employeeRolesUrl();
  if (url.isEmpty()) co_return reply;
  QCoro::Task<Json> request = getObject(url, nullptr);
  const Json body = co_await std::move(request);
  readRoles(body, reply);
  co_return reply;
}

void StaffRepository::readRoles(const Json& body, StaffRolesReply& reply) {
  if (const Json* roles = DataUtil::present(body, "roles")) {
    if (!roles->is_array()) throw FormatException(QStringLiteral("\"roles\" is not a JSON array"));
    for (const Json& element : *roles) reply.roles.push_back(RoleModel::fromMap(elementObject(element, "roles")));
  }
  // A sent object replaces the built-in modules as a whole, without merging; an empty one
  // therefore leaves no modules to offer.
  if (const auto it = body.find("permission_modules"); it != body.end() && it->is_object()) {
    reply.modules.clear();
    for (const auto& [key, actions] : it->items()) {
      QStringList list;
      if (actions.is_array())
        for (const Json& action : actions) list << DataUtil::textOf(action);
      // A module whose value is no array is still offered, with an empty action list.
      reply.modules.emplace_back(QString::fromStdString(key), list);
    }
  }
}

// Both parameters are taken by value so that they live in the coroutine while it waits for the
// reply.
QCoro::Task<StaffWriteResult> StaffRepository::send(QString url, Json body) {
  if (url.isEmpty()) co_return StaffWriteResult{false, QStringLiteral("No endpoint configured")};
  QString failure;
  try {
    QCoro::Task<ApiReply> post = api_.post(url, std::move(body));
    const ApiReply reply = co_await std::move(post);
    const Json object = bodyObject(reply.data);
    const Json* message = DataUtil::present(object, "message");
    const QString text = message ? DataUtil::textOf(*message) : QString();
    // The verdict rests on the body's "type" and "success". The server's message is passed on in
    // either case, and a failure without one gets a general text.
    if (isWriteSuccess(object)) co_return StaffWriteResult{true, text};
    co_return StaffWriteResult{false, text.isEmpty() ? QStringLiteral("Request failed") : text};
  } catch (const std::exception& e) {
    // A failed request and an unreadable reply both end here, so callers learn of them from the
    // result and need no catch of their own.
    failure = messageOf(e);
  }
  co_return StaffWriteResult{false, failure};
}

QCoro::Task<StaffWriteResult> StaffRepository::createStaff(NewStaff staff) {
  Json body = Json::object();
  body["employee_name"] = staff.name.toStdString();
  body["employee_email"] = staff.email.toStdString();
  body["employee_phone"] = staff.phone.toStdString();
  // A create sends the passcode and the password in any case, even when they are empty.
  body["passcode"] = staff.passcode.toStdString();
  body["password"] = staff.password.toStdString();
  body["role_id"] = staff.roleId;
  body["notes"] = staff.notes.toStdString();
  body["pay_period"] = staff.payPeriod.toStdString();
  body["pay_period_anchor"] = textOrNull(staff.payPeriodAnchor);
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeStoreUrl(), std::move(body));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::updateStaff(StaffUpdate staff) {
  Json body = Json::object();
  body["employee_id"] = staff.id;
  body["employee_name"] = staff.name.toStdString();
  body["employee_email"] = staff.email.toStdString();
  body["employee_phone"] = staff.phone.toStdString();
  // Leaving the key out means no new passcode. The test is only for presence, whereas the password
  // below must also hold text to be sent.
  if (staff.passcode) body["passcode"] = staff.passcode->toStdString();
  body["role_id"] = staff.roleId;
  body["notes"] = staff.notes.toStdString();
  body["pay_period"] = staff.payPeriod.toStdString();
  body["pay_period_anchor"] = textOrNull(staff.payPeriodAnchor);
  if (staff.password && !staff.password->isEmpty()) body["password"] = staff.password->toStdString();
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeUpdateUrl(), std::move(body));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::deleteStaff(qint64 id) {
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeDeleteUrl(), employeeIdBody(id));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::setStaffActive(qint64 id, bool active) {
  // The body is the same for both directions; only the address says whether the member is switched
  // on or off.
  const QString url = active ? Enviroment::employeeActivateUrl() : Enviroment::employeeDeactivateUrl();
  QCoro::Task<StaffWriteResult> write = send(url, employeeIdBody(id));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::createRole(RoleInput role) {
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeRoleStoreUrl(), roleBody(std::nullopt, role));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::updateRole(qint64 id, RoleInput role) {
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeRoleUpdateUrl(), roleBody(id, role));
  co_return co_await std::move(write);
}

QCoro::Task<StaffWriteResult> StaffRepository::deleteRole(qint64 id) {
  QCoro::Task<StaffWriteResult> write = send(Enviroment::employeeRoleDeleteUrl(), Json{{"role_id", id}});
  co_return co_await std::move(write);
}

// Takes the staff by value because picked holds pointers into the vector across the awaits; the
// vector must not be changed before the identities are built. With members "1234", " 1234 " and an
// inactive "5678", two are picked and one digest is made.
QCoro::Task<QSet<QString>> StaffRepository::savePasscodes(std::vector<StaffModel> staff) {
  std::vector<const StaffModel*> picked;
  QStringList distinct;
  for (const StaffModel& member : staff) {
    const QString passcode = member.passcode().trimmed();
    // The status is compared without regard to case, and a passcode of blanks counts as none.
    if (member.status().toLower() != QLatin1String("active") || passcode.isEmpty()) continue;
    picked.push_back(&member);
    if (!distinct.contains(passcode)) distinct << passcode;
  }

  // Members who share a passcode share its digest.
  QHash<QString, QString> digests;
  Json passcodes = Json::array();
  for (const QString& passcode : distinct) {
    QString digest;
    try {
      // The digests are made one after another, once for each distinct passcode, before anything
      // is stored.
      QCoro::Task<QString> making = PasscodeDigest::digestInBackground(passcode);
      digest = co_await std::move(making);
    } catch (const std::exception& e) {
      // Without a digest nothing may be written: the caches keep what they hold.
      dd(QStringLiteral("Staff passcodes not cached: ") + QString::fromUtf8(e.what()));
      co_return QSet<QString>();
    }
    digests.insert(passcode, digest);
    passcodes.push_back(digest.toStdString());
  }

  Json identities = Json::array();
  for (const StaffModel* member : picked) {
    Json entry = Json::object();
    // The digests are keyed by trimmed passcode, so the lookup must trim as well; otherwise
    // value() would find nothing and give an empty text.
    entry["passcode"] = digests.value(member->passcode().trimmed()).toStdString();
    entry["id"] = member->id();
    entry["name"] = member->name().toStdString();
    entry["pay_period"] = member->payPeriod().toStdString();
    entry["pay_period_anchor"] = textOrNull(member->payPeriodAnchor());
    // A member without a role gets an empty object, which grants nothing.
    entry["permissions"] = member->role() ? member->role()->permissions.toJson() : Json::object();
    identities.push_back(std::move(entry));
  }

  BigStorage storage;
  try {
    // With no picked members, both entries are written as empty arrays rather than left alone.
    // This is how the passcodes of people who were removed or deactivated drop out.
    QCoro::Task<void> first = storage.save(StorageKeys::staffPasscodes, QString::fromStdString(passcodes.dump()));
    co_await std::move(first);
    QCoro::Task<void> second =
        storage.save(StorageKeys::staffIdentities, QString::fromStdString(identities.dump()));
    co_await std::move(second);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Staff passcode cache not written: ") + QString::fromUtf8(e.what()));
  }
  // Taken from the digests just made, not from storage, so the set is the same when the write
  // above threw.
  QSet<QString> written;
  for (const QString& digest : std::as_const(digests)) written.insert(digest);
  co_return written;
}

// Gives nothing when no staff list could be had, and otherwise the digests from savePasscodes,
// possibly an empty set. Callers should keep the two cases apart.
QCoro::Task<std::optional<QSet<QString>>> StaffRepository::refreshPasscodeCache() {
  // Nobody signed in: no account to ask for, and no server chosen yet.
  if (sessionIdentifier.isEmpty()) co_return std::nullopt;
  StaffListing listing;
  try {
    QCoro::Task<StaffListing> fetch = fetchStaffListing();
    listing = co_await std::move(fetch);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Staff passcodes not refreshed: ") + messageOf(e));
    co_return std::nullopt;
  }
  // Must come before savePasscodes, which stores empty arrays for an empty vector: a reply without
  // a staff list would otherwise wipe both caches.
  if (!listing.isGoodList()) {
    dd(QStringLiteral("Staff passcodes not refreshed: the server answered %1 without a staff list")
           .arg(listing.statusCode));
    co_return std::nullopt;
  }
  QCoro::Task<QSet<QString>> save = savePasscodes(std::move(listing.staff));
  co_return co_await std::move(save);
}

// Missing, empty, unreadable or non-array content all give an empty set, so the result alone does
// not say why there are no digests.
QCoro::Task<QSet<QString>> StaffRepository::cachedPasscodes() {
  QSet<QString> cached;
  try {
    BigStorage storage;
    QCoro::Task<std::optional<QString>> read = storage.query(StorageKeys::staffPasscodes);
    const std::optional<QString> text = co_await std::move(read);
    if (!text || text->isEmpty()) co_return cached;
    const Json list = outside_json::parse(text->toStdString());
    if (!list.is_array()) co_return cached;
    for (const Json& element : list) {
      const QString digest = DataUtil::textOf(element).trimmed();
      if (!digest.isEmpty()) cached.insert(digest);
    }
  } catch (const std::exception&) {
    // Returns a new set instead of cached, so digests collected before the failure are dropped and
    // no partial list goes out.
    co_return QSet<QString>();
  }
  co_return cached;
}

// The owner's passcode is enough by itself, even with an empty set. Blank texts do not count on
// either side.
bool StaffRepository::hasAnyPasscode(const std::optional<QString>& ownerPasscode, const QSet<QString>& cached) {
  if (ownerPasscode && !ownerPasscode->trimmed().isEmpty()) return true;
  for (const QString& entry : cached)
    if (!entry.trimmed().isEmpty()) return true;
  return false;
}

// The set holds digests, so looking up the typed passcode with contains would not find it; matches
// has to try the entries in turn. A wrong passcode is therefore tried against all of them, and an
// empty set gives false.
bool StaffRepository::isCachedPasscode(const QString& passcode, const QSet<QString>& cached) {
  for (const QString& entry : cached)
    if (PasscodeDigest::matches(passcode, entry)) return true;
  return false;
}
