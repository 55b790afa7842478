#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

// How every HTTP client of the process is made: the platform's client with normal certificate
// verification (a server certificate that does not verify fails the connection) that follows no
// redirect by itself. Qt would copy every header of the request ("Authorization", "bearerAuth") to
// any host a server redirects to, and a 307/308 would post the body there as well; the caller
// follows a redirect only within the origin (sameOrigin) instead.
class MyHttpOverrides {
 public:
  // Run once at start, before any request.
  static void install();
  // Without a parent, the client is kept for the whole run (replies may refer to it while the
  // program ends), but its connection thread stops before the application object goes: that
  // thread must not handle an event once the application is gone.
  static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);
  // Stops the connection threads of the clients kept for the whole run; run as the application
  // object goes.
  static void stopKeptClients();

  // Whether `a` and `b` have the same scheme, host and port.
  static bool sameOrigin(const QUrl& a, const QUrl& b);
};
