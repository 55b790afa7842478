#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <QStringList>
#include <QSet>
#include <QTcpSocket>
#include <QString>
#include <functional>
#include <optional>
#include <ostream>
#include <nlohmann/json.hpp>

// A back office on 127.0.0.1 for tests and for trying the program (tools/backoffice).
//
//   FakeBackOffice server;                       // listens on a free port at once
//   Enviroment-style base URL:  server.baseUrl() // http://127.0.0.1:<port>/webservice_ionic/tevApiNew
//   server.route("login", FakeBackOffice::Reply::json({{"userid", "7"}}));       // default reply
//   server.route("orders", [](const auto& req) { return FakeBackOffice::Reply::json(...); });
//   server.script("login", FakeBackOffice::Reply::json({{"message", "No"}}, 401));  // next call only
//   server.requests()                            // every request: method, path, headers, body
//
// Paths are relative to the API path "/webservice_ionic/tevApiNew" unless they start with "/".
// A path without a route answers 404 {"message": "Not found"}. Every reply carries a "date"
// header from dateSource() (the real clock unless set), which a reply's own headers may replace.
class FakeBackOffice : public QAbstractHttpServer {
  Q_OBJECT
 public:
  static constexpr const char* kApiPath = "/webservice_ionic/tevApiNew";

  struct Request {
    QByteArray method;  // "POST", "GET", ...
    QString path;       // relative to the API path when under it, else the full path
    QString fullPath;
    QString query;  // the URL's query, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
    nlohmann::ordered_json json() const;  // the body as JSON, null when it is not JSON
  };

  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;      // answer later (real time)
    bool drop = false;    // close the connection without an answer
    bool silent = false;  // accept the request and never answer
    int trickleMs = 0;    // send the headers, then one byte of the body every trickleMs (real time), never ending

