#pragma once
#include "services/custom_exception.h"
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class QNetworkAccessManager;

// Request verbs; only post and get are offered to callers.
enum class Method { post, get, put, delete_ };
QString methodText(Method method);  // "Method.post", ...

// Header table: names compared without regard to case, first-set order kept.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<QString, QString>> headers);
  void set(const QString& name, const QString& value);  // replaces a header of the same name
  std::optional<QString> value(const QString& name) const;
  bool contains(const QString& name) const { return value(name).has_value(); }
  void remove(const QString& name);
  void overlay(const HttpHeaders& other);  // other's headers win
  const QList<QPair<QString, QString>>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }

 private:
  QList<QPair<QString, QString>> entries_;
};

enum class ResponseType { json, plain, bytes };

// Per-request settings.
struct ApiOptions {
  HttpHeaders headers;
  ResponseType responseType = ResponseType::json;
};

// What the server answered. Error statuses come back as replies too.
struct ApiReply {
  int statusCode = 0;
  QList<QPair<QByteArray, QByteArray>> headers;  // as received
  // Decoded JSON when the server declares JSON content; otherwise the text as a JSON string;
  // null when bytes were asked for.
  nlohmann::ordered_json data;
  QByteArray bytes;  // the raw body

  // The answer came from another address than the one asked: a 307 or 308 within the origin led
  // there. Whatever it says, it is not the asked route's word on the request.
  bool redirected = false;

  bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
  // Whether the answer is the asked route's own: not from an address a redirect led to, and a
  // JSON object, as every route answers; a proxy's or web server's error page is not one. Only
  // such an answer can refuse a request for good.
  bool isRoutesOwn() const;
  // The route itself refused the request with one of `statuses`: sending it again cannot help.
  // Any other answer with such a status leaves open whether the request arrived.
  bool refusedWith(std::initializer_list<int> statuses) const;
  // The route itself took the request: its own 200. A 200 page of a proxy or a network's sign-in
  // portal, a body that is not an object, or the answer of an address a redirect led to, says
  // nothing of it: the request may or may not have arrived.
  bool acceptedByRoute() const { return statusCode == 200 && isRoutesOwn(); }
  QList<QByteArray> headerValues(const QByteArray& name) const;  // case-insensitive
  QString header(const QByteArray& name) const;                  // first value or empty
};

// The one way to the back office: adds the expected headers, hands error statuses back as
// replies, turns every transport failure into CustomException("No Internet connection.") and
// tells ServerClock the date of every good reply. A request that stays silent for
// kSilenceTimeoutMs (on the module's clock), that has not ended after kDeadlineMs or whose body
// grows past outside_json::kMaxBytes fails like any transport failure. A JSON body nested too
// deeply is refused with CustomException(kUnreadableReply). Each transport
// failure writes one log line with the verb, the URL without its query and the real cause
// (refused connection, certificate error, time-out, a redirect to another origin, which is never
// followed, or a 301/302/303 answer to anything but a read, which would make it a read; these
// throw Redirected); headers and bodies are never logged. An answer that a 307/308 within the
// origin led to is handed back marked `redirected`, and the address it came from is logged.
class ApiProvider {
 public:
  // A transport failure before the request could have reached the server (the connection was
  // refused, the host not found): nothing was taken there.
  class NotSent : public CustomException {
   public:
    using CustomException::CustomException;
  };
  // The server answered with a redirect that is not followed (to another origin, one that would
  // turn the request into a read, or one too many): it may have acted on the request first, and
  // said nothing about it.
  class Redirected : public CustomException {
   public:
    using CustomException::CustomException;
  };
  static constexpr qint64 kSilenceTimeoutMs = 60000;
  // The longest any call may take, however steadily its reply trickles in.
  static constexpr qint64 kDeadlineMs = 120000;
  static inline const QString kUnreadableReply = QStringLiteral("The server's reply could not be read.");

  ApiProvider() = default;

  // data: null for no body, a JSON string is sent as text, anything else as JSON.
  QCoro::Task<ApiReply> post(QString url, nlohmann::ordered_json data = nullptr,
                             std::optional<ApiOptions> options = std::nullopt);
  QCoro::Task<ApiReply> get(QString url, std::optional<ApiOptions> options = std::nullopt);
  QCoro::Task<ApiReply> _httpServices(nlohmann::ordered_json data, Method method,
                                      std::optional<ApiOptions> options, QString url);

  // The client's own headers, rewritten before every request.
  const HttpHeaders& clientHeaders() const { return clientHeaders_; }

  // This thread's HTTP client, made by MyHttpOverrides on first need and kept for the thread.
  static QNetworkAccessManager* client();

 private:
  HttpHeaders clientHeaders_;
};
