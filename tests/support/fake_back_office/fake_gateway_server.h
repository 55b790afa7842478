#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

class QWebSocket;

// A card-payment gateway on ws://127.0.0.1:<port> for the gateway link's tests: it answers the
// connect frame, pings and sales with scripted texts, and keeps every frame it received.
class FakeGatewayServer : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  explicit FakeGatewayServer(QObject* parent = nullptr);
  ~FakeGatewayServer() override;

  quint16 port() const { return server_.serverPort(); }
  QString url() const;  // ws://127.0.0.1:<port>

  // Behaviour. An empty text sends nothing.
  QString connectReply = QStringLiteral(R"({"event":"connected"})");
  QString pingReply = QStringLiteral(R"({"event":"pong"})");
  QStringList saleReplies;  // sent in order for each frame that is neither connect nor ping

  // What happened.
  QList<Json> received;  // every text frame, parsed (a text that is not JSON as a JSON string)
  int connections = 0;   // accepted so far
  int openConnections() const { return int(clients_.size()); }
  QList<Json> framesNamed(const QString& event) const;
  QList<Json> sales() const;  // frames without "event"

  void sendToAll(const QString& text);
  void closeAll();

 Q_SIGNALS:
  void frameReceived();

 private:
  void onConnection();
  QWebSocketServer server_;
  QList<QWebSocket*> clients_;
};
