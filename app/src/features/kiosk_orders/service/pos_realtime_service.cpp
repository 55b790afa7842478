/*
 * Keeps one WebSocket to a Pusher-protocol server and passes new orders to a callback. _connect()
 * opens the socket; the server's greeting brings a socket id, _subscribe() has it authorised over
 * HTTP and sends the subscription, and the success frame marks the service as connected and starts
 * the pings. A lost, silent or outdated connection goes through _onDisconnected(), which closes it
 * and schedules another attempt with growing waits. A generation number, raised whenever a socket
 * is made or closed, lets late signals and replies from an earlier socket be ignored.
 */
#include "features/kiosk_orders/service/pos_realtime_service.h"

#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include "core/bloc.h"
#include "core/lifetime.h"
#include "enviroment/enviroment.h"
#include "features/kiosk_orders/models/incoming_order.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/storage.h"
#include "core/outside_json.h"

using Json = nlohmann::ordered_json;

namespace {

// The default gives "data" an empty object, so a ping still has both fields.
Json frame(const char* event, Json data = Json::object()) {
  Json f = Json::object();
  f["event"] = event;
  f["data"] = std::move(data);
  return f;
}

// "data" as an object: an object as is, a text holding one parsed, anything else empty.
Json dataObject(const Json& message) {
  const auto it = message.find("data");
  if (it == message.end()) return Json::object();
  if (it->is_object()) return *it;
  if (it->is_string()) {
    try {
      Json parsed = outside_json::parse(it->get<std::string>());
      if (parsed.is_object()) return parsed;
    } catch (const std::exception&) {
    }
  }
  return Json::object();
}

QString textAt(const Json& map, const char* key) {
  const auto it = map.find(key);
  // A missing key gives an empty text, which is why callers test with isEmpty().
  return it == map.end() ? QString() : IncomingJson::toText(*it);
}

}  // namespace

// Sets up three timers: one for the next attempt, one for pings, and one that ends a connection on
// which nothing has been heard for too long. The ping tick also checks whether the login has
// changed.
PosRealtimeService::PosRealtimeService(OrderEvent onOrderEvent, Subscribed onSubscribed, QObject* parent)
    : QObject(parent), onOrderEvent_(std::move(onOrderEvent)), onSubscribed_(std::move(onSubscribed)) {
  reconnect_.setSingleShot(true);
  connect(&reconnect_, &ClockTimer::timeout, this, [this] { _connect(); });
  connect(&ping_, &ClockTimer::timeout, this, [this] {
    _send(frame("pusher:ping"));
    checkAccount();
  });
  silence_.setSingleShot(true);
  connect(&silence_, &ClockTimer::timeout, this, [this] {
    dd(QStringLiteral("Realtime connection silent; reconnecting"));
    _onDisconnected();
  });
}

// Unlike dispose(), this does not report the lost connection, so the callback is not called while
// the object is being destroyed.
PosRealtimeService::~PosRealtimeService() {
  disposed_ = true;
  reconnect_.stop();
  _closeSocket();
}

QUrl PosRealtimeService::buildWsUrl(const QUrl& baseUrl, const QString& appKey, std::optional<int> port) {
  QUrl url;
  // Only plain "http" gives an unencrypted socket; other schemes give "wss".
  url.setScheme(baseUrl.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
  url.setHost(baseUrl.host());
  // The given port wins, then the one in the base URL; with neither, the scheme's default applies.
  // An http base on port 8080 with key "k" and no given port becomes ws on 8080 with path /app/k.
  if (port) url.setPort(*port);
  else if (baseUrl.port() != -1) url.setPort(baseUrl.port());
  url.setPath(QStringLiteral("/app/") + appKey);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("7"));
  query.addQueryItem(QStringLiteral("client"), QStringLiteral("quillmart-pos"));
  query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
  url.setQuery(query);
  return url;
}

// Removes the API suffixes from the end inwards, since the second is only at the end once the
// first is gone. A base ending in "/shop/webservice_ionic/tevApiNew/" becomes
// "/shop/broadcasting/auth". The chopped counts are the lengths of the suffixes and must change
// with them.
QString PosRealtimeService::authUrl(const QString& baseUrl) {
  QString url = baseUrl;
  if (url.endsWith(QLatin1String("/tevApiNew/"))) url.chop(11);
  else if (url.endsWith(QLatin1String("/tevApiNew"))) url.chop(10);
  if (url.endsWith(QLatin1String("/webservice_ionic"))) url.chop(17);
  return url + QStringLiteral("/broadcasting/auth");
}

// The "private-" prefix makes the server demand an authorised subscription, which _subscribe()
// obtains. Restaurant 42 gives "private-restaurant.42.pos".
QString PosRealtimeService::channelName(qint64 restaurantId) {
  return QStringLiteral("private-restaurant.") + QString::number(restaurantId) + QStringLiteral(".pos");
}

