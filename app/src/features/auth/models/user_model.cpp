/*
 * Turns account JSON into a UserModel and back, and tells whether raw JSON still holds secrets.
 * fromJson reads server replies and stored sessions by the same rules, through the small helpers
 * below, and calls itself for employees and for the staff member at the till. toEncodable writes
 * what fromJson can read again, so a change to a key or its form on one side needs the same change
 * on the other. holdsSecrets works on the JSON before that reading, because fromJson digests
 * passcodes and drops the card-service pin and key.
 */
#include "features/auth/models/user_model.h"

#include <cmath>
#include <functional>

#include "core/outside_number.h"
#include "services/background_work.h"
#include "services/data_util.h"
#include "services/format_exception.h"
#include "services/passcode_digest.h"

namespace {

using Json = nlohmann::ordered_json;

bool presentNotNull(const Json* value) { return value && !value->is_null(); }

// Text members whose missing or null value reads as "null".
QString textOrNull(const Json& map, const char* key) {
  const Json* value = DataUtil::member(map, key);
  return presentNotNull(value) ? DataUtil::textOf(*value) : QStringLiteral("null");
}

// Text members whose missing or null value reads as "".
QString textOrEmpty(const Json& map, const char* key) {
  const Json* value = DataUtil::member(map, key);
  return presentNotNull(value) ? DataUtil::textOf(*value) : QString();
}

// A floating-point 1.0 is not an integer here, so a flag sent as 1.0 counts neither as 1 nor as 0.
bool isInteger(const Json& value, qint64 n) { return value.is_number_integer() && value.get<qint64>() == n; }

// On only for "1", the integer 1 and true.
bool flagOn(const Json& map, const char* key) {
  // A missing member, null or any other text leaves the flag off: "true" is off, while the boolean
  // true is on.
  const Json* value = DataUtil::member(map, key);
  if (!value) return false;
  return (value->is_string() && value->get<std::string>() == "1") || isInteger(*value, 1) ||
         (value->is_boolean() && value->get<bool>());
}

// Off only for "0", the integer 0 and false.
bool flagNotOff(const Json& map, const char* key) {
  // The mirror image of flagOn: missing, null and unknown values leave the flag on, so only an
  // explicit "no" turns it off.
  const Json* value = DataUtil::member(map, key);
  if (!value) return true;
  return !((value->is_string() && value->get<std::string>() == "0") || isInteger(*value, 0) ||
           (value->is_boolean() && !value->get<bool>()));
}

// A written record must read back: a tax of NaN or infinity would be written as null.
double finiteTax(const Json& map) {
  const double tax = DataUtil::getDouble(map, "tax");
  if (!std::isfinite(tax)) throw FormatException(QStringLiteral("Invalid double: ") + DataUtil::textOf(map.at("tax")));
  return tax;
}

// The value's text read as a number; 0 when it is not a finite one.
double numberOrZero(const Json& map, const char* key) {
  const Json* value = DataUtil::member(map, key);
  const QString text = presentNotNull(value) ? DataUtil::textOf(*value) : QStringLiteral("0");
  return outside_number::decimalOr0(text);
}

// Keeps three cases apart: none when the source had no passcode, "" for a blank one, and a digest
// otherwise. A text that already is a digest is returned as it stands; without that test, each
// load of a stored session would digest the digest again and the passcode would no longer match.
std::optional<QString> passcodeOf(const Json& map) {
  const Json* value = DataUtil::member(map, "passcode");
  if (!presentNotNull(value)) return std::nullopt;
  const QString text = DataUtil::textOf(*value);
  if (PasscodeDigest::isDigest(text)) return text;
  if (text.trimmed().isEmpty()) return QString();
  return PasscodeDigest::digest(text);
}

// Returns the same reference it was given, so the check can sit inside a call's argument; `what`
// opens the error message.
const Json& objectOf(const Json& value, const QString& what) {
  if (!value.is_object()) throw FormatException(what + QStringLiteral(" is not a JSON object"));
  return value;
}

}  // namespace

QString serviceFeeTypeText(ServiceFeeType type) {
  return type == ServiceFeeType::fixed ? QStringLiteral("ServiceFeeType.fixed")
                                       : QStringLiteral("ServiceFeeType.percentage");
}

