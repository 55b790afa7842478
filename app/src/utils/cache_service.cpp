/*
 * Fetches a picture over HTTP and leaves it on disk under a fresh name. Failures, from a bad
 * status to a short write or an exception, end up as text in one error string; if that is still
 * empty at the end the path is returned, otherwise the text is logged and the caller gets nothing.
 */
#include "utils/cache_service.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

#include "services/api_provider.h"
#include "services/app_log.h"
#include "reply_limit.h"
#include "utils/picture_reader.h"

QCoro::Task<std::optional<QString>> CacheService::cacheImageToFile(std::optional<QString> url) {
  if (!url) co_return std::nullopt;
  const QString target =
      QDir::tempPath() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
  QString error;
  try {
    // Released with deleteLater because the coroutine may resume from inside one of the reply's
    // own signals, where an immediate delete would destroy the sender.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        ApiProvider::client()->get([&] {
          QNetworkRequest request{QUrl(*url)};
          request.setTransferTimeout(int(ApiProvider::kSilenceTimeoutMs));
          return request;
        }()),
        [](QNetworkReply* r) { r->deleteLater(); });
    const std::shared_ptr<const ReplyLimit::Body> body = ReplyLimit::collect(reply.get(), PictureReader::kMaxBytes);
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body->tooLarge) {
      error = QStringLiteral("larger than any picture read");
    } else if (status < 200 || status > 299) {
      // Status 0 means that no HTTP answer came, for example on a refused connection, so the
      // reply's own error text is used.
      error = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
    } else if (!PictureReader::isPicture(body->bytes)) {
      error = QStringLiteral("not a picture");
    } else {
      // Kept only when every byte reached the file: a full disk cuts a write short without an error.
      QFile file(target);
      const bool opened = file.open(QIODevice::WriteOnly);
      const bool whole = opened && file.write(body->bytes) == body->bytes.size() && file.flush();
      if (!whole) {
        // The message is taken before remove(), which closes the file and can replace its error.
        error = opened && file.error() == QFileDevice::NoError ? QStringLiteral("the file was cut short")
                                                                : file.errorString();
        file.remove();
      }
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (error.isEmpty()) co_return target;
  dd(QStringLiteral("Error caching image: ") + error);
  co_return std::nullopt;
}
