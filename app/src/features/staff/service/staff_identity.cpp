/*
 * Answers who works the till, who gets a tip and whose passcode was typed, from the stored session
 * and a cached staff list. The synchronous answers start from readSession, and tipPayee chooses
 * between activeStaff and defaultStaff. The passcode lookups are coroutines that meet in
 * lookUpCache, which parses the cached list and hands its digests to firstMatch for testing in the
 * background. resolveStaffByPasscode weighs that result against the session's own employees,
 * whereas cachedIdentity and cachedPermissions go by the cache entry alone.
 */
#include "features/staff/service/staff_identity.h"

#include <QRegularExpression>
#include <QStringList>
#include <functional>

#include "services/background_work.h"
#include "services/big_storage.h"
#include "services/data_util.h"
#include "services/passcode_digest.h"
#include "services/storage.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kDefaultStaffName = QStringLiteral("Default Staff");

// The stored session; an unreadable one counts as unreadable, not as signed out.
struct SessionRead {
  std::optional<UserModel> user;
  bool unreadable = false;
};

// Whatever storage throws becomes the flag, so no user with the flag unset means signed out, and
// no user with it set means the read failed. isOwnerOperating needs that difference; the other
// callers here just see no user.
SessionRead readSession() {
  SessionRead read;
  try {
    read.user = Storage().getLoginUserSync<UserModel>();
  } catch (...) {
    read.unreadable = true;
  }
  return read;
}

// Zero doubles as "no usable id": "+7" gives 7, while "", " 7", "7a" and a number too large for 64
// bits give 0.
qint64 decimalId(const QString& text) {
  static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
  if (!integer.match(text).hasMatch()) return 0;
  bool ok = false;
  const qint64 id = text.toLongLong(&ok);
  return ok ? id : 0;
}

StaffRef refOf(const UserModel& user) { return StaffRef{decimalId(user.userid), user.username}; }

// Index of the first digest the passcode matches, or -1; the key derivations run off the event loop.
QCoro::Task<int> firstMatch(QString passcode, QList<std::optional<QString>> digests) {
  if (digests.isEmpty()) co_return -1;
  std::function<int()> job = [passcode, digests] {
    // Tried in list order, so matches at 1 and 3 yield 1. A missing digest keeps its place in the
    // list, so the index also fits the caller's own list.
    for (int i = 0; i < digests.size(); ++i)
      if (PasscodeDigest::matches(passcode, digests[i])) return i;
    return -1;
  };
  QCoro::Task<int> task = BackgroundWork::run<int>(std::move(job));
  co_return co_await std::move(task);
}

// The cached staff list: whether the server's list is in (a list was written from it since
// sign-in), and the first member whose digest matches the passcode.
struct CacheLookup {
  bool listed = false;
  std::optional<Json> entry;
};

// A blank passcode, or cached text that is missing, empty or no array, leaves listed false. An
// empty array sets it true with no entry: the list is in and holds nobody.
QCoro::Task<CacheLookup> lookUpCache(QString passcode) {
  CacheLookup found;
  const QString typed = passcode.trimmed();
  if (typed.isEmpty()) co_return found;
  try {
    BigStorage storage;
    QCoro::Task<std::optional<QString>> read = storage.query(StorageKeys::staffIdentities);
    const std::optional<QString> text = co_await std::move(read);
    if (!text || text->isEmpty()) co_return found;
    const Json list = outside_json::parse(text->toStdString());
    if (!list.is_array()) co_return found;
    found.listed = true;
    QList<std::optional<QString>> digests;
    // Filled in step with digests, so one index serves both: in [3, A, B] the number is skipped
    // and A gets index 0. The pointers reach into list, which lives in this coroutine's frame and
    // so outlasts the wait below.
    QList<const Json*> entries;
    for (const Json& element : list) {
      if (!element.is_object()) continue;
      const auto it = element.find("passcode");
      digests << (it == element.end() ? std::nullopt : std::optional<QString>(DataUtil::textOf(*it)));
      entries << &element;
    }
    QCoro::Task<int> matching = firstMatch(typed, digests);
    const int index = co_await std::move(matching);
    // Copied out, because list ends with this coroutine.
    if (index >= 0) found.entry = *entries[index];
  } catch (const std::exception&) {
    // A fresh result, so listed goes back to false even when the failure came after it was set.
    co_return CacheLookup{};
  }
  co_return found;
}

QCoro::Task<std::optional<Json>> cachedEntry(QString passcode) {
  QCoro::Task<CacheLookup> lookup = lookUpCache(std::move(passcode));
  co_return (co_await std::move(lookup)).entry;
}

// No entry, no "permissions" key and a value that is no object all count as having no map.
std::optional<Json> permissionsOf(const std::optional<Json>& entry) {
  if (!entry) return std::nullopt;
  const auto it = entry->find("permissions");
  if (it == entry->end() || !it->is_object()) return std::nullopt;
  return *it;
}

}  // namespace

QString StaffRef::toString() const { return QStringLiteral("StaffRef(%1, %2)").arg(id).arg(name); }

std::optional<StaffRef> StaffIdentity::activeStaff() {
  const SessionRead session = readSession();
  if (!session.user) return std::nullopt;
  const UserModel& account = *session.user;
  return refOf(account.loginUser ? *account.loginUser : account);
}

bool StaffIdentity::isOwnerOperating() {
  const SessionRead session = readSession();
  // A session that cannot be read is nobody's: owner-only controls stay closed.
  if (session.unreadable) return false;
  if (!session.user) return true;
  return !session.user->loginUser && !session.user->permissions;
}