// One bad value anywhere, even in a nested employee, throws and gives up the whole record; no
// partly filled model is returned.
UserModel UserModel::fromJson(const Json& map) {
  objectOf(map, QStringLiteral("The account record"));
  UserModel user;
  user.userid = textOrNull(map, "userid");
  user.token = textOrNull(map, "token");
  user.type = textOrNull(map, "type");
  user.useraddress = textOrNull(map, "useraddress");
  user.logo = textOrNull(map, "logo");
  user.username = textOrNull(map, "username");
  user.useremail = textOrEmpty(map, "useremail");
  user.userphone = textOrEmpty(map, "userphone");
  user.taxLabel = textOrEmpty(map, "tax_label");
  user.userstate = textOrEmpty(map, "userstate");
  user.usercity = textOrEmpty(map, "usercity");
  user.userzip = textOrEmpty(map, "userzip");
  user.resReviewStarrating = DataUtil::getInt(map, "res_review_starrating");
  user.resSalesVolumeStarrating = DataUtil::getInt(map, "res_sales_volume_starrating");
  user.resCompleteOrdersStarrating = DataUtil::getInt(map, "res_complete_orders_starrating");
  user.tax = finiteTax(map);

  // Missing or null leaves the settings unset, but a value of another kind, such as a text,
  // throws.
  if (const Json* valor = DataUtil::member(map, "valor"); presentNotNull(valor))
    user.valor = ValorModel::fromJson(objectOf(*valor, QStringLiteral("\"valor\"")));

  // A "service_fee" in the source is not read; the amount is 0 here and toEncodable writes 0.0 to
  // match.
  user.serviceFee = 0;
  // Without the key the default, percentage, stays. With the key, anything but the text
  // "percentage" means fixed, null included.
  if (const Json* feeType = DataUtil::member(map, "service_fee_type"))
    user.serviceFeeType = feeType->is_string() && feeType->get<std::string>() == "percentage"
                              ? ServiceFeeType::percentage
                              : ServiceFeeType::fixed;

  user.tipAskInPerson = flagOn(map, "tip_ask_in_person");
  user.tipAskOnTerminal = flagNotOff(map, "tip_ask_on_terminal");
  user.ebtEnabled = flagOn(map, "ebt_enabled");
  user.cashDiscount = flagOn(map, "cash_discount");
  user.terminalCashDiscount = flagOn(map, "terminal_cash_discount");
  user.cashDiscountMarkupPrices = flagOn(map, "cash_discount_markup_prices");
  user.cashDiscountPercentage = numberOrZero(map, "cash_discount_percentage");

  user.passcode = passcodeOf(map);

  // Each employee is a full account record read by this same function, so its passcode is digested
  // too. That is why the cost grows with the number of staff.
  if (const Json* employees = DataUtil::member(map, "employees"); presentNotNull(employees)) {
    if (!employees->is_array()) throw FormatException(QStringLiteral("\"employees\" is not a JSON array"));
    user.employees.reserve(employees->size());
    for (const Json& employee : *employees)
      user.employees.push_back(fromJson(objectOf(employee, QStringLiteral("An employee"))));
  }

  // Held through a pointer to const: copies of this model share the one staff record, which nobody
  // can change through them.
  if (const Json* loginUser = DataUtil::member(map, "loginUser"); presentNotNull(loginUser))
    user.loginUser = std::make_shared<const UserModel>(fromJson(objectOf(*loginUser, QStringLiteral("\"loginUser\""))));

  // The record's own permissions win; those nested under "employee" are used only when the first
  // are missing or not an object. An "employee" object without permissions gives an empty map,
  // while a record with neither object leaves the optional unset. Unlike "valor", a value of the
  // wrong kind is passed over here without an error.
  if (const Json* permissions = DataUtil::member(map, "permissions"); permissions && permissions->is_object()) {
    user.permissions = RoleModel::parsePermissions(*permissions);
  } else if (const Json* employee = DataUtil::member(map, "employee"); employee && employee->is_object()) {
    const Json* inner = DataUtil::member(*employee, "permissions");
    user.permissions = inner ? RoleModel::parsePermissions(*inner) : PermissionMap();
  }
  return user;
}

QCoro::Task<UserModel> UserModel::fromJsonInBackground(Json map) {
  // The job owns the map, moved into its capture, so it does not depend on this coroutine's
  // parameter while it runs.
  std::function<UserModel()> job = [map = std::move(map)] { return fromJson(map); };
  QCoro::Task<UserModel> task = BackgroundWork::run<UserModel>(std::move(job));
  co_return co_await std::move(task);
}

