#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>
#include <functional>
#include <nlohmann/json.hpp>

class QWebSocket;

// A real-time broadcaster speaking the Pusher Channels protocol 7 on ws://127.0.0.1:<port>, as the
// till's channel and the official JavaScript client expect it: "/app/<key>" connections,
// "pusher:connection_established" (data as JSON text, like the real server), private channels
// checked against key:HMAC-SHA256(secret, "socket_id:channel"), pings and pongs, and events
// triggered by the test.
class FakePusherServer : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;

  explicit FakePusherServer(QString appKey = QStringLiteral("qm-app-key"),
                            QString secret = QStringLiteral("qm-app-secret"), QObject* parent = nullptr);
  ~FakePusherServer() override;

  quint16 port() const { return server_.serverPort(); }
  const QString& appKey() const { return appKey_; }
  // What the back office's "/broadcasting/auth" answers for a private channel.
  static QString signature(const QString& appKey, const QString& secret, const QString& socketId,
                           const QString& channel);

  // Behaviour.
  bool establishedDataAsText = true;  // false: "data" as an object
  bool answerPings = true;
  bool mute = false;                  // say nothing at all (a connection that no longer answers)

  // What happened.
  struct Frame {
    int connection;  // index into connectionUrls
    Json message;
  };
  QList<QUrl> connectionUrls;
  QList<Frame> received;
  int openConnections() const;
  QStringList subscribedChannels() const;  // of the open connections
  QList<Json> framesNamed(const QString& event) const;

  // Sends an event to every open connection subscribed to `channel`; data goes as JSON text.
  int trigger(const QString& channel, const QString& event, const Json& data);
  void sendPing();
  void dropAll();  // closes every connection

  // Runs the event loop until `condition` holds or `timeoutMs` passed.
  static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

 Q_SIGNALS:
  void frameReceived();
  void subscribed(const QString& channel);

 private:
  struct Client {
    QWebSocket* socket;
    int index;
    QString socketId;
    QStringList channels;
  };
  void onConnection();
  void onMessage(Client* client, const QString& text);
  void send(QWebSocket* socket, const Json& frame);

  QString appKey_;
  QString secret_;
  QWebSocketServer server_;
  QList<Client*> clients_;
  int nextSocket_ = 1;
};