// The match ignores case and outer blanks but the stored spelling is returned: " DEFAULT staff "
// comes back as it stands, with that employee's id.
StaffRef StaffIdentity::defaultStaff() {
  const SessionRead session = readSession();
  if (session.user) {
    for (const UserModel& employee : session.user->employees)
      if (employee.username.trimmed().toLower() == QLatin1String("default staff"))
        return StaffRef{decimalId(employee.userid), employee.username};
  }
  return StaffRef{0, kDefaultStaffName};
}

StaffRef StaffIdentity::tipPayee() {
  if (isOwnerOperating()) return defaultStaff();
  if (const std::optional<StaffRef> acting = activeStaff()) return *acting;
  // Reached when the session cannot be read: isOwnerOperating is then false and activeStaff empty,
  // so the fallback reference (0, "Default Staff") is used.
  return defaultStaff();
}

// The two can differ: with the owner at the till, staff is the owner's account and payee the
// default staff member.
SaleStaff StaffIdentity::atTill() { return SaleStaff{activeStaff(), tipPayee()}; }

namespace {
Json refJson(const StaffRef& ref) { return Json{{"id", ref.id}, {"name", ref.name.toStdString()}}; }
// Both fields must be present with the types refJson writes; an id stored as the string "7"
// refuses the whole reference.
std::optional<StaffRef> refOfJson(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_object()) return std::nullopt;
  const auto id = it->find("id");
  const auto name = it->find("name");
  if (id == it->end() || !id->is_number_integer() || name == it->end() || !name->is_string()) return std::nullopt;
  return StaffRef{id->get<qint64>(), QString::fromStdString(name->get<std::string>())};
}
}  // namespace

Json SaleStaff::toJson() const {
  Json out = Json::object();
  // The key is left out when there is no staff member, and fromJson reads its absence back as
  // none.
  if (staff) out["staff"] = refJson(*staff);
  out["payee"] = refJson(payee);
  return out;
}

// The payee is required. A missing or malformed staff only leaves that field empty.
std::optional<SaleStaff> SaleStaff::fromJson(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  const std::optional<StaffRef> payee = refOfJson(map, "payee");
  if (!payee) return std::nullopt;
  return SaleStaff{refOfJson(map, "staff"), *payee};
}

QCoro::Task<std::optional<UserModel>> StaffIdentity::resolveStaffByPasscode(QString passcode) {
  const QString typed = passcode.trimmed();
  if (typed.isEmpty()) co_return std::nullopt;
  const SessionRead session = readSession();

  // One walk of the cache serves both the permissions and the cached identity.
  QCoro::Task<CacheLookup> lookup = lookUpCache(typed);
  const CacheLookup cache = co_await std::move(lookup);
  const std::optional<Json>& entry = cache.entry;
  const std::optional<Json> permissions = permissionsOf(entry);

  try {
    if (session.user) {
      QList<std::optional<QString>> digests;
      for (const UserModel& employee : session.user->employees) digests << employee.passcode;
      QCoro::Task<int> matching = firstMatch(typed, digests);
      const int index = co_await std::move(matching);
      // Points into session, which this coroutine holds until it ends.
      const UserModel* employee = index >= 0 ? &session.user->employees[size_t(index)] : nullptr;
      // Once the server's staff list is in, the sign-in record's employees count only while the
      // list still holds them: a member removed on the server no longer takes the till.
      if (employee && cache.listed && !(entry && entry->contains("id") && DataUtil::textOf(entry->at("id")) == employee->userid))
        employee = nullptr;
      if (employee) {
        // Goes through JSON so that the cached permissions can replace the employee's own; without
        // cached ones the employee's stay as they are.
        Json record = employee->toEncodable();
        if (permissions) record["permissions"] = *permissions;
        co_return UserModel::fromJson(record);
      }
    }
    // Reached when no session employee matched, when the match was dropped above, or when there is
    // no session user. The cached entry then has to stand alone.
    if (!entry) co_return std::nullopt;
    Json record = Json::object();
    const auto id = entry->find("id");
    const auto name = entry->find("name");
    record["userid"] = (id == entry->end() ? QString() : DataUtil::textOf(*id)).toStdString();
    record["username"] = (name == entry->end() ? QString() : DataUtil::textOf(*name)).toStdString();
    // The entry's digest is a digest of this very passcode: nothing clear enters the record.
    const auto digest = entry->find("passcode");
    record["passcode"] = (digest == entry->end() ? QString() : DataUtil::textOf(*digest)).toStdString();
    // Set to empty strings rather than left out, so these keys exist when fromJson reads the
    // record.
    for (const char* key : {"type", "token", "useraddress", "useremail", "logo", "userphone"}) record[key] = "";
    if (permissions) record["permissions"] = *permissions;
    co_return UserModel::fromJson(record);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// A match with a missing or non-decimal id still returns a reference, with id 0, so test the
// optional and not the id to learn whether somebody was found.
QCoro::Task<std::optional<StaffRef>> StaffIdentity::cachedIdentity(QString passcode) {
  QCoro::Task<std::optional<Json>> lookup = cachedEntry(passcode);
  const std::optional<Json> entry = co_await std::move(lookup);
  if (!entry) co_return std::nullopt;
  const auto id = entry->find("id");
  const auto name = entry->find("name");
  co_return StaffRef{id == entry->end() ? 0 : decimalId(DataUtil::textOf(*id)),
                     name == entry->end() ? QString() : DataUtil::textOf(*name)};
}

QCoro::Task<std::optional<nlohmann::ordered_json>> StaffIdentity::cachedPermissions(QString passcode) {
  QCoro::Task<std::optional<Json>> lookup = cachedEntry(passcode);
  const std::optional<Json> entry = co_await std::move(lookup);
  co_return permissionsOf(entry);
}
