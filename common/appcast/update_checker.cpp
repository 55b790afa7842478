/*
 * Runs an update check as a chain of asynchronous steps: fetch the feed, pick its newest release,
 * download that release and save it once its signature verifies. checkNow() starts the chain, by
 * call or by timer, and onFeed() and onDownload() carry it on as the replies finish. busy_ stays
 * set across both requests. Once a request is out, each ending calls finish() before it emits its
 * signal, so a slot may start the next check at once.
 */
#include "update_checker.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QSaveFile>

#include "reply_limit.h"

namespace {
// A feed is a short list of releases.
constexpr qint64 kMaxFeedBytes = 4ll * 1024 * 1024;
}  // namespace

UpdateChecker::UpdateChecker(QByteArray publicKeyPem, QString currentVersion, QString downloadDir, QObject* parent)
    : QObject(parent),
      publicKey_(std::move(publicKeyPem)),
      currentVersion_(std::move(currentVersion)),
      downloadDir_(std::move(downloadDir)) {
  // Redirects may not step down from https to http. A transfer that stays silent for 60000 ms is
  // aborted, which still ends in finished, so a stalled server cannot leave busy_ set.
  net_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  net_.setTransferTimeout(60000);
  connect(&timer_, &QTimer::timeout, this, &UpdateChecker::checkNow);
}

void UpdateChecker::setCheckInterval(int seconds) {
  interval_ = qMax(0, seconds);
  // The first check comes one full interval after this call, and setting an interval again
  // restarts the countdown.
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
  const std::shared_ptr<const ReplyLimit::Body> body = ReplyLimit::collect(reply, kMaxFeedBytes);
  connect(reply, &QNetworkReply::finished, this, [this, reply, body] { onFeed(reply, *body); });
}

void UpdateChecker::finish() { busy_ = false; }

void UpdateChecker::onFeed(QNetworkReply* reply, const ReplyLimit::Body& body) {
  reply->deleteLater();
  if (body.tooLarge) {
    finish();
    Q_EMIT checkFailed(QStringLiteral("the feed is too large"));
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    finish();
    Q_EMIT checkFailed(reply->errorString());
    return;
  }
  const auto item = Appcast::newest(Appcast::parse(body.bytes));
  // A feed without a usable item counts as no update, as does one whose newest version equals
  // ours.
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
  // Never more than the feed says, nor than the ceiling: the bytes are held in memory until their
  // signature verifies, and the feed is as little trusted as the download.
  const bool feedLimits = wanted.length > 0 && wanted.length <= maxUpdateBytes_;
  // A length of 0, which a missing attribute also gives, or one above the ceiling leaves the
  // ceiling as the limit: with a ceiling of 512 MiB, a stated 600 MiB is held to 512.
  const std::shared_ptr<const ReplyLimit::Body> file =
      ReplyLimit::collect(download, feedLimits ? wanted.length : maxUpdateBytes_);
  connect(download, &QNetworkReply::finished, this,
          [this, download, wanted, file, feedLimits] { onDownload(download, wanted, *file, feedLimits); });
}

void UpdateChecker::onDownload(QNetworkReply* reply, const AppcastItem& item, const ReplyLimit::Body& downloaded,
                               bool feedLimits) {
  reply->deleteLater();
  finish();
  if (downloaded.tooLarge) {
    Q_EMIT updateRejected(item, feedLimits ? QStringLiteral("larger than its feed says")
                                           : QStringLiteral("larger than an update may be"));
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    Q_EMIT checkFailed(reply->errorString());
    return;
  }
  const QByteArray& body = downloaded.bytes;
  // Verified in memory first: nothing unverified ever reaches the disk.
  if (!Appcast::verifyDsa(body, item.dsaSignature, publicKey_)) {
    Q_EMIT updateRejected(item, QStringLiteral("signature does not verify"));
    return;
  }
  QString name = QFileInfo(item.url.path()).fileName();
  // Only the last part of the URL path is used: "/files/app.bin" saves as "app.bin", while
  // "/files/" has no name and becomes "update.bin".
  if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name = QStringLiteral("update.bin");
  QDir().mkpath(downloadDir_);
  const QString path = QDir(downloadDir_).filePath(name);
  QSaveFile out(path);
  // QSaveFile writes to a temporary file and takes the final name in commit(), so a failed write
  // leaves an earlier file of that name as it was.
  if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
    Q_EMIT checkFailed(QStringLiteral("cannot save the update"));
    return;
  }
  Q_EMIT updateVerified(item, path);
}
