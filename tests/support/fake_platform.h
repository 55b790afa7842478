#pragma once
#include <QCborValue>
#include <functional>

#include "core/method_channel.h"
#include "qm_method_codec.h"

// Plays the native side of channels inside the process; each handler answers a method call.
class FakePlatform {
 public:
  using Call = std::function<QCborValue(const QString& method, const QCborValue& args)>;
  FakePlatform() { BinaryMessenger::setInstance(&messenger); }
  ~FakePlatform() { BinaryMessenger::setInstance(nullptr); }
  // `call` may throw QString (an error reply with that code).
  void answer(const QString& channel, Call call) {
    messenger.setPlatformHandler(channel, [call](const QByteArray& message, BinaryMessenger::Reply respond) {
      const auto decoded = qm::codec::decodeMethodCall(message);
      try {
        respond(qm::codec::encodeSuccess(call(decoded->method, decoded->args)));
      } catch (const QString& code) {
        respond(qm::codec::encodeError(code, code, {}));
      }
    });
  }
  InProcessMessenger messenger;
};
