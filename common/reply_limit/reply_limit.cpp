#include "reply_limit.h"

#include <QNetworkReply>
#include <algorithm>

std::shared_ptr<const ReplyLimit::Body> ReplyLimit::collect(QNetworkReply* reply, qint64 maxBytes) {
  auto body = std::make_shared<Body>();
  // The network thread reads only this far ahead of us, so a reply past the limit never piles
  // up in memory before it is seen.
  constexpr qint64 kAhead = 1024 * 1024;
  reply->setReadBufferSize(kAhead);
  const auto stop = [reply, body] {
    body->tooLarge = true;
    body->bytes = QByteArray();
    reply->abort();
  };
  const auto drain = [reply, body, maxBytes, stop] {
    if (body->tooLarge) return;
    // read(n) sets aside n bytes first: never ask for more than has come.
    const QByteArray part = reply->read(std::min(maxBytes + 1 - body->bytes.size(), reply->bytesAvailable()));
    body->bytes += part;
    if (body->bytes.size() > maxBytes) stop();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, body, maxBytes, stop] {
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!body->tooLarge && declared.isValid() && declared.toLongLong() > maxBytes) stop();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
  // Made before the caller waits for `finished`, so this runs first and takes what is left.
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, drain] {
    while (reply->bytesAvailable() > 0) {
      const qint64 before = reply->bytesAvailable();
      drain();
      if (reply->bytesAvailable() >= before) break;  // stopped, or nothing more to take
    }
  });
  return body;
}
