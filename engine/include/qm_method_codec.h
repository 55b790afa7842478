/*
 * Packs method calls and their answers into CBOR bytes and unpacks them again, keeping no state
 * between calls. The two reply encoders share one decoder, which tells their output apart by the
 * length of the array. Decoders report unreadable input through their return value.
 */
#pragma once
// Method calls and replies on channels, as CBOR:
//   call    {"method": text, "args": any}
//   success [result]
//   error   [code, message, details]
// An empty reply means nobody handles the channel.
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <optional>

namespace qm::codec {

struct MethodCall {
  QString method;
  QCborValue args;
};

// Only the fields of the given kind are filled. A default Reply is already Missing, and
// decodeReply returns it untouched for empty input.
struct Reply {
  enum class Kind { Success, Error, Missing };
  Kind kind = Kind::Missing;
  QCborValue result;  // Success
  QString code;       // Error
  QString message;
  QCborValue details;
};

inline QByteArray encodeMethodCall(const QString& method, const QCborValue& args = {}) {
  QCborMap call;
  call.insert(QStringLiteral("method"), method);
  call.insert(QStringLiteral("args"), args);
  return call.toCborValue().toCbor();
}

inline std::optional<MethodCall> decodeMethodCall(const QByteArray& bytes) {
  QCborValue value = QCborValue::fromCbor(bytes);
  if (!value.isMap()) return std::nullopt;
  QCborMap map = value.toMap();
  // The method must be text, but a missing args entry is accepted and comes out as an undefined
  // value.
  QCborValue method = map.value(QStringLiteral("method"));
  if (!method.isString()) return std::nullopt;
  return MethodCall{method.toString(), map.value(QStringLiteral("args"))};
}

inline QByteArray encodeSuccess(const QCborValue& result = {}) { return QCborArray{result}.toCborValue().toCbor(); }

inline QByteArray encodeError(const QString& code, const QString& message = {}, const QCborValue& details = {}) {
  return QCborArray{code, message, details}.toCborValue().toCbor();
}

inline Reply decodeReply(const QByteArray& bytes) {
  Reply reply;
  if (bytes.isEmpty()) return reply;
  QCborValue value = QCborValue::fromCbor(bytes);
  QCborArray array = value.toArray();
  // The length decides: [5] is a success with result 5, and ["busy", "Try later", null] is an
  // error with code busy.
  if (value.isArray() && array.size() == 1) {
    reply.kind = Reply::Kind::Success;
    reply.result = array.at(0);
  } else if (value.isArray() && array.size() == 3 && array.at(0).isString()) {
    reply.kind = Reply::Kind::Error;
    reply.code = array.at(0).toString();
    reply.message = array.at(1).toString();
    reply.details = array.at(2);
  } else {
    // Bytes of any other shape become an error as well, so Missing stands for an empty reply
    // alone.
    reply.kind = Reply::Kind::Error;
    reply.code = QStringLiteral("bad_reply");
    reply.message = QStringLiteral("The reply could not be read.");
  }
  return reply;
}

}  // namespace qm::codec
