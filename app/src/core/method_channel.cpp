/*
 * Carries method calls and events as bytes over named channels, through the host's function table
 * or, inside the process, through queued lookups in two handler maps. A call is encoded and sent,
 * and its coroutine is parked in a ReplyAwaiter until a reply or the time-out settles the shared
 * PendingCall; the bytes are then decoded into a value or a PlatformException. An empty optional
 * stands for nobody handling the channel all along the way. No state here is locked, so calls and
 * replies belong on one thread.
 */
#include "core/method_channel.h"

#include <QCoreApplication>
#include <QTimer>
#include <coroutine>
#include <map>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/move_only_awaiter.h"
#include "qm_method_codec.h"
#include "quillmart_module.h"

namespace {

BinaryMessenger* processMessenger = nullptr;

// Runs `fn` later on the event loop.
void post(std::function<void()> fn) { QTimer::singleShot(0, QCoreApplication::instance(), std::move(fn)); }

// One call in flight. Shared with the messenger's reply callback and the time-out, so whichever
// comes second finds the call settled and does nothing, even after the caller is gone.
struct PendingCall {
  std::coroutine_handle<> handle;
  std::optional<QByteArray> reply;
  bool settled = false;
  bool timedOut = false;
  std::unique_ptr<ClockTimer> timer;

  // Callers check `settled` first, since a coroutine handle may be resumed only once per
  // suspension. The flag is set before resuming because the coroutine runs on inside resume(),
  // where the other side could come in.
  void settle() {
    settled = true;
    if (timer) timer->stop();
    handle.resume();
  }
};

// Waits for the reply to one message, or for the time limit (0: none).
struct ReplyAwaiter {
  BinaryMessenger* messenger;
  QString channel;
  QByteArray message;
  qint64 timeoutMs;
  std::shared_ptr<PendingCall> call = std::make_shared<PendingCall>();
  MoveOnlyAwaiter moveOnly{};

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    call->handle = handle;
    // Without a messenger the call still suspends and resumes from the event loop with no reply,
    // which keeps the rule that answers never arrive inside the call.
    if (!messenger) {
      post([handle] { handle.resume(); });
      return;
    }
    if (timeoutMs > 0) {
      call->timer = std::make_unique<ClockTimer>();
      call->timer->setSingleShot(true);
      // Weak, since the call owns the timer and the timer's connection owns this lambda: a strong
      // pointer would keep all three alive.
      std::weak_ptr<PendingCall> weak = call;
      QObject::connect(call->timer.get(), &ClockTimer::timeout, call->timer.get(), [weak] {
        const auto c = weak.lock();
        if (!c || c->settled) return;
        c->timedOut = true;
        c->settle();
      });
      call->timer->start(timeoutMs);
    }
    // The strong pointer keeps the call's state for a reply that comes after the time-out.
    messenger->send(channel, message, [c = call](std::optional<QByteArray> r) {
      if (c->settled) return;  // too late: the caller has had its time-out
      c->reply = std::move(r);
      c->settle();
    });
  }
  std::optional<QByteArray> await_resume() {
    // The timer may be the one whose signal resumed us: let it go later.
    if (call->timer) call->timer.release()->deleteLater();
    return std::move(call->reply);
  }
};
}  // namespace

PlatformException::PlatformException(QString code, QString message, QCborValue details)
    : code(std::move(code)), message(std::move(message)), details(std::move(details)) {
  // Read through `this` because the parameters of the same names have been moved from. The bytes
  // are stored so that the pointer what() returns stays valid.
  what_ = (this->code + QStringLiteral(": ") + this->message).toUtf8();
}

BinaryMessenger* BinaryMessenger::instance() { return processMessenger; }
void BinaryMessenger::setInstance(BinaryMessenger* messenger) { processMessenger = messenger; }

struct ModuleContextMessenger::Impl {
  QmModuleContext context;
  std::map<std::string, std::unique_ptr<Handler>> handlers;
};

namespace {

struct PendingReply {
  BinaryMessenger::Reply reply;
};

void onContextReply(const uint8_t* data, size_t size, void* userData) {
  // Takes back what send() released, so this callback must run exactly once for each message.
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(userData));
  if (!pending->reply) return;
  if (!data) pending->reply(std::nullopt);
  else pending->reply(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
}

}  // namespace

ModuleContextMessenger::ModuleContextMessenger(const QmModuleContext& context) : d(new Impl{context, {}}) {}

ModuleContextMessenger::~ModuleContextMessenger() {
  for (auto& [channel, handler] : d->handlers) {
    // The host holds `this` as user data, so each channel is unregistered before the object goes.
    if (d->context.set_handler) d->context.set_handler(d->context.messenger, channel.c_str(), nullptr, nullptr);
  }
  delete d;
}

void ModuleContextMessenger::send(const QString& channel, const QByteArray& message, Reply reply) {
  // Owned by onContextReply from here: the host calls it after a successful send, the posted call
  // does after a failed one.
  auto* pending = new PendingReply{std::move(reply)};
  QByteArray name = channel.toUtf8();
  bool sent = d->context.send &&
              d->context.send(d->context.messenger, name.constData(),
                              reinterpret_cast<const uint8_t*>(message.constData()), size_t(message.size()),
                              &onContextReply, pending);
  if (!sent) {
    // The engine is gone: nobody will answer.
    post([pending] { onContextReply(nullptr, 0, pending); });
  }
}

