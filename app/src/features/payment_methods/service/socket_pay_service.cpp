/*
 * Keeps one WebSocket link to a payment gateway, from the address to the handshake, the heartbeat
 * and the teardown. connect() closes what is left of the last link, opens a socket and suspends on
 * a Handshake, which the first incoming frame, an ended link or the time limit completes; the
 * heartbeat starts only after that. Each socket's handlers carry the value of generation_ they
 * were made with and do nothing once it has moved on. Socket errors, a closed socket and a silent
 * one all end in _closeConnection(), which empties the members before it waits.
 */
#include "features/payment_methods/service/socket_pay_service.h"

#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QCoroSignal>
#include <chrono>
#include <coroutine>

#include "core/move_only_awaiter.h"
#include "services/app_log.h"

using Json = nlohmann::ordered_json;

namespace {
QString describe(const QString& kind, qsizetype length) {
  return QStringLiteral("%1 frame, %2 characters").arg(kind).arg(length);
}

// The event of a frame we send, for the log.
QString kindOf(const Json& frame) {
  // Only the two fixed names pass through to the log. Another event name reads as "message", so
  // text from a frame does not get there.
  if (frame.is_object() && frame.contains("event") && frame["event"].is_string()) {
    const std::string event = frame["event"].get<std::string>();
    if (event == "connect" || event == "ping") return QString::fromStdString(event);
  }
  return QStringLiteral("message");
}
}  // namespace

// The pending answer of one connect: set once by the first message, a failure or the time limit.
struct SocketPayService::Handshake {
  std::optional<bool> result;
  std::coroutine_handle<> waiter;
  QObject context;

  void complete(bool value) {
    // The first answer stands: once a message has set true, a later time limit or close cannot
    // turn it into false.
    if (result) return;
    result = value;
    // The waiting connect() is resumed from the event loop, not inside the signal handler or the
    // close that completes it. Emptying waiter first means it is resumed once at most, and a
    // resume still queued when context is destroyed is dropped.
    if (auto h = std::exchange(waiter, {})) QTimer::singleShot(0, &context, [h] { h.resume(); });
  }
  auto operator co_await() {
    struct Awaiter {
      Handshake* self;
      MoveOnlyAwaiter moveOnly{};
      // An answer that came before the co_await is taken without suspending.
      bool await_ready() const noexcept { return self->result.has_value(); }
      void await_suspend(std::coroutine_handle<> h) noexcept { self->waiter = h; }
      bool await_resume() const noexcept { return *self->result; }
    };
    return Awaiter{this};
  }
};

SocketPayService& SocketPayService::instance() {
  static SocketPayService* link = new SocketPayService();  // kept for the whole run
  return *link;
}

SocketPayService::SocketPayService(QObject* parent) : QObject(parent) {
  QObject::connect(&heartbeat_, &ClockTimer::timeout, this, [this] {
    // sendMessage() clears connected_ on a failure but leaves this timer running, so the next tick
    // stops it here.
    if (!connected_) {
      heartbeat_.stop();
      return;
    }
    if (!socket_) return;
    // A failed ping clears the flag and stops the timer but keeps the socket, which goes when it
    // ends by itself, when the silence limit fires or at the next connect() or disconnect().
    if (!_sendFrame(Json{{"event", "ping"}, {"timestamp", timestamp(Clock::instance().now()).toStdString()}})) {
      dd(QStringLiteral("Heartbeat failed: the socket did not take the frame"));
      connected_ = false;
      heartbeat_.stop();
    }
  });
  silence_.setSingleShot(true);
  QObject::connect(&silence_, &ClockTimer::timeout, this, [this] {
    dd(QStringLiteral("Stream timeout - connection lost"));
    silenceExpired_ = true;
    dd(QStringLiteral("WebSocket connection closed"));
    // _closeConnection() stops this timer, so when it fires it belongs to the current socket and
    // the current generation is the right one to pass.
    _onEnd(generation_, QString());
  });
}

SocketPayService::~SocketPayService() {
  heartbeat_.stop();
  silence_.stop();
  if (socket_) {
    // Cut off first, because the disconnected signal of abort() would otherwise run _onEnd() on an
    // object being destroyed.
    socket_->disconnect(this);
    socket_->abort();
    delete socket_;
  }
  if (stream_) stream_->close();
  delete stream_;
  // A connect() still waiting resumes after this object is gone, finds its QPointer null and
  // answers false without touching a member.
  if (handshake_) handshake_->complete(false);
}

