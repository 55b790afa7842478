#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <memory>

class QNetworkReply;

// Reads a download as it arrives and stops it before it grows past a size: when the length the
// server declares, or the bytes received, pass `maxBytes`, the reply is aborted (it finishes with
// OperationCanceledError), `tooLarge` turns true and the bytes are dropped. Nothing much more
// than `maxBytes` is ever held. Attach right after the request is made, before the event loop
// runs again; once the reply has finished, `bytes` is its whole body.
namespace ReplyLimit {
struct Body {
  QByteArray bytes;
  bool tooLarge = false;
};
std::shared_ptr<const Body> collect(QNetworkReply* reply, qint64 maxBytes);
}  // namespace ReplyLimit
