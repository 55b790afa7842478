/*
 * Reads and saves the owner's contact details through two coroutines that post to the same
 * address. Each reply is first reduced to a JSON object and then tested for success. Failures do
 * not leave as standard exceptions: reading gives an empty optional and saving gives a text to
 * show. After a successful save, the values the server returned are also written into the stored
 * login.
 */
#include "features/staff/service/owner_profile_calls.h"

#include "enviroment/enviroment.h"
#include "features/auth/models/user_model.h"
#include "services/api_provider.h"
#include "services/data_util.h"
#include "services/storage.h"
#include "core/outside_json.h"

namespace {
using Json = nlohmann::ordered_json;

const QString kSaveFailed = QStringLiteral("Could not save - check the connection and try again");

// A text body is decoded first; anything that is not an object reads as nothing.
Json objectOf(const Json& data) {
  if (data.is_object()) return data;
  if (data.is_string()) {
    const Json parsed = outside_json::tryParse(data.get<std::string>());
    if (parsed.is_object()) return parsed;
  }
  // A null value fails the is_object() test in passes(), so an unreadable body counts as a
  // refusal.
  return Json();
}

// Status 200 and "success" reading "1" as text (1 passes, true does not).
bool passes(const ApiReply& reply, const Json& body) {
  // The order matters: operator[] on a const object requires the key to exist, so contains() has
  // to come first.
  return reply.statusCode == 200 && body.is_object() && body.contains("success") &&
         DataUtil::textOf(body["success"]) == QLatin1String("1");
}

// A missing key and a null value both give an empty string. `body` must be an object.
QString textAt(const Json& body, const char* key) {
  return body.contains(key) && !body[key].is_null() ? DataUtil::textOf(body[key]) : QString();
}

QCoro::Task<std::optional<OwnerProfile>> fetchProfile() {
  try {
    ApiProvider api;
    QCoro::Task<ApiReply> request = api.post(Enviroment::ownerProfileUrl(), Json::object());
    const ApiReply reply = co_await std::move(request);
    const Json body = objectOf(reply.data);
    if (!passes(reply, body)) co_return std::nullopt;
    // The last field stays empty whatever the reply contains.
    co_return OwnerProfile{textAt(body, "contact_name"), textAt(body, "phone"), textAt(body, "email"), QString()};
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<QString> saveProfile(QString contactName, QString email, std::optional<QString> passcode, QString phone) {
  try {
    Json payload{{"contact_name", contactName.toStdString()}, {"phone", phone.toStdString()},
                 {"email", email.toStdString()}};
    // The key is left out entirely when no passcode is given; a given but empty one is still sent.
    if (passcode) payload["passcode"] = passcode->toStdString();
    ApiProvider api;
    QCoro::Task<ApiReply> request = api.post(Enviroment::ownerProfileUrl(), std::move(payload));
    const ApiReply reply = co_await std::move(request);
    const Json body = objectOf(reply.data);
    if (!passes(reply, body)) {
      // The server's own message is preferred, but only if it is text.
      if (body.is_object() && body.contains("message") && body["message"].is_string())
        co_return DataUtil::textOf(body["message"]);
      co_return kSaveFailed;
    }
    Storage storage;
    // With no stored login there is nothing to update, and the save still counts as done.
    if (std::optional<Json> stored = storage.getLoginUserJsonSync()) {
      Json record = UserModel::fromJson(*stored).toEncodable();
      // Pairs of reply key and stored key. Values come from the reply, not from the arguments, and
      // a missing or null one keeps the stored value: a reply with only "phone" changes just
      // "userphone".
      for (const auto& [from, to] : {std::pair{"phone", "userphone"}, {"email", "useremail"}, {"passcode", "passcode"}})
        if (body.contains(from) && !body[from].is_null()) record[to] = DataUtil::textOf(body[from]).toStdString();
      // fromJson turns a clear passcode into its digest before anything is stored.
      const QString text = UserModel::fromJson(record).toText();
      QCoro::Task<void> save = storage.saveIdentifierStorage(text);
      co_await std::move(save);
    }
    co_return QString();
  } catch (const std::exception&) {
    co_return kSaveFailed;
  }
}
}  // namespace

OwnerProfileCalls OwnerProfileCalls::server() {
  return OwnerProfileCalls{fetchProfile, saveProfile};
}
