/*
 * Signs in and asks for password resets, turning replies into a UserModel, a message or an
 * exception. login decodes the reply, swaps the logo's address for a cached file's path and only
 * then builds the model in the background. Failures leave login as TevPinRequiredException or as a
 * LoginFailure whose text is ready to show.
 */
#include "features/auth/repository/login_repository.h"

#include "enviroment/enviroment.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/data_util.h"
#include "utils/cache_service.h"
#include "core/outside_json.h"

namespace {

using Json = nlohmann::ordered_json;

ApiOptions jsonHeaders() {
  ApiOptions options;
  options.headers = HttpHeaders{{QStringLiteral("accept"), QStringLiteral("application/json")},
                                {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  return options;
}

// A body that came as text is read as JSON when it is JSON, else kept as text.
Json decodedReply(const ApiReply& reply) {
  if (!reply.data.is_string()) return reply.data;
  Json parsed = outside_json::tryParse(reply.data.get<std::string>());
  return parsed.is_discarded() ? reply.data : parsed;
}

// The reply's "message" text, when it is an object holding one that is not null.
std::optional<QString> messageOf(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("message");
  if (it == body.end() || it->is_null()) return std::nullopt;
  return DataUtil::textOf(*it);
}

}  // namespace

QString failureText(const std::exception& error) {
  // Only a CustomException gets the prefix. login wraps the finished text in a LoginFailure, whose
  // message returns unchanged, so LoginBloc can call this again without doubling it.
  if (const auto* custom = dynamic_cast<const CustomException*>(&error))
    return QStringLiteral("Exception: ") + custom->message();
  if (const auto* failure = dynamic_cast<const LoginFailure*>(&error)) return failure->message();
  return QString::fromUtf8(error.what());
}

QCoro::Task<UserModel> LoginRepository::login(QString email, QString password, QString pin) {
  Json body = Json::object();
  body["login_email"] = email.toStdString();
  body["login_password"] = password.toStdString();
  if (!pin.isEmpty()) body["tev_pin"] = pin.toStdString();
  try {
    // The body goes out as a JSON string value that holds the encoded object, not as the object
    // itself.
    QCoro::Task<ApiReply> request = api_.post(Enviroment::loginUrl(), Json(body.dump()), jsonHeaders());
    const ApiReply reply = co_await std::move(request);
    Json data = decodedReply(reply);
    // Status 200 alone is not a sign-in: without a non-null "userid" the reply falls through to
    // the pin and refusal cases below.
    if (reply.statusCode == 200 && data.is_object() && data.contains("userid") && !data["userid"].is_null()) {
      std::optional<QString> logoUrl;
      if (const auto logo = data.find("logo"); logo != data.end() && !logo->is_null()) {
        if (!logo->is_string()) throw LoginFailure(QStringLiteral("The account logo is not a text."));
        logoUrl = QString::fromStdString(logo->get<std::string>());
      }
      QCoro::Task<std::optional<QString>> caching = CacheService::cacheImageToFile(logoUrl);
      const std::optional<QString> path = co_await std::move(caching);
      // Must precede the model's reading, which takes "logo" as it finds it. Without a cached file
      // it is null, which UserModel::fromJson reads as the text "null".
      data["logo"] = path ? Json(path->toStdString()) : Json(nullptr);
      QCoro::Task<UserModel> reading = UserModel::fromJsonInBackground(std::move(data));
      co_return co_await std::move(reading);
    }
    if (data.is_object() && data.contains("requires_pin") && DataUtil::textOf(data["requires_pin"]) == "1")
      throw TevPinRequiredException(messageOf(data).value_or(kPinPrompt));
    throw LoginFailure(messageOf(data).value_or(kRefusedWithoutMessage));
  } catch (const TevPinRequiredException&) {
    // Passed on as it is, because LoginBloc answers this type with LoginPinRequired; the handler
    // below would make it an ordinary failure.
    throw;
  } catch (const std::exception& e) {
    const QString text = failureText(e);
    dd(text, QStringLiteral("login error"));
    throw LoginFailure(text);
  }
}

QCoro::Task<QString> LoginRepository::requestPasswordReset(QString email) {
  Json body = Json::object();
  body["email"] = email.trimmed().toStdString();
  QCoro::Task<ApiReply> request = api_.post(Enviroment::forgotPasswordUrl(), Json(body.dump()), jsonHeaders());
  ApiReply reply;
  try {
    reply = co_await std::move(request);
  } catch (const std::exception& e) {
    throw LoginFailure(failureText(e));
  }
  // The reply's message serves for success and for most failures; status 429 has a fixed text and
  // ignores it.
  const std::optional<QString> message = messageOf(decodedReply(reply));
  if (reply.statusCode == 200) co_return message.value_or(kResetSent);
  if (reply.statusCode == 429) throw LoginFailure(kTooManyRequests);
  throw LoginFailure(message.value_or(kResetFailed));
}
