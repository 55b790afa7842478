/*
 * Listens on a loopback port picked by the system, records each text frame it gets and answers it
 * from scripted texts. Each accepted socket gets two handlers: one files the frame in received and
 * picks the reply, the other drops the socket from clients_ once it disconnects. The reply fields
 * are read when a frame arrives, so a change applies from the next frame on. frameReceived fires
 * last, after the replies were handed to the socket.
 */
#include "support/fake_back_office/fake_gateway_server.h"

#include <QWebSocket>

using Json = nlohmann::ordered_json;

FakeGatewayServer::FakeGatewayServer(QObject* parent)
    : QObject(parent), server_(QStringLiteral("fake-gateway"), QWebSocketServer::NonSecureMode) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QWebSocketServer::newConnection, this, &FakeGatewayServer::onConnection);
}

FakeGatewayServer::~FakeGatewayServer() {
  for (QWebSocket* socket : clients_) {
    // Detached first, so that abort() cannot run the disconnected handler, which would change
    // clients_ during this loop.
    socket->disconnect(this);
    socket->abort();
    delete socket;
  }
}

QString FakeGatewayServer::url() const { return QStringLiteral("ws://127.0.0.1:%1").arg(port()); }

QList<Json> FakeGatewayServer::framesNamed(const QString& event) const {
  QList<Json> out;
  for (const Json& f : received)
    if (f.is_object() && f.value("event", "") == event.toStdString()) out << f;
  return out;
}

QList<Json> FakeGatewayServer::sales() const {
  QList<Json> out;
  for (const Json& f : received)
    if (!f.is_object() || !f.contains("event")) out << f;
  return out;
}

void FakeGatewayServer::sendToAll(const QString& text) {
  for (QWebSocket* socket : clients_) socket->sendTextMessage(text);
}

void FakeGatewayServer::closeAll() {
  for (QWebSocket* socket : clients_) socket->close();
}

void FakeGatewayServer::onConnection() {
  while (QWebSocket* socket = server_.nextPendingConnection()) {
    ++connections;
    clients_ << socket;
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
      clients_.removeAll(socket);
      socket->deleteLater();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
      Json frame = Json::parse(text.toStdString(), nullptr, false);
      // Text that fails to parse is kept as a JSON string and, having no event, is answered with
      // saleReplies.
      if (frame.is_discarded()) frame = text.toStdString();
      received << frame;
      const std::string event = frame.is_object() ? frame.value("event", "") : "";
      if (event == "connect") {
        if (!connectReply.isEmpty()) socket->sendTextMessage(connectReply);
      } else if (event == "ping") {
        if (!pingReply.isEmpty()) socket->sendTextMessage(pingReply);
      } else {
        for (const QString& reply : saleReplies) socket->sendTextMessage(reply);
      }
      Q_EMIT frameReceived();
    });
  }
}
