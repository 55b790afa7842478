#pragma once
#include <QObject>

class QNetworkAccessManager;

// How every HTTP client of the process is made: the platform's client with normal certificate
// verification (a server certificate that does not verify fails the connection).
class MyHttpOverrides {
 public:
  // Run once at start, before any request.
  static void install();
  static QNetworkAccessManager* createHttpClient(QObject* parent = nullptr);
};