// Gives nothing when no login can be read. A login with an unusable id still gives an account,
// with restaurant 0, which _connect() turns away.
std::optional<PosRealtimeService::Account> PosRealtimeService::currentAccount() {
  std::optional<Json> user;
  try {
    user = Storage().getLoginUserJsonSync();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!user || !user->is_object()) return std::nullopt;
  Account a;
  const auto id = user->find("userid");
  if (id != user->end()) {
    // A whole decimal number only ("42"); anything else reads as 0.
    const QString text = IncomingJson::toText(*id).trimmed();
    bool ok = false;
    // A JSON 42.0 is refused although it is whole, and a number too large for 64 bits fails the
    // conversion; both give 0.
    const qint64 n = id->is_number_float() ? 0 : text.toLongLong(&ok);
    a.restaurantId = ok ? n : 0;
  }
  a.token = textAt(*user, "token");
  return a;
}

// An empty app key ends the attempt without a new one. A missing login or an unusable base URL
// schedules another, so a login made later is picked up.
void PosRealtimeService::_connect() {
  if (disposed_) return;
  const QString key = Enviroment::reverbAppKey();
  if (key.isEmpty()) return;  // off for the run
  const std::optional<Account> account = currentAccount();
  const QUrl base(Enviroment::baseUrl());
  if (!account || account->restaurantId <= 0 || !base.isValid() || base.host().isEmpty()) {
    _scheduleReconnect();
    return;
  }
  _closeSocket();
  // Remembered so that checkAccount() can tell when the stored login no longer matches this
  // connection.
  account_ = account;
  const qint64 restaurantId = account->restaurantId;
  const QUrl url = buildWsUrl(base, key, Enviroment::reverbPort());
  try {
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Each handler below keeps the number of its own socket. If this one gets 5 and closing it
    // raises the counter to 6, whatever it still delivers is dropped.
    const quint64 generation = ++generation_;
    connect(socket_, &QWebSocket::textMessageReceived, this, [this, restaurantId, generation](const QString& text) {
      if (generation != generation_) return;
      _heardFromServer();
      _onFrame(text, restaurantId);
    });
    connect(socket_, &QWebSocket::pong, this, [this, generation] {
      if (generation == generation_) _heardFromServer();
    });
    // One failure can raise both error and disconnected. The first one handled raises the
    // generation, so the second is ignored and the waiting time doubles only once.
    connect(socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, generation] {
      if (generation == generation_) _onDisconnected();
    });
    connect(socket_, &QWebSocket::disconnected, this, [this, generation] {
      if (generation == generation_) _onDisconnected();
    });
    // Started before open(), so a connection attempt that never gets an answer is ended as well.
    silence_.start(kSilenceLimitMs);
    socket_->open(url);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Realtime connect failed: ") + QString::fromUtf8(e.what()));
    _onDisconnected();
  }
}

void PosRealtimeService::_heardFromServer() {
  lastFrameAtMs_ = Clock::instance().nowMs();
  // Starts the limit afresh on every frame or pong, but not once the socket has been dropped.
  if (socket_) silence_.start(kSilenceLimitMs);
}

// Gives nothing only for text that is not a JSON object. An object without an event yields an
// empty name, which matches no branch of _onFrame().
std::optional<PosRealtimeService::Frame> PosRealtimeService::readFrame(const QString& text) {
  Json message;
  try {
    message = outside_json::parse(text.toStdString());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!message.is_object()) return std::nullopt;
  return Frame{textAt(message, "event"), dataObject(message)};
}

void PosRealtimeService::_onFrame(const QString& text, qint64 restaurantId) {
  const std::optional<Frame> read = readFrame(text);
  if (!read) return;
  const QString& event = read->event;
  const Json& data = read->data;
  if (event == QLatin1String("pusher:connection_established")) {
    const QString socketId = textAt(data, "socket_id");
    // The authorisation request must name this socket, so subscribing has to wait for the greeting
    // that brings its id.
    if (!socketId.isEmpty()) StateHolder::launch(_subscribe(socketId, restaurantId));
  } else if (event == QLatin1String("pusher_internal:subscription_succeeded")) {
    // Reset only here, not when the socket opens. A server that accepts connections but refuses
    // the subscription is therefore asked less and less often.
    backoffMs_ = kFirstBackoffMs;
    _setConnected(true);
    _startPinging();
    dd(QStringLiteral("Realtime subscribed (restaurant ") + QString::number(restaurantId) + QLatin1Char(')'));
  } else if (event == QLatin1String("pusher:ping")) {
    _send(frame("pusher:pong"));
  } else if (event == QLatin1String("pusher:pong")) {
    // Any frame already counts as a sign of life.
  } else if (event == QLatin1String("kiosk.order.placed") || event == QLatin1String("online.order.placed")) {
    const bool kiosk = event.startsWith(QLatin1String("kiosk"));
    dd((kiosk ? QStringLiteral("Realtime kiosk order: ") : QStringLiteral("Realtime online order: ")) +
       textAt(data, "ordergenerateid"));
    if (onOrderEvent_) onOrderEvent_(data);
  } else if (event == QLatin1String("pusher:error")) {
    dd(QStringLiteral("Realtime error frame: ") + QString::fromStdString(data.dump()));
  }
}

