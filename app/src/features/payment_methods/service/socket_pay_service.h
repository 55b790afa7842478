#pragma once
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/clock.h"
#include "tables/payment_table.h"

class QWebSocket;

// The messages of one gateway socket, for whoever listens: a listener hears what arrives after
// it connected to `message`, and `ended` once when the socket's link closes.
class GatewayMessageStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool isClosed() const { return closed_; }

 Q_SIGNALS:
  void message(const QString& text);
  void ended();

 private:
  friend class SocketPayService;
  void add(const QString& text) {
    if (!closed_) Q_EMIT message(text);
  }
  void close() {
    if (closed_) return;
    closed_ = true;
    Q_EMIT ended();
  }
  bool closed_ = false;
};

// The one WebSocket link of the process to a card-payment gateway on the local network. A link is
// verified by any reply to the connect frame within 5 s, kept with a ping every 30 s and dropped
// after 60 s without a message. Failures end in the log and the connected flag, never in an
// exception. Frames can carry card data: the log gets a frame's kind and length only.
class SocketPayService : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  static constexpr qint64 kHandshakeMs = 5000;
  static constexpr qint64 kHeartbeatMs = 30000;
  static constexpr qint64 kSilenceMs = 60000;

  // The process's link, made on first use and kept for the run.
  static SocketPayService& instance();
  explicit SocketPayService(QObject* parent = nullptr);  // tests make their own
  ~SocketPayService() override;

  // True when linked. An address given is kept for later calls; there is no built-in one, so a
  // link never set up answers false ("not configured").
  QCoro::Task<bool> connect(std::optional<QString> serverUrl = std::nullopt);
  QCoro::Task<void> disconnect();
  void sendMessage(const Json& message);
  // The current socket's messages, or nullptr while no socket exists.
  GatewayMessageStream* messageStream() const { return stream_; }

  QString serverUrl;
  bool isConnected() const { return connected_; }
  bool hasSocket() const { return socket_ != nullptr; }

  // The address of an active row's "gateway" text: the host before a colon and the whole number
  // after it as the port (5000 when there is none or it is not a number).
  static QString gatewayUrl(const QString& gateway);
  // What the more menu does when the payment setup closes: drops the link and links to the active
  // row's gateway. None when no active row holds a "gateway"; false when linking failed.
  QCoro::Task<std::optional<bool>> relinkToActive(PaymentQueries queries);

  // "yyyy-MM-ddTHH:mm:ss.zzz" in local time, as the frames carry it.
  static QString timestamp(const QDateTime& at);

 private:
  struct Handshake;
  QCoro::Task<void> _closeConnection();
  void _onMessage(quint64 generation, const QString& text);
  void _onEnd(quint64 generation, const QString& error);
  void _startHeartbeat();
  bool _sendFrame(const Json& frame);

  QWebSocket* socket_ = nullptr;
  QPointer<GatewayMessageStream> stream_;
  std::shared_ptr<Handshake> handshake_;
  quint64 generation_ = 0;  // which socket the handlers belong to
  bool connected_ = false;
  bool silenceExpired_ = false;
  ClockTimer heartbeat_;
  ClockTimer silence_;
};
