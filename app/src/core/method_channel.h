#pragma once
// Calls from the module to the native plugins on named channels.
//
//   MethodChannel channel(QStringLiteral("quillmart/secure_storage"));
//   try {
//     QCborValue value = co_await channel.invokeMethod(QStringLiteral("read"), QCborMap{{"key", "cart"}});
//   } catch (const PlatformException& e) {
//     // e.code: "missing_plugin" when nobody answers the channel, "timeout" when the plugin stays
//     // silent past the channel's time limit, else the plugin's error code
//   }
//
// Replies always arrive later on the event loop, never inside the call. Tests install an
// InProcessMessenger and answer channels themselves.
#include <QByteArray>
#include <QCborValue>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

struct QmModuleContext;

// A failed call: the plugin's error, code "missing_plugin" when the channel has no handler, or
// "timeout" when the plugin did not answer in time.
class PlatformException : public std::exception {
 public:
  PlatformException(QString code, QString message, QCborValue details = {});
  const char* what() const noexcept override { return what_.constData(); }
  QString code;
  QString message;
  QCborValue details;

 private:
  QByteArray what_;
};

// Bytes on named channels. `std::nullopt` as a reply: nobody handles the channel.
class BinaryMessenger {
 public:
  using Reply = std::function<void(std::optional<QByteArray>)>;
  // Receives messages the host side sends on a channel; answer through `respond` once.
  using Handler = std::function<void(const QByteArray& message, Reply respond)>;

  virtual ~BinaryMessenger() = default;
  virtual void send(const QString& channel, const QByteArray& message, Reply reply) = 0;
  // A null handler removes it.
  virtual void setMessageHandler(const QString& channel, Handler handler) = 0;

  // The process-wide messenger (set by the entry point); null before.
  static BinaryMessenger* instance();
  // Not owned; nullptr removes it.
  static void setInstance(BinaryMessenger* messenger);
};

// The engine's messenger, from the context the entry point receives.
class ModuleContextMessenger : public BinaryMessenger {
 public:
  explicit ModuleContextMessenger(const QmModuleContext& context);
  ~ModuleContextMessenger() override;
  void send(const QString& channel, const QByteArray& message, Reply reply) override;
  void setMessageHandler(const QString& channel, Handler handler) override;

 private:
  struct Impl;
  Impl* d;
};

// A messenger inside the process, for tests: they play the plugins with setPlatformHandler and
// push messages to the module's handlers with sendToModule.
class InProcessMessenger : public BinaryMessenger {
 public:
  void send(const QString& channel, const QByteArray& message, Reply reply) override;
  void setMessageHandler(const QString& channel, Handler handler) override;
  void setPlatformHandler(const QString& channel, Handler handler);
  void sendToModule(const QString& channel, const QByteArray& message, Reply reply = {});

 private:
  void deliver(QHash<QString, Handler>& handlers, const QString& channel, const QByteArray& message, Reply reply);
  QHash<QString, Handler> platform_;
  QHash<QString, Handler> module_;
  QObject context_;  // deliveries still queued when the messenger goes are dropped
};

class MethodChannel {
 public:
  // A plugin that has not answered by then is taken as stuck (on the module's clock).
  static constexpr qint64 kDefaultTimeoutMs = 30000;
  // For calls that wait on the user (a file or print dialog): no time limit.
  static constexpr qint64 kNoTimeout = 0;

  // `messenger` null: the process-wide one, looked up at each call.
  explicit MethodChannel(QString name, BinaryMessenger* messenger = nullptr);
  const QString& name() const { return name_; }
  // The time limit of each call on this channel; kNoTimeout (or less) waits without limit.
  void setTimeoutMs(qint64 ms) { timeoutMs_ = ms; }
  qint64 timeoutMs() const { return timeoutMs_; }
  // The result of the call; throws PlatformException on an error reply, when nobody answers
  // ("missing_plugin") and when no reply comes within the time limit ("timeout"; a later reply is dropped).
  QCoro::Task<QCborValue> invokeMethod(QString method, QCborValue arguments = {}) const;

 private:
  QString name_;
  BinaryMessenger* messenger_;
  qint64 timeoutMs_ = kDefaultTimeoutMs;
};

// Values the host side pushes on a channel (e.g. connectivity changes).
class EventChannel {
 public:
  explicit EventChannel(QString name, BinaryMessenger* messenger = nullptr);
  // Calls `onEvent` with each value; a null function stops listening.
  void listen(std::function<void(const QCborValue&)> onEvent);

 private:
  QString name_;
  BinaryMessenger* messenger_;
};
