#include "services/my_http_overrides.h"

#include <QNetworkAccessManager>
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
  client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  return client;
}