// Absent parts are written so that fromJson finds them absent again: "valor", "passcode" and
// "loginUser" as null, "permissions" by leaving the key out. Employees and the till's staff member
// are encoded by the same method, so the nesting follows the model.
UserModel::Json UserModel::toEncodable() const {
  const auto flag = [](bool on) { return on ? "1" : "0"; };
  Json out = Json::object();
  out["userid"] = userid.toStdString();
  out["type"] = type.toStdString();
  out["useraddress"] = useraddress.toStdString();
  out["token"] = token.toStdString();
  out["useremail"] = useremail.toStdString();
  out["userphone"] = userphone.toStdString();
  out["logo"] = logo.toStdString();
  out["username"] = username.toStdString();
  out["res_review_starrating"] = resReviewStarrating;
  out["res_sales_volume_starrating"] = resSalesVolumeStarrating;
  out["res_complete_orders_starrating"] = resCompleteOrdersStarrating;
  out["tax"] = tax;
  out["tax_label"] = taxLabel.toStdString();
  out["valor"] = valor ? valor->toEncodable() : Json(nullptr);
  out["service_fee"] = 0.0;
  // Only the exact text "percentage" reads back as percentage, so these two words must stay in
  // step with fromJson.
  out["service_fee_type"] = serviceFeeType == ServiceFeeType::fixed ? "fixed" : "percentage";
  out["tip_ask_in_person"] = flag(tipAskInPerson);
  out["tip_ask_on_terminal"] = flag(tipAskOnTerminal);
  out["ebt_enabled"] = flag(ebtEnabled);
  out["cash_discount"] = flag(cashDiscount);
  out["terminal_cash_discount"] = flag(terminalCashDiscount);
  out["cash_discount_percentage"] = cashDiscountPercentage;
  out["cash_discount_markup_prices"] = flag(cashDiscountMarkupPrices);
  out["userstate"] = userstate.toStdString();
  out["usercity"] = usercity.toStdString();
  out["userzip"] = userzip.toStdString();
  out["passcode"] = passcode ? Json(passcode->toStdString()) : Json(nullptr);
  Json staff = Json::array();
  for (const UserModel& employee : employees) staff.push_back(employee.toEncodable());
  out["employees"] = std::move(staff);
  out["loginUser"] = loginUser ? loginUser->toEncodable() : Json(nullptr);
  // An empty map is still written, which keeps "no permissions granted" distinct from "none given"
  // after a reload.
  if (permissions) out["permissions"] = permissions->toJson();
  return out;
}

QString UserModel::toText() const { return QString::fromStdString(toEncodable().dump()); }

// Searches the record and, by recursion, its employees and staff member, and stops at the first
// find. Parts of the wrong kind are skipped, not reported, so it can be run on JSON that fromJson
// would refuse.
bool UserModel::holdsSecrets(const Json& map) {
  if (!map.is_object()) return false;
  if (const Json* passcode = DataUtil::member(map, "passcode"); presentNotNull(passcode)) {
    const QString text = DataUtil::textOf(*passcode);
    // The same test as in passcodeOf: a digest or a blank text is no clear passcode, so what
    // fromJson would keep unchanged or empty does not count.
    if (!PasscodeDigest::isDigest(text) && !text.trimmed().isEmpty()) return true;
  }
  if (const Json* valor = DataUtil::member(map, "valor"); valor && valor->is_object()) {
    // Empty texts are what ValorModel::toEncodable writes for these two keys, so they do not
    // count; there is no trimming, so a single space does.
    for (const char* key : {"valor_pin", "valor_key"}) {
      const Json* value = DataUtil::member(*valor, key);
      if (presentNotNull(value) && !DataUtil::textOf(*value).isEmpty()) return true;
    }
  }
  if (const Json* employees = DataUtil::member(map, "employees"); employees && employees->is_array())
    for (const Json& employee : *employees)
      if (holdsSecrets(employee)) return true;
  if (const Json* loginUser = DataUtil::member(map, "loginUser"); loginUser && holdsSecrets(*loginUser)) return true;
  return false;
}

bool UserModel::operator==(const UserModel& o) const {
  // Compares the staff records by content. A defaulted operator would compare the pointers, and
  // two loads of the same session would then differ. Two nulls are equal; one null against a
  // record is not.
  const bool sameLoginUser = loginUser && o.loginUser ? *loginUser == *o.loginUser : !loginUser && !o.loginUser;
  // Written out by hand, so a new field must be added here too, or a change in it goes unnoticed
  // by the comparison.
  return userid == o.userid && type == o.type && token == o.token && useraddress == o.useraddress &&
         useremail == o.useremail && userphone == o.userphone && userstate == o.userstate &&
         usercity == o.usercity && userzip == o.userzip && logo == o.logo && username == o.username &&
         resReviewStarrating == o.resReviewStarrating && resSalesVolumeStarrating == o.resSalesVolumeStarrating &&
         resCompleteOrdersStarrating == o.resCompleteOrdersStarrating && tax == o.tax && taxLabel == o.taxLabel &&
         valor == o.valor && serviceFee == o.serviceFee && serviceFeeType == o.serviceFeeType &&
         tipAskInPerson == o.tipAskInPerson && tipAskOnTerminal == o.tipAskOnTerminal && ebtEnabled == o.ebtEnabled &&
         cashDiscount == o.cashDiscount && terminalCashDiscount == o.terminalCashDiscount &&
         cashDiscountPercentage == o.cashDiscountPercentage &&
         cashDiscountMarkupPrices == o.cashDiscountMarkupPrices && passcode == o.passcode &&
         employees == o.employees && sameLoginUser && permissions == o.permissions;
}