void ModuleContextMessenger::setMessageHandler(const QString& channel, Handler handler) {
  std::string name = channel.toStdString();
  if (!d->context.set_handler) return;
  if (!handler) {
    d->context.set_handler(d->context.messenger, name.c_str(), nullptr, nullptr);
    d->handlers.erase(name);
    return;
  }
  auto& slot = d->handlers[name];
  slot = std::make_unique<Handler>(std::move(handler));
  d->context.set_handler(
      d->context.messenger, name.c_str(),
      [](const char* ch, const uint8_t* data, size_t size, QmModuleResponse* response, void* userData) {
        // Looked up by channel each time, so a replaced handler is never called stale.
        auto* self = static_cast<ModuleContextMessenger*>(userData);
        auto it = self->d->handlers.find(ch);
        QmModuleContext context = self->d->context;
        // Holds the context by value, so a handler may answer later without reaching back into
        // this object.
        Reply respond = [context, response](std::optional<QByteArray> bytes) {
          if (bytes) {
            context.send_response(context.messenger, response, reinterpret_cast<const uint8_t*>(bytes->constData()),
                                  size_t(bytes->size()));
          } else {
            context.send_response(context.messenger, response, nullptr, 0);
          }
        };
        if (it == self->d->handlers.end()) {
          respond(std::nullopt);
          return;
        }
        // A copy, because the handler may replace or remove itself while it runs.
        Handler handler = *it->second;
        handler(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), std::move(respond));
      },
      this);
}

void InProcessMessenger::deliver(QHash<QString, Handler>& handlers, const QString& channel,
                                 const QByteArray& message, Reply reply) {
  // The map is searched at delivery, not at sending, so a handler set in between counts. The
  // reference to it stays valid because context_, declared after the maps, is destroyed first and
  // takes queued deliveries with it.
  QTimer::singleShot(0, &context_, [&handlers, channel, message, reply = std::move(reply)]() mutable {
    auto it = handlers.find(channel);
    if (it == handlers.end()) {
      if (reply) reply(std::nullopt);
      return;
    }
    Handler handler = it.value();
    handler(message, [reply = std::move(reply)](std::optional<QByteArray> bytes) mutable {
      if (!reply) return;
      // One more pass of the event loop, so the reply never runs inside the handler that gives it.
      post([reply = std::move(reply), bytes = std::move(bytes)] { reply(bytes); });
    });
  });
}

void InProcessMessenger::send(const QString& channel, const QByteArray& message, Reply reply) {
  deliver(platform_, channel, message, std::move(reply));
}

void InProcessMessenger::setMessageHandler(const QString& channel, Handler handler) {
  if (handler) module_.insert(channel, std::move(handler));
  else module_.remove(channel);
}

void InProcessMessenger::setPlatformHandler(const QString& channel, Handler handler) {
  if (handler) platform_.insert(channel, std::move(handler));
  else platform_.remove(channel);
}

void InProcessMessenger::sendToModule(const QString& channel, const QByteArray& message, Reply reply) {
  deliver(module_, channel, message, std::move(reply));
}

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

QCoro::Task<QCborValue> MethodChannel::invokeMethod(QString method, QCborValue arguments) const {
  BinaryMessenger* messenger = messenger_ ? messenger_ : BinaryMessenger::instance();
  // Copied, like the time limit below, so nothing after the wait reads a member of the channel
  // object.
  QString channel = name_;
  // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
  ReplyAwaiter awaiter{messenger, channel, qm::codec::encodeMethodCall(method, arguments), timeoutMs_};
  const std::shared_ptr<PendingCall> call = awaiter.call;  // the awaiter may be moved into the coroutine
  const qint64 timeoutMs = awaiter.timeoutMs;
  std::optional<QByteArray> bytes = co_await std::move(awaiter);
  // Checked before decoding: a time-out and an unhandled channel both leave `bytes` empty, and
  // only this flag tells them apart.
  if (call->timedOut)
    throw PlatformException(QStringLiteral("timeout"), QStringLiteral("No reply to method %1 on channel %2 within %3 ms")
                                                           .arg(method, channel)
                                                           .arg(timeoutMs));
  // No reply is decoded as an empty message.
  qm::codec::Reply reply = qm::codec::decodeReply(bytes.value_or(QByteArray()));
  switch (reply.kind) {
    case qm::codec::Reply::Kind::Success:
      co_return reply.result;
    case qm::codec::Reply::Kind::Error:
      throw PlatformException(reply.code, reply.message, reply.details);
    case qm::codec::Reply::Kind::Missing:
      break;
  }
  throw PlatformException(QStringLiteral("missing_plugin"),
                          QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel));
}

EventChannel::EventChannel(QString name, BinaryMessenger* messenger)
    : name_(std::move(name)), messenger_(messenger) {}

void EventChannel::listen(std::function<void(const QCborValue&)> onEvent) {
  BinaryMessenger* messenger = messenger_ ? messenger_ : BinaryMessenger::instance();
  // The messenger is looked up now, not at each event, so listening before one is installed
  // registers nothing.
  if (!messenger) return;
  if (!onEvent) {
    messenger->setMessageHandler(name_, nullptr);
    return;
  }
  messenger->setMessageHandler(name_, [onEvent](const QByteArray& message, BinaryMessenger::Reply respond) {
    qm::codec::Reply event = qm::codec::decodeReply(message);
    if (event.kind == qm::codec::Reply::Kind::Success) onEvent(event.result);
    // Messages that do not decode as a success are skipped, but they are answered all the same so
    // the sender is not left waiting.
    respond(QByteArray());
  });
}
