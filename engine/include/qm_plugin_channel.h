#pragma once
// Plugin side of a method channel: decodes calls from the module, and answers them (now or later).
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "qm_method_codec.h"
#include "quillmart_engine.h"

namespace qm {

// One answer to one call; copies share it, and only the first answer counts.
class MethodResult {
 public:
  MethodResult(QmMessengerRef messenger, QmResponseHandle* handle)
      : state_(std::make_shared<State>(State{messenger, handle})) {}
  void success(const QCborValue& result = {}) const { send(codec::encodeSuccess(result)); }
  void error(const QString& code, const QString& message = {}, const QCborValue& details = {}) const {
    send(codec::encodeError(code, message, details));
  }
  void notImplemented(const QString& method) const {
    error(QStringLiteral("not_implemented"), QStringLiteral("%1 is not implemented.").arg(method));
  }

 private:
  struct State {
    QmMessengerRef messenger;
    QmResponseHandle* handle;
  };
  void send(const QByteArray& bytes) const {
    if (!state_->handle) return;
    QmMessengerSendResponse(state_->messenger, state_->handle, reinterpret_cast<const uint8_t*>(bytes.constData()),
                            size_t(bytes.size()));
    state_->handle = nullptr;
  }
  std::shared_ptr<State> state_;
};

class PluginMethodChannel {
 public:
  using Handler = std::function<void(const QString& method, const QCborValue& args, const MethodResult& result)>;

  PluginMethodChannel(QmMessengerRef messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
  ~PluginMethodChannel() { QmMessengerSetMessageHandler(messenger_, name_.c_str(), nullptr, nullptr); }
  PluginMethodChannel(const PluginMethodChannel&) = delete;
  PluginMethodChannel& operator=(const PluginMethodChannel&) = delete;

  void setMethodCallHandler(Handler handler) {
    handler_ = std::move(handler);
    QmMessengerSetMessageHandler(messenger_, name_.c_str(), handler_ ? &PluginMethodChannel::onMessage : nullptr,
                                 this);
  }

  // Sends a value to the module on this channel as a success envelope (events, no reply).
  void sendEvent(const QCborValue& value) {
    QByteArray bytes = codec::encodeSuccess(value);
    QmMessengerSend(messenger_, name_.c_str(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                    size_t(bytes.size()), nullptr, nullptr);
  }

  const std::string& name() const { return name_; }

 private:
  static void onMessage(QmMessengerRef messenger, const char*, const uint8_t* data, size_t size,
                        QmResponseHandle* response, void* userData) {
    auto* self = static_cast<PluginMethodChannel*>(userData);
    MethodResult result(messenger, response);
    auto call = codec::decodeMethodCall(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!call) {
      result.error(QStringLiteral("bad_call"), QStringLiteral("The call could not be read."));
      return;
    }
    self->handler_(call->method, call->args, result);
  }

  QmMessengerRef messenger_;
  std::string name_;
  Handler handler_;
};

// Hands a C++ plugin object to the registrar, which deletes it with the engine.
template <typename T>
void addPlugin(QmPluginRegistrarRef registrar, std::unique_ptr<T> plugin) {
  QmPluginRegistrarAddPlugin(registrar, plugin.release(), [](void* p) { delete static_cast<T*>(p); });
}

}  // namespace qm
