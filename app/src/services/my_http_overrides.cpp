#include "services/my_http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

void MyHttpOverrides::install() {
#if QT_CONFIG(ssl)
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  QSslConfiguration::setDefaultConfiguration(ssl);
#endif
}

QNetworkAccessManager* MyHttpOverrides::createHttpClient(QObject* parent) {
  auto* client = new QNetworkAccessManager(parent);
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  return client;
}

bool MyHttpOverrides::sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}
