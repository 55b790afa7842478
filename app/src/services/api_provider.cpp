#include "services/api_provider.h"
#include "services/reply_body.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/clock.h"
#include "core/outside_json.h"
#include "features/auth/models/user_model.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/my_http_overrides.h"
#include "services/server_clock.h"
#include "services/session_identifier.h"
#include "services/storage.h"

namespace {

const QString kNoInternet = QStringLiteral("No Internet connection.");

bool isTransportFailure(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  // 200-299: HTTP 4xx; 400-499: HTTP 5xx; Qt reports HTTP 400 as a protocol error of its own.
  // Everything else never got a usable answer.
  if (error == QNetworkReply::ProtocolInvalidOperationError) return false;
  const int code = int(error);
  return !((code >= 200 && code < 300) || (code >= 400 && code < 500));
}

QByteArray bodyOf(const nlohmann::ordered_json& data) {
  if (data.is_null()) return {};
  if (data.is_string()) return QByteArray::fromStdString(data.get<std::string>());
  return QByteArray::fromStdString(data.dump());
}

// Where a failed request went, without what could be private (user info, query, fragment).
QString loggableUrl(const QUrl& url) {
  if (url.isEmpty()) return QStringLiteral("<empty URL>");
  return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

constexpr int kMaxRedirects = 50;  // Qt's own limit

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

const char* verbName(Method method) {
  switch (method) {
    case Method::post: return "POST";
    case Method::get: return "GET";
    case Method::put: return "PUT";
    case Method::delete_: return "DELETE";
  }
  return "";
}

QString originOf(const QUrl& url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString();
}

// The body of a request that must not go out twice. Qt sends a request again by itself, on a new
// connection, when its connection closes before the answer's first byte; it rewinds the body
// first, and a body that refuses to rewind ends the request with ContentReSendError instead.
class OnceOnlyBody final : public QIODevice {
 public:
  explicit OnceOnlyBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
  qint64 size() const override { return bytes_.size(); }
  bool seek(qint64 pos) override { return pos == this->pos() && QIODevice::seek(pos); }
  bool reset() override { return false; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::clamp<qint64>(bytes_.size() - pos(), 0, maxSize);
    if (n > 0) std::memcpy(data, bytes_.constData() + pos(), size_t(n));
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  const QByteArray bytes_;
};

// Requests that are never sent twice go through a client of their own, so that none of them is
// put on a kept-alive connection of another request, which the server may have closed just as it
// goes out; each asks for its connection to be closed after its answer.
QNetworkAccessManager* onceOnlyClient() {
  static thread_local QNetworkAccessManager* manager = MyHttpOverrides::createHttpClient();
  return manager;
}

enum class Cut { none, silent, deadline, tooLarge };

QString transportFailureText(const QNetworkReply* reply, Cut cut) {
  if (cut == Cut::silent) return QStringLiteral("no answer for %1 s").arg(ApiProvider::kSilenceTimeoutMs / 1000);
  if (cut == Cut::deadline) return QStringLiteral("no complete answer within %1 s").arg(ApiProvider::kDeadlineMs / 1000);
  if (cut == Cut::tooLarge)
    return QStringLiteral("reply larger than %1 MB").arg(outside_json::kMaxBytes / (1024 * 1024));
  if (reply->error() == QNetworkReply::NoError) return QStringLiteral("no HTTP status in the reply");
  if (reply->error() == QNetworkReply::ContentReSendError)
    return QStringLiteral("the connection closed after the request went out; not sent again");
  return reply->errorString();
}

bool declaresJson(const QByteArray& contentType) {
  return contentType.toLower().contains("json");
}

// The token of the stored record (a profile refresh may have rewritten it); none when nothing is
// stored or the record does not read.
std::optional<QString> storedToken() {
  try {
    if (const auto user = Storage().loginUserModel<UserModel>()) return user->token;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

QString methodText(Method method) {
  switch (method) {
    case Method::post: return QStringLiteral("Method.post");
    case Method::get: return QStringLiteral("Method.get");
    case Method::put: return QStringLiteral("Method.put");
    case Method::delete_: return QStringLiteral("Method.delete");
  }
  return {};
}

HttpHeaders::HttpHeaders(std::initializer_list<std::pair<QString, QString>> headers) {
  for (const auto& [name, value] : headers) set(name, value);
}

void HttpHeaders::set(const QString& name, const QString& value) {
  for (auto& e : entries_) {
    if (e.first.compare(name, Qt::CaseInsensitive) == 0) {
      e = {name, value};
      return;
    }
  }
  entries_.append({name, value});
}

std::optional<QString> HttpHeaders::value(const QString& name) const {
  for (const auto& e : entries_)
    if (e.first.compare(name, Qt::CaseInsensitive) == 0) return e.second;
  return std::nullopt;
}

void HttpHeaders::remove(const QString& name) {
  entries_.removeIf([&](const auto& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
}

void HttpHeaders::overlay(const HttpHeaders& other) {
  for (const auto& e : other.entries_) set(e.first, e.second);
}

QList<QByteArray> ApiReply::headerValues(const QByteArray& name) const {
  QList<QByteArray> out;
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) out.append(h.second);
  return out;
}

QString ApiReply::header(const QByteArray& name) const {
  const auto values = headerValues(name);
  return values.isEmpty() ? QString() : QString::fromUtf8(values.first());
}

bool ApiReply::isRoutesOwn() const {
  if (redirected) return false;
  if (data.is_object()) return true;
  return outside_json::tryParse(bytes).is_object();
}

bool ApiReply::refusedWith(std::initializer_list<int> statuses) const {
  return std::find(statuses.begin(), statuses.end(), statusCode) != statuses.end() && isRoutesOwn();
}

QNetworkAccessManager* ApiProvider::client() {
  // Kept for the thread's lifetime: replies may still refer to it while the program ends.
  static thread_local QNetworkAccessManager* manager = MyHttpOverrides::createHttpClient();
  return manager;
}

QCoro::Task<ApiReply> ApiProvider::post(QString url, nlohmann::ordered_json data, std::optional<ApiOptions> options) {
  HttpHeaders headers{{QStringLiteral("accept"), QStringLiteral("application/json")},
                      {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (const std::optional<QString> token = storedToken())
    headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
  ApiOptions opts = options.value_or(ApiOptions{});
  headers.overlay(opts.headers);
  opts.headers = headers;
  co_return co_await _httpServices(std::move(data), Method::post, std::move(opts), std::move(url));
}

QCoro::Task<ApiReply> ApiProvider::get(QString url, std::optional<ApiOptions> options) {
  co_return co_await _httpServices(nullptr, Method::get, std::move(options), std::move(url));
}

nlohmann::ordered_json decodeReplyBody(const QByteArray& bytes, ResponseType type, const QByteArray& contentType) {
  if (type == ResponseType::bytes) return nullptr;
  if (type == ResponseType::json && declaresJson(contentType)) {
    nlohmann::ordered_json parsed = outside_json::parseOrDiscarded(bytes);
    if (!parsed.is_discarded()) return parsed;
  }
  return bytes.toStdString();
}

QCoro::Task<ApiReply> ApiProvider::_httpServices(nlohmann::ordered_json data, Method method,
                                                 std::optional<ApiOptions> options, QString url) {
  const ApiOptions opts = options.value_or(ApiOptions{});
  clientHeaders_ = HttpHeaders{{QStringLiteral("accept"), QStringLiteral("*/*")},
                               {QStringLiteral("bearerAuth"), QStringLiteral("Bearer ") + sessionIdentifier},
                               {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  HttpHeaders headers = clientHeaders_;
  headers.overlay(opts.headers);

  const QUrl asked(url);
  QUrl target = asked;
  const Method verb = method;  // kept on every hop: a redirect that changes it is not followed
  const QByteArray body = bodyOf(data);
  QNetworkReply* raw = nullptr;
  // One deadline for the whole call, redirects included.
  const qint64 deadlineAt = Clock::instance().nowMs() + kDeadlineMs;
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nullptr, [](QNetworkReply* r) { r->deleteLater(); });
  // Redirects are followed here, not by Qt: only within the origin the call went to (Qt would carry
  // every header, and for 307/308 the body, to any host), and only when they keep the verb: a
  // 301/302/303 would turn a post into a read without its body, whose answer is not the post's.
  for (int hops = 0;; ++hops) {
    QNetworkRequest request{target};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers.entries()) request.setRawHeader(name.toUtf8(), value.toUtf8());

    // Only a read is asked again when its connection closes before the answer: anything else may
    // have been taken by the server (a sale started, a settlement recorded), and its lost answer
    // is the caller's to handle.
    const bool onceOnly = verb != Method::get;
    OnceOnlyBody* device = nullptr;
    if (onceOnly) {
      device = new OnceOnlyBody(body);
      request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
      request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
      // the one-connection-per-request rule holds on HTTP/1.1 only
      request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
      request.setRawHeader("Connection", "close");
    }
    QNetworkAccessManager* manager = onceOnly ? onceOnlyClient() : client();
    switch (verb) {
      case Method::post: raw = manager->post(request, device); break;
      case Method::get: raw = manager->get(request); break;
      case Method::put: raw = manager->put(request, device); break;
      case Method::delete_: raw = manager->sendCustomRequest(request, "DELETE", device); break;
    }
    if (device) device->setParent(raw);
    reply.reset(raw);

    // A server that accepts the request and then says nothing, or trickles a reply without an
    // end, or sends more than any reply can be, must not hold the caller forever.
    Cut cut = Cut::none;
    const auto cutOff = [raw, &cut](Cut why) {
      if (cut != Cut::none) return;
      cut = why;
      // Not from inside the timer's signal: the abort resumes this coroutine at once, which
      // destroys the timer before its signal has returned.
      QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    ClockTimer silence;
    silence.setSingleShot(true);
    QObject::connect(&silence, &ClockTimer::timeout, raw, [cutOff] { cutOff(Cut::silent); });
    ClockTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &ClockTimer::timeout, raw, [cutOff] { cutOff(Cut::deadline); });
    const auto heard = [&silence] { silence.start(kSilenceTimeoutMs); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, &silence, heard);
    QObject::connect(raw, &QNetworkReply::downloadProgress, &silence, [heard, cutOff](qint64 received, qint64 total) {
      heard();
      if (received > qint64(outside_json::kMaxBytes) || total > qint64(outside_json::kMaxBytes)) cutOff(Cut::tooLarge);
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &silence, heard);
    if (!raw->isFinished()) {
      silence.start(kSilenceTimeoutMs);
      deadline.start(std::max<qint64>(0, deadlineAt - Clock::instance().nowMs()));
    }

    co_await raw;
    silence.stop();
    deadline.stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString failure;
    bool notSent = false;
    bool redirect = false;
    if (cut != Cut::none || !status.isValid() || isTransportFailure(raw->error())) {
      failure = transportFailureText(raw, cut);
      notSent = cut == Cut::none && hops == 0 &&
                (raw->error() == QNetworkReply::ConnectionRefusedError || raw->error() == QNetworkReply::HostNotFoundError);
    } else if (const QByteArray location = raw->rawHeader("Location");
               isRedirect(status.toInt()) && !location.isEmpty()) {
      const QUrl next = target.resolved(QUrl::fromEncoded(location));
      redirect = true;
      if (!MyHttpOverrides::sameOrigin(target, next)) {
        failure = QStringLiteral("redirect to another origin not followed: ") + originOf(next);
      } else if (verb != Method::get && status.toInt() != 307 && status.toInt() != 308) {
        // the server may have acted on it before redirecting: a lost answer, never "not sent"
        failure = QStringLiteral("%1 redirect of a %2 not followed").arg(status.toInt()).arg(QLatin1String(verbName(verb)));
      } else if (hops >= kMaxRedirects) {
        failure = QStringLiteral("more than %1 redirects").arg(kMaxRedirects);
      } else {
        target = next;
        continue;
      }
    }
    if (!failure.isEmpty()) {
      // The screen says only "No Internet connection."; the log keeps what really happened.
      dd(QStringLiteral("%1 %2: %3 (%4)").arg(methodText(verb), loggableUrl(target), kNoInternet, failure));
      if (notSent) throw ApiProvider::NotSent(kNoInternet);
      if (redirect) throw ApiProvider::Redirected(kNoInternet);
      throw CustomException(kNoInternet);
    }
    break;
  }
  const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);

  ApiReply result;
  result.statusCode = status.toInt();
  result.redirected = target.adjusted(QUrl::StripTrailingSlash) != asked.adjusted(QUrl::StripTrailingSlash);
  if (result.redirected && !result.isSuccess()) {
    // not the asked route's answer: its caller takes no refusal from it
    dd(QStringLiteral("%1 %2: HTTP %3 came from %4").arg(methodText(verb), loggableUrl(asked)).arg(result.statusCode).arg(loggableUrl(target)));
  }
  result.headers = raw->rawHeaderPairs();
  result.bytes = raw->readAll();
  try {
    result.data = decodeReplyBody(result.bytes, opts.responseType, raw->rawHeader("Content-Type"));
  } catch (const outside_json::Refused& e) {
    dd(QStringLiteral("%1 %2: reply refused: %3").arg(methodText(verb), loggableUrl(target), QString::fromUtf8(e.what())));
    throw CustomException(kUnreadableReply);
  }
  if (result.isSuccess()) ServerClock::instance().observe(result);
  co_return result;
}