    static Reply json(const nlohmann::ordered_json& body, int status = 200);
    static Reply text(const QString& body, int status = 200);
    static Reply png(const QByteArray& bytes);
    // A small real picture carrying `label`, so two of them differ: see pictureBytes.
    static Reply picture(const QString& label);
    static Reply dropped();
    static Reply neverAnswers();
    static Reply trickling(int everyMs = 5);
    // The body in `count` parts: the headers go at once, each part at sendChunk(path).
    static Reply inChunks(const QByteArray& body, int count, const QByteArray& contentType = "image/png");
    int chunks = 0;
    // A body of `size` bytes, `body` first and filler after, written as the client takes it, so
    // the fake never holds it; with its length declared, or chunked without one.
    static Reply streamed(const QByteArray& body, qint64 size, bool declareLength, const QByteArray& contentType = "image/png");
    qint64 streamSize = 0;
    bool declareLength = true;
    Reply& withHeader(const QByteArray& name, const QByteArray& value);
    Reply& after(int ms);
  };

  using Handler = std::function<Reply(const Request&)>;

  // Binds 127.0.0.1 on `port` (0: a free one).
  explicit FakeBackOffice(quint16 port = 0, QObject* parent = nullptr);
  // The same over TLS with `tls`'s certificate and key (origin() then starts with https).
  explicit FakeBackOffice(const QSslConfiguration& tls, QObject* parent = nullptr);

  quint16 port() const { return port_; }
  bool isListening() const { return port_ != 0; }
  QString origin() const;   // http://127.0.0.1:<port>
  QString baseUrl() const;  // origin + API path
  QString url(const QString& path) const;

  void route(const QString& path, Handler handler);
  void route(const QString& path, const Reply& reply);
  // Queues a one-time reply for `path`, used before its route.
  void script(const QString& path, const Reply& reply);
  // Answers that are not the route's own, each a 200 that reads like a yes: a proxy's or a
  // network sign-in page, a JSON list, or the page of another address a 307/308 leads to.
  enum class NotTheRoutesOwn { htmlPage, jsonList, redirect307, redirect308 };
  static constexpr NotTheRoutesOwn kNotTheRoutesOwn[] = {NotTheRoutesOwn::htmlPage, NotTheRoutesOwn::jsonList,
                                                          NotTheRoutesOwn::redirect307, NotTheRoutesOwn::redirect308};
  static const char* nameOf(NotTheRoutesOwn kind);
  // The next request to `path` gets such an answer; its route never sees it.
  void scriptNotTheRoutesOwn(const QString& path, NotTheRoutesOwn kind);

  // Requests to `path` are taken and logged but answered only at release(path), in arrival order
  // (one whose answer is to be lost has its connection closed then).
  void hold(const QString& path);
  void release(const QString& path);
  int parkedCount(const QString& path) const;
  // The next request to `path` waits in a queue in front of the server: no route sees it until
  // takeQueued(path) hands the waiting ones on (answered on their connections when still open),
  // or dropQueued(path) closes them unseen; either ends a queueNext still waiting for its
  // request. Later requests go through as usual.
  void queueNext(const QString& path);
  void takeQueued(const QString& path);
  void dropQueued(const QString& path);
  int queuedCount(const QString& path) const;
  // Body bytes of streamed replies handed to the sockets so far.
  qint64 streamedBytes() const { return streamedBytes_; }
  // Sends the next part of a reply made inChunks to `path`; answers whether parts remain.
  bool sendChunk(const QString& path);

  const QList<Request>& requests() const { return log_; }
  QList<Request> requestsTo(const QString& path) const;
  void clearLog() { log_.clear(); }

  void setDateSource(std::function<QDateTime()> source) { dateSource_ = std::move(source); }

  // An unreliable server for retry tests. Each request to one of `paths` (every path when empty)
  // draws at most one fault from a generator seeded with `seed`, so a run can be repeated.
  struct Faults {
    double serverError = 0;     // answered 500; the route never sees the request
    double reset = 0;           // the connection is closed; the route never sees the request
    double stall = 0;           // the route takes the request, but no answer ever comes
    double lostAfterStore = 0;  // the route takes the request, then the connection is closed
    double unauthorized = 0;    // answered 401; the route never sees the request
    double forbidden = 0;       // answered 403 (a web firewall); the route never sees the request
    double notFound = 0;        // answered 404 (a proxy during a deploy); the route never sees the request
    double trickle = 0;         // the route takes the request, then the answer trickles without an end
    quint32 seed = 1;
    QStringList paths;
    QStringList lostAfterStorePaths;  // further paths that draw only lostAfterStore
  };
  // When on, a request that comes on a connection which already carried one is closed unseen, as
  // when the server closes a kept-alive connection just as the client sends on it.
  void setClosesReusedConnections(bool on) { closesReused_ = on; }
  int reusedClosed() const { return reusedClosed_; }  // requests so closed
  void setFaults(const Faults& faults);
  // The next request to `path` is taken by its route, then its connection is closed unanswered.
  void loseAnswerOfNext(const QString& path) { ++loseNext_[path]; }
  // A loseAnswerOfNext(path) still waiting for its request is withdrawn.
  void keepAnswersOf(const QString& path) { loseNext_.remove(path); }
  // Until clearFaults(), each request to `path` is taken by its route, then answered with a
  // redirect of `status` to `location` instead of the route's reply.
  void redirectAnswersOf(const QString& path, int status, const QString& location) {
    redirecting_.insert(path, {status, location.toUtf8()});
  }
  // Requests to `path` are answered by its route again.
  void stopRedirecting(const QString& path) { redirecting_.remove(path); }
  void clearFaults() {
    faults_.reset();
    redirecting_.clear();
  }
  int faultCount() const { return faultCount_; }
  int stallCount() const { return stallCount_; }  // requests left without an answer (trickles included)
  static QByteArray httpDate(const QDateTime& utc);
  // The bytes Reply::picture(label) answers with: a 4x3 PNG with `label` in a text chunk.
  static QByteArray pictureBytes(const QString& label);

 Q_SIGNALS:
  void requestReceived(const QString& path);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  QString keyOf(const QString& path) const;
  // A logged request handed to its route; a null socket takes no answer.
  void dispatch(const Request& r, QPointer<QTcpSocket> socket);
  void answer(QTcpSocket* socket, const Reply& reply);
  void trickle(QTcpSocket* socket, const Reply& reply);
  void stream(QTcpSocket* socket, const Reply& reply);

  quint16 port_ = 0;
  QString scheme_ = QStringLiteral("http");
  QHash<QString, Handler> routes_;
  QHash<QString, QQueue<Reply>> scripted_;
  QList<Request> log_;
  QSet<QString> held_;
  QHash<QString, int> queueNext_;
  QHash<QString, int> loseNext_;
  QHash<QString, QPair<int, QByteArray>> redirecting_;
  QHash<QString, QList<QPair<QPointer<QTcpSocket>, Request>>> waiting_;
  QHash<QString, QList<QPair<QPointer<QTcpSocket>, Reply>>> parked_;
  struct Chunking {
    QPointer<QTcpSocket> socket;
    QList<QByteArray> parts;
  };
  QHash<QString, Chunking> chunking_;
  std::function<QDateTime()> dateSource_;
  std::optional<Faults> faults_;
  QRandomGenerator faultDraws_;
  int faultCount_ = 0;
  bool closesReused_ = false;
  int reusedClosed_ = 0;
  int stallCount_ = 0;
  qint64 streamedBytes_ = 0;
};

inline void PrintTo(FakeBackOffice::NotTheRoutesOwn kind, std::ostream* os) { *os << FakeBackOffice::nameOf(kind); }