QCoro::Task<void> PosRealtimeService::_subscribe(QString socketId, qint64 restaurantId) {
  const QString channel = channelName(restaurantId);
  // Noted before the wait and compared after it, since the socket may be replaced while the
  // request runs.
  const quint64 generation = generation_;
  QString failure;
  QString signature;
  try {
    Json body = Json::object();
    body["socket_id"] = socketId.toStdString();
    body["channel_name"] = channel.toStdString();
    ApiProvider api;
    QCoro::Task<ApiReply> call = api.post(authUrl(Enviroment::baseUrl()), body);
    QCoro::Task<ApiReply> guardedCall = guardedAwait(QPointer<QObject>(this), std::move(call));
    const ApiReply reply = co_await std::move(guardedCall);
    Json map = reply.data;
    // The reply may arrive as text that holds JSON; then it is parsed here. Text that does not
    // parse ends in the catch below, like a failed request.
    if (map.is_string()) map = outside_json::parse(map.get<std::string>());
    if (!map.is_object()) throw std::runtime_error("the authorisation reply is not an object");
    signature = textAt(map, "auth");
    if (signature.isEmpty()) failure = QStringLiteral("empty auth signature");
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // An answer for a connection that has since been dropped or replaced is of no use.
  if (disposed_ || generation != generation_ || !socket_) co_return;
  if (!failure.isEmpty()) {
    dd(QStringLiteral("Realtime channel auth failed: ") + failure);
    // The signature was asked for with this socket's id, so the next attempt starts over with a
    // new socket rather than repeating the request.
    _closeSocket();
    _scheduleReconnect();
    co_return;
  }
  Json data = Json::object();
  data["auth"] = signature.toStdString();
  data["channel"] = channel.toStdString();
  _send(frame("pusher:subscribe", data));
}

void PosRealtimeService::_startPinging() {
  // Stopped first, so that a second success frame starts the interval afresh.
  ping_.stop();
  ping_.start(kPingIntervalMs);
}

// The callback runs first and may call dispose(): the flag is already false, closing twice does no
// harm, and _scheduleReconnect() returns once disposed.
void PosRealtimeService::_onDisconnected() {
  _setConnected(false);
  _closeSocket();
  _scheduleReconnect();
}

// May be called at any time; without a socket it only stops the two timers.
void PosRealtimeService::_closeSocket() {
  ping_.stop();
  silence_.stop();
  if (!socket_) return;
  ++generation_;  // stops listening to the old connection
  QWebSocket* socket = socket_;
  // Cleared before close(), so that nothing triggered by closing can reach the old socket through
  // this member.
  socket_ = nullptr;
  socket->disconnect(this);
  // A graceful close lets frames already written (an unsubscribe) reach the server first.
  connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
  // Deletes the socket after five seconds if the server never completes the close. The socket is
  // the timer's context, so the shot lapses if the socket is gone earlier.
  QTimer::singleShot(5000, socket, &QObject::deleteLater);
  socket->close();
}

void PosRealtimeService::_scheduleReconnect() {
  if (disposed_) return;
  // Leaves at most one attempt pending. The current wait is used first and then doubled: w, 2w, 4w
  // and so on, up to kMaxBackoffMs.
  reconnect_.stop();
  reconnect_.start(backoffMs_);
  backoffMs_ = std::min(backoffMs_ * 2, kMaxBackoffMs);
}

void PosRealtimeService::_setConnected(bool connected) {
  // Reports changes only, so several failed attempts in a row tell the owner once. The flag is set
  // before the callback, which may therefore call back into this object.
  if (connected == subscribed_) return;
  subscribed_ = connected;
  if (onSubscribed_) onSubscribed_(connected);
}

void PosRealtimeService::_send(const Json& f) {
  // A frame for a socket that is not open is dropped, not queued; a new connection subscribes from
  // scratch anyway.
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->sendTextMessage(QString::fromStdString(f.dump()));
}

void PosRealtimeService::checkAccount() {
  if (disposed_ || !socket_) return;
  // A logout counts as a change too, because no account differs from the remembered one. The
  // attempts that follow then wait for a new login.
  if (currentAccount() == account_) return;
  dd(QStringLiteral("Realtime account changed; reconnecting"));
  // The old channel is left by name before the socket goes, using the remembered account, as the
  // stored one is already different.
  if (subscribed_ && account_) {
    Json data = Json::object();
    data["channel"] = channelName(account_->restaurantId).toStdString();
    _send(frame("pusher:unsubscribe", data));
  }
  _onDisconnected();
}

// Sets disposed_ first, so a pending authorisation reply or a late reconnect does nothing. The
// owner is still told that the connection ended, if it was subscribed.
void PosRealtimeService::dispose() {
  disposed_ = true;
  reconnect_.stop();
  _setConnected(false);
  _closeSocket();
}
