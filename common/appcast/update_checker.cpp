#include "update_checker.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>

UpdateChecker::UpdateChecker(QByteArray publicKeyPem, QString currentVersion, QString downloadDir, QObject* parent)
    : QObject(parent),
      publicKey_(std::move(publicKeyPem)),
      currentVersion_(std::move(currentVersion)),
      downloadDir_(std::move(downloadDir)) {
  net_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  net_.setTransferTimeout(60000);
  connect(&timer_, &QTimer::timeout, this, &UpdateChecker::checkNow);
}

void UpdateChecker::setCheckInterval(int seconds) {
  interval_ = qMax(0, seconds);
  if (interval_ > 0)
    timer_.start(interval_ * 1000);
  else
    timer_.stop();
}

void UpdateChecker::checkNow() {
  if (busy_) return;
  if (!feed_.isValid() || feed_.isEmpty()) {
    Q_EMIT checkFailed(QStringLiteral("no feed"));
    return;
  }
  busy_ = true;
  QNetworkReply* reply = net_.get(QNetworkRequest(feed_));
  connect(reply, &QNetworkReply::finished, this, [this, reply] { onFeed(reply); });
}

void UpdateChecker::finish() { busy_ = false; }

void UpdateChecker::onFeed(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    finish();
    Q_EMIT checkFailed(reply->errorString());
    return;
  }
  const auto item = Appcast::newest(Appcast::parse(reply->readAll()));
  if (!item || Appcast::compareVersions(item->version, currentVersion_) <= 0) {
    finish();
    Q_EMIT noUpdate();
    return;
  }
  if (item->dsaSignature.isEmpty()) {
    finish();
    Q_EMIT updateRejected(*item, QStringLiteral("no signature"));
    return;
  }
  const AppcastItem wanted = *item;
  QNetworkReply* download = net_.get(QNetworkRequest(wanted.url));
  connect(download, &QNetworkReply::finished, this, [this, download, wanted] { onDownload(download, wanted); });
}

void UpdateChecker::onDownload(QNetworkReply* reply, const AppcastItem& item) {
  reply->deleteLater();
  finish();
  if (reply->error() != QNetworkReply::NoError) {
    Q_EMIT checkFailed(reply->errorString());
    return;
  }
  const QByteArray body = reply->readAll();
  // Verified in memory first: nothing unverified ever reaches the disk.
  if (!Appcast::verifyDsa(body, item.dsaSignature, publicKey_)) {
    Q_EMIT updateRejected(item, QStringLiteral("signature does not verify"));
    return;
  }
  QString name = QFileInfo(item.url.path()).fileName();
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name = QStringLiteral("update.bin");
  QDir().mkpath(downloadDir_);
  const QString path = QDir(downloadDir_).filePath(name);
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
    Q_EMIT checkFailed(QStringLiteral("cannot save the update"));
    return;
  }
  Q_EMIT updateVerified(item, path);
}