QString SocketPayService::gatewayUrl(const QString& gateway) {
  const QStringList pieces = gateway.split(QLatin1Char(':'));
  bool ok = false;
  // "host:8080" gives port 8080, while "host" and "host:x" leave ok false and give 5000. A third
  // piece, as in "host:8080:1", is dropped.
  const int port = pieces.size() > 1 ? pieces.at(1).toInt(&ok) : 0;
  return QStringLiteral("ws://%1:%2").arg(pieces.at(0)).arg(ok ? port : 5000);
}

QCoro::Task<std::optional<bool>> SocketPayService::relinkToActive(PaymentQueries queries) {
  QPointer<SocketPayService> self(this);
  disconnect();  // not waited for: the connect below closes whatever is left
  std::optional<PaymentTableData> row;
  try {
    row = co_await queries.activeRow();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Payment gateway: cannot read the active gateway: ") + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  // A failed read, no active row and a row without a text "gateway" all answer none; true or false
  // comes from connect() alone. The service may be gone after the read, so self is tested first.
  if (!self || !row || !row->configs.is_object() || !row->configs.contains("gateway") ||
      !row->configs["gateway"].is_string()) {
    co_return std::nullopt;
  }
  const QString url = gatewayUrl(QString::fromStdString(row->configs["gateway"].get<std::string>()));
  co_return co_await connect(url);
}

QString SocketPayService::timestamp(const QDateTime& at) {
  return at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool SocketPayService::_sendFrame(const Json& frame) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
  const QString text = QString::fromStdString(frame.dump());
  return socket_->sendTextMessage(text) > 0 || text.isEmpty();
}

QCoro::Task<bool> SocketPayService::connect(std::optional<QString> url) {
  // Kept before it is checked, so a later connect() without an address tries this one again.
  if (url) serverUrl = *url;
  connected_ = false;
  co_await _closeConnection();
  QPointer<SocketPayService> self(this);
  if (!self) co_return false;
  dd(QStringLiteral("Connecting to ") + serverUrl);
  const QUrl address(serverUrl, QUrl::StrictMode);
  // An empty address and a malformed one differ only in the log: both answer false before a socket
  // is made, with the old link already closed.
  if (serverUrl.trimmed().isEmpty()) {
    dd(QStringLiteral("Failed to connect: payment gateway not configured"));
    co_return false;
  }
  if (!address.isValid() || (address.scheme() != QLatin1String("ws") && address.scheme() != QLatin1String("wss")) ||
      address.host().isEmpty()) {
    dd(QStringLiteral("Failed to connect: FormatException: not a gateway address") +
       (address.isValid() ? QString() : QStringLiteral(" (") + address.errorString() + QLatin1Char(')')));
    co_return false;
  }

  // Closing counts up too, so a first connect() goes from 0 to 1 in _closeConnection() and takes 2
  // here. The next close makes it 3, and handlers holding 2 return at once.
  const quint64 generation = ++generation_;
  auto handshake = std::make_shared<Handshake>();
  handshake_ = handshake;
  silenceExpired_ = false;
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  stream_ = new GatewayMessageStream(this);
  QWebSocket* socket = socket_;
  // The verifying message also goes to the stream, and it does so before connect() answers,
  // because the resume is queued. A listener attached after the answer does not hear it.
  QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, generation, handshake](const QString& text) {
    if (generation != generation_) return;
    handshake->complete(true);  // any first message verifies the link
    _onMessage(generation, text);
  });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, generation, handshake](const QByteArray& bytes) {
    if (generation != generation_) return;
    handshake->complete(true);
    _onMessage(generation, QString::fromUtf8(bytes));
  });
  QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, generation, socket](QAbstractSocket::SocketError) {
    if (generation != generation_) return;
    dd(QStringLiteral("WebSocket error: ") + socket->errorString());
    _onEnd(generation, socket->errorString());
  });
  QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation] {
    if (generation != generation_) return;
    dd(QStringLiteral("WebSocket connection closed"));
    _onEnd(generation, QString());
  });
  QObject::connect(socket, &QWebSocket::connected, this, [this, generation] {
    if (generation != generation_) return;
    _sendFrame(Json{{"event", "connect"}, {"timestamp", timestamp(Clock::instance().now()).toStdString()}});
  });
  // The silence limit already runs during the handshake, but at 60 s against 5 s the handshake
  // limit ends a mute attempt first.
  silence_.start(kSilenceMs);
  socket->open(address);

  ClockTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &ClockTimer::timeout, &handshake->context, [handshake] {
    if (handshake->result) return;
    dd(QStringLiteral("Connection verification timeout"));
    handshake->complete(false);
  });
  limit.start(kHandshakeMs);
  const bool verified = co_await *handshake;
  limit.stop();
  if (!self) co_return false;
  // The link may have closed between the first message and this queued resume. The result is still
  // true then, so the generation decides whether the socket is still ours.
  if (verified && generation == generation_ && socket_) {
    connected_ = true;
    _startHeartbeat();
    dd(QStringLiteral("Connected successfully"));
    co_return true;
  }
  dd(QStringLiteral("Connection failed or not verified"));
  // If the generation has moved on, this socket is already closed and the members may hold a newer
  // link, which must stay.
  if (generation == generation_) co_await _closeConnection();
  co_return false;
}

