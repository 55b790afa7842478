/*
 * Sends account requests and, where an answer changes the account, gathers the changed values into
 * a small JSON object that SessionRecord::apply gets for the stored record. Each call follows one
 * path: post, decode the reply, check it with succeeded, then use the body. The session token is
 * read before the request and handed to apply with the values, so the write is tied to the session
 * that asked. Exceptions do not leave the network calls; they become false, no profile or a
 * message.
 */
#include "features/auth/repository/account_repository.h"

#include "enviroment/enviroment.h"
#include "features/auth/repository/session_record.h"
#include "services/data_util.h"
#include "services/storage.h"
#include "utils/cache_service.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

// Text that is not JSON comes back unchanged as a string, which succeeded then turns down because
// it is not an object.
Json decoded(const ApiReply& reply) {
  if (!reply.data.is_string()) return reply.data;
  Json parsed = outside_json::tryParse(reply.data.get<std::string>());
  return parsed.is_discarded() ? reply.data : parsed;
}

// The member's text, null and missing as the empty text.
QString textOf(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it == body.end() || it->is_null() ? QString() : DataUtil::textOf(*it);
}

// Unlike a test for empty text, this accepts "" as a value the server gave.
bool holds(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && !it->is_null();
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

bool AccountRepository::succeeded(int status, const Json& body) {
  // The order matters: contains must come before the lookup, since operator[] on a const JSON
  // object requires the key to exist.
  return status == 200 && body.is_object() && body.contains("success") && DataUtil::textOf(body["success"]) == "1";
}

QCoro::Task<bool> AccountRepository::refreshProfile() {
  try {
    const std::optional<QString> token = SessionRecord::storedToken();
    QCoro::Task<ApiReply> request = api_.post(Enviroment::profileUrl(), Json::object());
    const ApiReply reply = co_await std::move(request);
    const Json body = decoded(reply);
    if (!succeeded(reply.statusCode, body)) co_return false;
    // With no stored record there is nothing to refresh, so this stops before the logo is fetched.
    if (!Storage().loginUserRecord()) co_return false;

    Json keys = Json::object();
    // An empty, null or missing value is left out of the keys, so an incomplete profile does not
    // blank what is stored.
    for (const char* key : {"username", "useraddress", "userphone", "useremail", "usercity", "userstate", "userzip",
                            "tip_ask_in_person", "tip_ask_on_terminal", "ebt_enabled", "cash_discount",
                            "terminal_cash_discount", "cash_discount_percentage", "cash_discount_markup_prices",
                            "tax"}) {
      const QString text = textOf(body, key);
      if (!text.isEmpty()) keys[key] = text.toStdString();
    }
    // The label is the exception: it is copied whenever the key is there, so an empty one can
    // clear the old label.
    if (body.contains("tax_label")) keys["tax_label"] = textOf(body, "tax_label").toStdString();
    QCoro::Task<std::optional<QString>> caching = CacheService::cacheImageToFile(textOf(body, "logo"));
    const std::optional<QString> logo = co_await std::move(caching);
    // When caching gives no path, the key is left out and the refresh goes on with the other
    // values.
    if (logo && !logo->isEmpty()) keys["logo"] = logo->toStdString();

    QCoro::Task<bool> writing = SessionRecord::apply(std::move(keys), token);
    co_return co_await std::move(writing);
  } catch (const std::exception&) {
    co_return false;
  }
}

// An unset optional adds no key, while a false one adds "0"; the two must not be mixed up.
Json AccountRepository::paymentSettingsBody(const PaymentSettings& s) {
  Json body = Json::object();
  if (s.tipAskInPerson) body["tip_ask_in_person"] = flag(*s.tipAskInPerson);
  if (s.tipAskOnTerminal) body["tip_ask_on_terminal"] = flag(*s.tipAskOnTerminal);
  if (s.ebtEnabled) body["ebt_enabled"] = flag(*s.ebtEnabled);
  if (s.cashDiscount) body["cash_discount"] = flag(*s.cashDiscount);
  if (s.terminalCashDiscount) body["terminal_cash_discount"] = flag(*s.terminalCashDiscount);
  // Sent as text with fixed decimals, two here and three for the tax: 3.5 becomes "3.50" and a tax
  // of 8.25 becomes "8.250".
  if (s.cashDiscountPercentage)
    body["cash_discount_percentage"] = QString::number(*s.cashDiscountPercentage, 'f', 2).toStdString();
  if (s.cashDiscountMarkupPrices) body["cash_discount_markup_prices"] = flag(*s.cashDiscountMarkupPrices);
  if (s.salesTax) body["tax"] = QString::number(*s.salesTax, 'f', 3).toStdString();
  if (s.taxLabel) body["tax_label"] = s.taxLabel->trimmed().toStdString();
  return body;
}

QCoro::Task<bool> AccountRepository::updatePaymentSettings(PaymentSettings settings) {
  const Json sent = paymentSettingsBody(settings);
  // Nothing to change counts as success, without a request.
  if (sent.empty()) co_return true;
  try {
    const std::optional<QString> token = SessionRecord::storedToken();
    QCoro::Task<ApiReply> request = api_.post(Enviroment::paymentSettingsUrl(), sent);
    const ApiReply reply = co_await std::move(request);
    const Json body = decoded(reply);
    if (!succeeded(reply.statusCode, body)) co_return false;
    // The stored settings follow the server's answer, not the request.
    Json keys = Json::object();
    // Here an empty text in the answer does count, unlike in refreshProfile; only missing and null
    // values are skipped.
    for (const char* key : {"tip_ask_in_person", "tip_ask_on_terminal", "ebt_enabled", "cash_discount",
                            "terminal_cash_discount", "cash_discount_percentage", "cash_discount_markup_prices",
                            "tax"}) {
      if (holds(body, key)) keys[key] = DataUtil::textOf(body[key]).toStdString();
    }
    if (body.contains("tax_label")) keys["tax_label"] = textOf(body, "tax_label").toStdString();
    QCoro::Task<bool> writing = SessionRecord::apply(std::move(keys), token);
    // The result of the write is not looked at: the server has already taken the settings, and the
    // answer reports that.
    co_await std::move(writing);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<std::optional<OwnerProfile>> AccountRepository::fetchOwnerProfile() {
  try {
    QCoro::Task<ApiReply> request = api_.post(Enviroment::ownerProfileUrl(), Json::object());
    const ApiReply reply = co_await std::move(request);
    const Json body = decoded(reply);
    if (!succeeded(reply.statusCode, body)) co_return std::nullopt;
    // Missing or null members become empty texts, so a profile can come back with blanks. It is
    // handed to the caller and not written to the stored record.
    co_return OwnerProfile{textOf(body, "contact_name"), textOf(body, "phone"), textOf(body, "email"),
                           textOf(body, "passcode")};
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<QString> AccountRepository::updateOwnerProfile(QString contactName, QString email, QString passcode,
                                                           QString phone) {
  try {
    const std::optional<QString> token = SessionRecord::storedToken();
    Json sent = Json::object();
    sent["contact_name"] = contactName.toStdString();
    sent["phone"] = phone.toStdString();
    sent["email"] = email.toStdString();
    sent["passcode"] = passcode.toStdString();
    QCoro::Task<ApiReply> request = api_.post(Enviroment::ownerProfileUrl(), sent);
    const ApiReply reply = co_await std::move(request);
    const Json body = decoded(reply);
    if (!succeeded(reply.statusCode, body)) {
      // The server's own message is preferred; the general one stands in when the reply is not an
      // object or holds none.
      if (body.is_object() && holds(body, "message")) co_return DataUtil::textOf(body["message"]);
      co_return kCouldNotSave;
    }
    // Stores what the server returned, not what was typed, and under the record's own names:
    // "phone" becomes "userphone", "email" becomes "useremail".
    Json keys = Json::object();
    if (holds(body, "phone")) keys["userphone"] = DataUtil::textOf(body["phone"]).toStdString();
    if (holds(body, "email")) keys["useremail"] = DataUtil::textOf(body["email"]).toStdString();
    if (holds(body, "passcode")) keys["passcode"] = DataUtil::textOf(body["passcode"]).toStdString();
    QCoro::Task<bool> writing = SessionRecord::apply(std::move(keys), token);
    co_await std::move(writing);
    co_return QString();
  } catch (const std::exception&) {
    co_return kCouldNotSave;
  }
}
