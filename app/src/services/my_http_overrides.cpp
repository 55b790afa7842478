#include "services/my_http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

namespace {

const char* const kRefusedRedirect = "qm_refusedRedirect";

QString originOf(const QUrl& url) {
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString();
}

// Decides each redirect itself: the same origin is followed, any other one refused.
class SameOriginClient : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, data);
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    const bool userVerified = policy.isValid()
                                  ? policy.toInt() == QNetworkRequest::UserVerifiedRedirectPolicy
                                  : redirectPolicy() == QNetworkRequest::UserVerifiedRedirectPolicy;
    if (!userVerified) return reply;  // the caller chose its own policy for this request
    const QUrl origin = request.url();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin](const QUrl& target) {
      if (MyHttpOverrides::sameOrigin(origin, target)) {
        Q_EMIT reply->redirectAllowed();
        return;
      }
      reply->setProperty(kRefusedRedirect, originOf(target));
      // Later, out of the reply's own redirect handling.
      QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    });
    return reply;
  }
};

}  // namespace

void MyHttpOverrides::install() {
#if QT_CONFIG(ssl)
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  QSslConfiguration::setDefaultConfiguration(ssl);
#endif
}

QNetworkAccessManager* MyHttpOverrides::createHttpClient(QObject* parent) {
  auto* client = new SameOriginClient(parent);
  client->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  return client;
}

QString MyHttpOverrides::refusedRedirect(const QNetworkReply* reply) {
  return reply ? reply->property(kRefusedRedirect).toString() : QString();
}

bool MyHttpOverrides::sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}
