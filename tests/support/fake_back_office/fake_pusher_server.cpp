/*
 * Plays the broadcaster's side of a WebSocket conversation: it greets a connection, checks its
 * subscriptions and passes on events that a test triggers. onConnection creates one Client per
 * socket, and onMessage then works on that record, whose channels decide whom trigger reaches. A
 * socket id must be issued before a private subscription can succeed, because the signature covers
 * it. Protocol frames leave through send, so mute silences them in one place.
 */
#include "support/fake_back_office/fake_pusher_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageAuthenticationCode>
#include <QTimer>
#include <QWebSocket>

using Json = nlohmann::ordered_json;

FakePusherServer::FakePusherServer(QString appKey, QString secret, QObject* parent)
    : QObject(parent),
      appKey_(std::move(appKey)),
      secret_(std::move(secret)),
      server_(QStringLiteral("fake-pusher"), QWebSocketServer::NonSecureMode) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QWebSocketServer::newConnection, this, &FakePusherServer::onConnection);
}

FakePusherServer::~FakePusherServer() {
  for (Client* c : clients_) {
    // Without this, abort() could run the disconnected handler, which deletes the same Client that
    // the loop deletes below.
    c->socket->disconnect(this);
    c->socket->abort();
    delete c->socket;
    delete c;
  }
}

QString FakePusherServer::signature(const QString& appKey, const QString& secret, const QString& socketId,
                                    const QString& channel) {
  // The signed text is the socket id, a colon and the channel, so a signature is good for one
  // connection and one channel only. For socket 1001.7919 and channel private-a it is
  // "1001.7919:private-a".
  const QByteArray mac = QMessageAuthenticationCode::hash((socketId + QLatin1Char(':') + channel).toUtf8(),
                                                          secret.toUtf8(), QCryptographicHash::Sha256);
  return appKey + QLatin1Char(':') + QString::fromLatin1(mac.toHex());
}

int FakePusherServer::openConnections() const { return int(clients_.size()); }

QStringList FakePusherServer::subscribedChannels() const {
  QStringList out;
  for (const Client* c : clients_) out << c->channels;
  return out;
}

QList<Json> FakePusherServer::framesNamed(const QString& event) const {
  QList<Json> out;
  for (const Frame& f : received)
    if (f.message.is_object() && f.message.value("event", "") == event.toStdString()) out << f.message;
  return out;
}

void FakePusherServer::send(QWebSocket* socket, const Json& frame) {
  // Only outgoing frames stop here: incoming ones are still recorded, subscriptions still change
  // and trigger still counts its receivers.
  if (mute) return;
  socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

void FakePusherServer::onConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    // The index is taken before the URL is appended, so it equals that URL's position: 0 for the
    // first connection.
    auto* client = new Client{socket, int(connectionUrls.size()), QString(), {}};
    connectionUrls << socket->requestUrl();
    clients_ << client;
    connect(socket, &QWebSocket::textMessageReceived, this, [this, client](const QString& text) { onMessage(client, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, client] {
      clients_.removeAll(client);
      client->socket->deleteLater();
      delete client;
    });
    // The handlers are connected before this check, so a refused socket is still released by its
    // disconnected handler.
    if (socket->requestUrl().path() != QStringLiteral("/app/") + appKey_) {
      send(socket, Json{{"event", "pusher:error"}, {"data", {{"code", 4001}, {"message", "App key not in this app"}}}});
      socket->close(QWebSocketProtocol::CloseCode(4001));
      continue;
    }
    // The first accepted connection gets 1001.7919 and the second 1002.15838; refused ones use up
    // no number.
    client->socketId = QString::number(1000 + nextSocket_) + QLatin1Char('.') + QString::number(nextSocket_ * 7919);
    ++nextSocket_;
    const Json data = {{"socket_id", client->socketId.toStdString()}, {"activity_timeout", 120}};
    send(socket, Json{{"event", "pusher:connection_established"},
                      {"data", establishedDataAsText ? Json(data.dump()) : data}});
  }
}

void FakePusherServer::onMessage(Client* client, const QString& text) {
  const Json message = Json::parse(text.toStdString(), nullptr, false);
  // Recording and signalling come before any answer, so a frameReceived listener runs ahead of the
  // reply.
  received << Frame{client->index, message.is_discarded() ? Json(text.toStdString()) : message};
  Q_EMIT frameReceived();
  if (message.is_discarded() || !message.is_object()) return;
  const std::string event = message.value("event", "");
  Json data = message.contains("data") ? message["data"] : Json::object();
  // Clients may send data as an object or as JSON text. Text that does not parse gives a value
  // that is no object, so both subscription branches skip it.
  if (data.is_string()) data = Json::parse(data.get<std::string>(), nullptr, false);
  if (event == "pusher:ping") {
    if (answerPings) send(client->socket, Json{{"event", "pusher:pong"}, {"data", "{}"}});
  } else if (event == "pusher:subscribe" && data.is_object()) {
    const QString channel = QString::fromStdString(data.value("channel", ""));
    const QString auth = QString::fromStdString(data.value("auth", ""));
    if (channel.startsWith(QLatin1String("private-")) && auth != signature(appKey_, secret_, client->socketId, channel)) {
      send(client->socket, Json{{"event", "pusher:error"}, {"data", {{"code", nullptr}, {"message", "Invalid signature"}}}});
      // The connection stays open and its channel list is unchanged.
      return;
    }
    // A repeated subscription is listed twice, yet trigger sends the event once per connection and
    // unsubscribing removes both entries.
    client->channels << channel;
    send(client->socket, Json{{"event", "pusher_internal:subscription_succeeded"},
                              {"channel", channel.toStdString()},
                              {"data", "{}"}});
    Q_EMIT subscribed(channel);
  } else if (event == "pusher:unsubscribe" && data.is_object()) {
    client->channels.removeAll(QString::fromStdString(data.value("channel", "")));
  }
}

int FakePusherServer::trigger(const QString& channel, const QString& event, const Json& data) {
  int sent = 0;
  for (Client* c : clients_) {
    if (!c->channels.contains(channel)) continue;
    send(c->socket, Json{{"event", event.toStdString()}, {"channel", channel.toStdString()}, {"data", data.dump()}});
    ++sent;
  }
  return sent;
}

void FakePusherServer::sendPing() {
  for (Client* c : clients_) send(c->socket, Json{{"event", "pusher:ping"}, {"data", "{}"}});
}

void FakePusherServer::dropAll() {
  // Iterates over a copy, because the disconnected handler removes entries from clients_.
  const QList<Client*> all = clients_;
  for (Client* c : all) c->socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

bool FakePusherServer::waitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0. Between tests a nested event loop runs for about 5 ms, which lets socket traffic
  // and timers proceed on this thread.
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}
