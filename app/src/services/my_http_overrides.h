#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// How every HTTP client of the process is made: the platform's client with normal certificate
// verification (a server certificate that does not verify fails the connection), following a
// redirect only within the origin (scheme, host and port) the request went to. Qt would copy every
// header of the request ("Authorization", "bearerAuth") to any host a server redirects to, and a
// 307/308 would post the body there as well; a redirect to another origin is refused instead.
class MyHttpOverrides {
 public:
  // Run once at start, before any request.
  static void install();
  static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);

  // The origin a redirect of `reply` tried to go to when it was refused (the reply then fails as
  // cancelled); empty otherwise.
  static QString refusedRedirect(const QNetworkReply* reply);
  // Whether `a` and `b` have the same scheme, host and port.
  static bool sameOrigin(const QUrl& a, const QUrl& b);
};
