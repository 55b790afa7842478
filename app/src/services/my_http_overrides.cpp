/*
 * Makes network clients that check server certificates and leave redirects to their caller.
 * install sets the process-wide TLS default, so it has to come before the requests.
 * createHttpClient records parentless clients of the application's thread in one shared list,
 * which stopKeptClients walks when the application object is destroyed.
 */
#include "services/my_http_overrides.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
#include <vector>

void MyHttpOverrides::install() {
#if QT_CONFIG(ssl)
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  QSslConfiguration::setDefaultConfiguration(ssl);
#endif
}

namespace {
// The clients of the application's thread kept for the whole run.
std::vector<QPointer<QNetworkAccessManager>>& keptClients() {
  // Allocated and never freed, so the list still exists whatever the order of destruction at exit;
  // a QPointer turns null if its client is deleted.
  static auto* const clients = new std::vector<QPointer<QNetworkAccessManager>>;
  return *clients;
}
}  // namespace

QNetworkAccessManager* MyHttpOverrides::createHttpClient(QObject* parent) {
  auto* client = new QNetworkAccessManager(parent);
  client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  QCoreApplication* app = QCoreApplication::instance();
  if (!parent && app && QThread::currentThread() == app->thread()) {
    // The list only grows, so it is empty once and the routine is registered once.
    if (keptClients().empty()) qAddPostRoutine(&MyHttpOverrides::stopKeptClients);
    keptClients().push_back(client);
  }
  return client;
}

void MyHttpOverrides::stopKeptClients() {
  // ends each client's connection thread (quit and wait); the client stays, and a later request
  // would start the thread again
  for (const QPointer<QNetworkAccessManager>& client : keptClients())
    if (client) client->clearConnectionCache();
}

bool MyHttpOverrides::sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  // An https address without a port equals one with port 443; for schemes other than http and
  // https a missing port (-1) matches only another missing one.
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort) == b.port(defaultPort);
}
