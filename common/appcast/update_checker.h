#pragma once
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "appcast.h"
#include "reply_limit.h"

// Checks an appcast feed for a newer release, downloads it, and keeps it only when its DSA
// signature verifies against our public key. An update that does not verify is never kept or run;
// its download stops at the length the feed gives, and never goes past the update ceiling.
class UpdateChecker : public QObject {
  Q_OBJECT
 public:
  // The most an update may be: it is held in memory until its signature verifies.
  static constexpr qint64 kMaxUpdateBytes = 512ll * 1024 * 1024;

  UpdateChecker(QByteArray publicKeyPem, QString currentVersion, QString downloadDir, QObject* parent = nullptr);

  void setFeedUrl(const QUrl& url) { feed_ = url; }
  QUrl feedUrl() const { return feed_; }
  // Repeats the check every `seconds` (0 stops it).
  void setCheckInterval(int seconds);
  int checkInterval() const { return interval_; }
  // Starts one check in the background; a check already running is not doubled.
  void checkNow();
  bool isChecking() const { return busy_; }
  // A lower update ceiling (tests).
  void setMaxUpdateBytes(qint64 bytes) { maxUpdateBytes_ = bytes; }

 Q_SIGNALS:
  void noUpdate();
  void updateVerified(const AppcastItem& item, const QString& savedPath);
  void updateRejected(const AppcastItem& item, const QString& reason);
  void checkFailed(const QString& reason);

 private:
  void onFeed(QNetworkReply* reply, const ReplyLimit::Body& body);
  // `feedLimits`: the feed's length, not the ceiling, was the limit.
  void onDownload(QNetworkReply* reply, const AppcastItem& item, const ReplyLimit::Body& downloaded, bool feedLimits);
  void finish();

  QNetworkAccessManager net_;
  QTimer timer_;
  QByteArray publicKey_;
  QString currentVersion_;
  QString downloadDir_;
  QUrl feed_;
  int interval_ = 0;
  qint64 maxUpdateBytes_ = kMaxUpdateBytes;
  bool busy_ = false;
};