void SocketPayService::_onMessage(quint64 generation, const QString& text) {
  if (generation != generation_) return;
  // Only received frames push the limit on; the pings we send do not.
  if (!silenceExpired_) silence_.start(kSilenceMs);
  dd(QStringLiteral("Received: ") + describe(QStringLiteral("text"), text.size()));
  if (stream_ && !stream_->isClosed()) stream_->add(text);
}

void SocketPayService::_onEnd(quint64 generation, const QString&) {
  if (generation != generation_) return;  // an older socket touches nothing of a newer link
  connected_ = false;
  if (handshake_) handshake_->complete(false);
  _closeConnection();
}

void SocketPayService::_startHeartbeat() {
  heartbeat_.stop();
  heartbeat_.start(kHeartbeatMs);
}

// Up to its first co_await this runs at once in the caller, with the socket and stream already
// moved into locals. A caller that does not wait therefore finds the members empty, and nothing
// after the wait uses them, so a new link can fill them meanwhile.
QCoro::Task<void> SocketPayService::_closeConnection() {
  heartbeat_.stop();
  silence_.stop();
  ++generation_;  // the handlers of the socket closed here hear nothing more
  // a connect still verifying this socket answers false
  if (auto pending = std::exchange(handshake_, nullptr)) pending->complete(false);
  QWebSocket* socket = std::exchange(socket_, nullptr);
  GatewayMessageStream* stream = stream_.data();
  stream_ = nullptr;
  if (socket) {
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState) {
      QPointer<QWebSocket> guard(socket);
      socket->close();
      if (guard && guard->state() != QAbstractSocket::UnconnectedState) {
        // A gateway that does not finish the closing handshake holds this up for 2 s at most.
        auto closing = qCoro(socket, &QWebSocket::disconnected, std::chrono::milliseconds(2000));
        co_await std::move(closing);
      }
      if (guard) guard->deleteLater();
    } else {
      // A socket that is not connected has no closing handshake to wait for. Deletion is put off
      // because this can run inside one of the socket's own signals.
      socket->abort();
      socket->deleteLater();
    }
  }
  if (stream) {
    stream->close();
    stream->deleteLater();
  }
}

QCoro::Task<void> SocketPayService::disconnect() {
  dd(QStringLiteral("Disconnecting..."));
  // Cleared before the wait and not after it, so a connect() that succeeds meanwhile keeps its
  // flag.
  connected_ = false;
  co_await _closeConnection();
  dd(QStringLiteral("Disconnected"));
}

void SocketPayService::sendMessage(const Json& message) {
  // An open socket is not enough: messages are refused until the handshake has been verified.
  if (!connected_ || !socket_) {
    dd(QStringLiteral("Cannot send message: not connected"));
    return;
  }
  QString text;
  try {
    // dump() throws on text that is not valid UTF-8. As with a frame the socket does not take, the
    // flag then stays down until a new connect() succeeds.
    text = QString::fromStdString(message.dump());
  } catch (const std::exception& e) {
    dd(QStringLiteral("Failed to send message: ") + QString::fromUtf8(e.what()));
    connected_ = false;
    return;
  }
  if (socket_->sendTextMessage(text) <= 0 && !text.isEmpty()) {
    dd(QStringLiteral("Failed to send message: the socket did not take the frame"));
    connected_ = false;
    return;
  }
  dd(QStringLiteral("Message sent: ") + describe(kindOf(message), text.size()));
}
