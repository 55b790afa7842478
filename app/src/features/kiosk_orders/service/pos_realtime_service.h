#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/clock.h"

class QWebSocket;

// The till's link to the real-time broadcaster (Pusher protocol 7): one WebSocket, subscribed to
// the restaurant's private channel "private-restaurant.<id>.pos", authorised through the back
// office. Order events are handed to `onOrderEvent`; `onSubscribed` hears every change between
// subscribed and not. Off without "REVERB_APP_KEY"; waits (with back-off) for a signed-in account.
class PosRealtimeService : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  using OrderEvent = std::function<void(const Json& data)>;
  using Subscribed = std::function<void(bool subscribed)>;

  static constexpr qint64 kPingIntervalMs = 25000;
  // No frame at all from the server for this long: the connection is dead.
  static constexpr qint64 kSilenceLimitMs = 2 * kPingIntervalMs;
  static constexpr qint64 kFirstBackoffMs = 1000;
  static constexpr qint64 kMaxBackoffMs = 30000;

  PosRealtimeService(OrderEvent onOrderEvent, Subscribed onSubscribed, QObject* parent = nullptr);
  ~PosRealtimeService() override;

  // ws for an http base URL, else wss; the base URL's host; `port`, else the base URL's own port.
  static QUrl buildWsUrl(const QUrl& baseUrl, const QString& appKey, std::optional<int> port);
  // The base URL without "/tevApiNew" and "/webservice_ionic", then "/broadcasting/auth".
  static QString authUrl(const QString& baseUrl);
  static QString channelName(qint64 restaurantId);

  // A broadcaster frame: its "event", and its "data" as an object (text holding one decoded,
  // anything else empty). None for a frame that is not a JSON object.
  struct Frame {
    QString event;
    Json data;
  };
  static std::optional<Frame> readFrame(const QString& text);

  // Starts connecting; returns at once.
  void _connect();
  // Stops for good; no reconnect follows.
  void dispose();
  // Drops the subscription and connects again when another account (or nobody) is signed in
  // than the one the connection was made for.
  void checkAccount();

  bool subscribed() const { return subscribed_; }
  bool disposed() const { return disposed_; }
  qint64 nextBackoffMs() const { return backoffMs_; }
  bool reconnectPending() const { return reconnect_.isActive(); }
  qint64 reconnectDelayMs() const { return reconnect_.isActive() ? reconnect_.interval() : 0; }
  // When the last frame from the server arrived (module clock); 0 before any.
  qint64 lastFrameAtMs() const { return lastFrameAtMs_; }

 private:
  struct Account {
    qint64 restaurantId = 0;
    QString token;
    bool operator==(const Account&) const = default;
  };
  static std::optional<Account> currentAccount();

  void _onFrame(const QString& text, qint64 restaurantId);
  QCoro::Task<void> _subscribe(QString socketId, qint64 restaurantId);
  void _startPinging();
  void _onDisconnected();
  void _closeSocket();
  void _scheduleReconnect();
  void _setConnected(bool connected);
  void _send(const Json& frame);
  void _heardFromServer();

  OrderEvent onOrderEvent_;
  Subscribed onSubscribed_;
  QWebSocket* socket_ = nullptr;
  quint64 generation_ = 0;  // which connection a late authorisation answer belongs to
  std::optional<Account> account_;
  ClockTimer reconnect_;
  ClockTimer ping_;
  ClockTimer silence_;
  qint64 backoffMs_ = kFirstBackoffMs;
  bool subscribed_ = false;
  bool disposed_ = false;
  qint64 lastFrameAtMs_ = 0;
};
