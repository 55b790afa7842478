/*
 * Answers HTTP requests on the loopback address with replies set up in advance, and can misbehave
 * on demand. handleRequest() copies a request, logs it and either queues it or passes it to
 * dispatch(), which draws a fault, picks a scripted reply or runs the route, then parks, delays,
 * streams, drops or answers. The tables that steer this are keyed by the short path from keyOf(),
 * except the chunked replies. Work is driven by the Qt event loop, so sockets kept for later are
 * held in QPointers and checked before use. Routes and faults must be set before the request they
 * are meant for arrives.
 */
#include "support/fake_back_office/fake_back_office.h"

#include <QBuffer>
#include <QHttpServerRequest>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
  }
}

// Codes not listed, such as 307, go out with the word "Status"; HTTP clients act on the number,
// not the phrase.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// When a header is repeated, the first one received wins.
QByteArray FakeBackOffice::Request::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return {};
}

bool FakeBackOffice::Request::hasHeader(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Parses with exceptions off, so a malformed or empty body gives null instead of throwing inside a
// route. A body that is literally "null" looks the same to the caller.
nlohmann::ordered_json FakeBackOffice::Request::json() const {
  auto j = nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
  return j.is_discarded() ? nlohmann::ordered_json() : j;
}

FakeBackOffice::Reply FakeBackOffice::Reply::json(const nlohmann::ordered_json& body, int status) {
  Reply r;
  r.status = status;
  r.body = QByteArray::fromStdString(body.dump());
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::png(const QByteArray& bytes) {
  Reply r;
  r.body = bytes;
  r.contentType = "image/png";
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::picture(const QString& label) { return png(pictureBytes(label)); }

// The pixels are the same for each label; only the PNG text chunk differs, which is enough to make
// the bytes of two labels differ.
QByteArray FakeBackOffice::pictureBytes(const QString& label) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(QColor(0x22, 0x57, 0x20));
  image.setText(QStringLiteral("label"), label);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

FakeBackOffice::Reply FakeBackOffice::Reply::text(const QString& body, int status) {
  Reply r;
  r.status = status;
  r.body = body.toUtf8();
  r.contentType = "text/plain; charset=utf-8";
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::dropped() {
  Reply r;
  r.drop = true;
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::neverAnswers() {
  Reply r;
  r.silent = true;
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::trickling(int everyMs) {
  Reply r;
  r.trickleMs = everyMs;
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::inChunks(const QByteArray& body, int count, const QByteArray& contentType) {
  Reply r;
  r.body = body;
  // At least 1, because dispatch() reads 0 chunks as an ordinary reply.
  r.chunks = std::max(1, count);
  r.contentType = contentType;
  return r;
}

FakeBackOffice::Reply FakeBackOffice::Reply::streamed(const QByteArray& body, qint64 size, bool declareLength,
                                                     const QByteArray& contentType) {
  Reply r;
  r.body = body;
  // Raised to the body's length so the body is never cut short. If both are 0, dispatch() sends an
  // ordinary empty reply instead of a stream.
  r.streamSize = std::max<qint64>(size, body.size());
  r.declareLength = declareLength;
  r.contentType = contentType;
  return r;
}

FakeBackOffice::Reply& FakeBackOffice::Reply::withHeader(const QByteArray& name, const QByteArray& value) {
  headers.append({name, value});
  return *this;
}

FakeBackOffice::Reply& FakeBackOffice::Reply::after(int ms) {
  delayMs = ms;
  return *this;
}

FakeBackOffice::FakeBackOffice(quint16 port, QObject* parent) : QAbstractHttpServer(parent) {
  // listen() gives 0 when it fails, and isListening() relies on that.
  port_ = listen(QHostAddress::LocalHost, port);
}

FakeBackOffice::FakeBackOffice(const QSslConfiguration& tls, QObject* parent) : QAbstractHttpServer(parent) {
  sslSetup(tls);  // before listening: only listeners made afterwards speak TLS
  scheme_ = QStringLiteral("https");
  port_ = listen(QHostAddress::LocalHost, 0);
}

// Reseeding restarts the sequence of draws, so the same requests in the same order meet the same
// faults. The fault and stall counters keep running.
void FakeBackOffice::setFaults(const Faults& faults) {
  faults_ = faults;
  faultDraws_.seed(faults.seed);
}

QString FakeBackOffice::origin() const { return QStringLiteral("%1://127.0.0.1:%2").arg(scheme_).arg(port_); }
QString FakeBackOffice::baseUrl() const { return origin() + QLatin1String(kApiPath); }
QString FakeBackOffice::url(const QString& path) const {
  return path.startsWith(QLatin1Char('/')) ? origin() + path : baseUrl() + QLatin1Char('/') + path;
}

// Turns "/webservice_ionic/tevApiNew/login" into "login" and leaves "/up" as it is. Incoming paths
// are looked up in this form, so a route or script under the API path must be registered by its
// short name to match.
QString FakeBackOffice::keyOf(const QString& path) const {
  const QString api = QLatin1String(kApiPath) + QLatin1Char('/');
  if (path.startsWith(api)) return path.mid(api.size());
  return path;
}

void FakeBackOffice::route(const QString& path, Handler handler) { routes_.insert(path, std::move(handler)); }

void FakeBackOffice::route(const QString& path, const Reply& reply) {
  route(path, [reply](const Request&) { return reply; });
}

// Replies scripted for one path are used up in the order they were added; after that its route
// answers again.
void FakeBackOffice::script(const QString& path, const Reply& reply) { scripted_[path].enqueue(reply); }

const char* FakeBackOffice::nameOf(NotTheRoutesOwn kind) {
  switch (kind) {
    case NotTheRoutesOwn::htmlPage: return "HtmlPage";
    case NotTheRoutesOwn::jsonList: return "JsonList";
    case NotTheRoutesOwn::redirect307: return "Redirect307";
    case NotTheRoutesOwn::redirect308: return "Redirect308";
  }
  return "?";
}

void FakeBackOffice::scriptNotTheRoutesOwn(const QString& path, NotTheRoutesOwn kind) {
  // every reader's word for "done" at once
  const nlohmann::ordered_json yes = {{"success", 1}, {"status", true}, {"type", 1}, {"id", 9}, {"message", "Welcome"},
                                      {"state", "approved"}, {"approved", true}, {"req_txn_id", "elsewhere"}};
  switch (kind) {
    case NotTheRoutesOwn::htmlPage:
      // The header added here replaces the text/plain type when answer() merges the headers.
      script(path, Reply::text(QStringLiteral("<html><body>Sign in to the network</body></html>"), 200)
                       .withHeader("Content-Type", "text/html"));
      break;
    case NotTheRoutesOwn::jsonList:
      script(path, Reply::json(nlohmann::ordered_json::array({yes}), 200));
      break;
    case NotTheRoutesOwn::redirect307:
    case NotTheRoutesOwn::redirect308: {
      const QString page = QStringLiteral("elsewhere/welcome");
      // The redirect leads back to this server, so a client that follows it is logged under
      // "elsewhere/welcome". This route stays registered afterwards.
      route(page, Reply::json(yes));
      script(path, Reply::text(QString(), kind == NotTheRoutesOwn::redirect307 ? 307 : 308)
                       .withHeader("Location", url(page).toUtf8()));
      break;
    }
  }
}

QList<FakeBackOffice::Request> FakeBackOffice::requestsTo(const QString& path) const {
  QList<Request> out;
  for (const auto& r : log_)
    if (r.path == path) out.append(r);
  return out;
}

QByteArray FakeBackOffice::httpDate(const QDateTime& utc) {
  // The C locale keeps day and month names English on any machine, and the time is converted to
  // UTC first because "GMT" is fixed text.
  return QLocale::c().toString(utc.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

bool FakeBackOffice::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  // The count lives on the socket itself, so it ends with the connection; an unset property reads
  // as 0 for the first request.
  const int carried = socket->property("qm_requests").toInt();
  socket->setProperty("qm_requests", carried + 1);
  if (closesReused_ && carried > 0) {
    ++reusedClosed_;
    // Aborting waits for the event loop, so the socket is not torn down while the server is still
    // inside this call. The guard covers a socket deleted in between.
    QTimer::singleShot(0, this, [guard = QPointer<QTcpSocket>(socket)] {
      if (guard) guard->abort();
    });
    return true;
  }
  // as an HTTP/1.1 server does: the connection closes after the answer
  if (request.value("connection").toLower().contains("close")) socket->setProperty("qm_close", true);
  Request r;
  r.method = methodName(request.method());
  r.fullPath = request.url().path();
  r.path = keyOf(r.fullPath);
  r.query = request.url().query();
  r.headers = request.headers();
  r.body = request.body();
  // Logged before any queueing, so requests() already shows a request that no route has seen yet.
  log_.append(r);
  if (queueNext_.value(r.path) > 0) {
    --queueNext_[r.path];
    waiting_[r.path].append({QPointer<QTcpSocket>(socket), r});
    return true;
  }
  dispatch(r, socket);
  return true;
}

// The socket may be null when a queued client has gone; the route still runs, so its effects are
// kept even though nobody gets the answer.
void FakeBackOffice::dispatch(const Request& r, QPointer<QTcpSocket> socket) {
  enum class Fault { none, serverError, reset, stall, lost, unauthorized, forbidden, notFound, trickle };
  Fault fault = Fault::none;
  if (faults_ && (faults_->paths.isEmpty() || faults_->paths.contains(r.path))) {
    // One draw is compared with running sums of the rates. With serverError 0.1 and reset 0.2 the
    // edges are 0.1 and 0.3: a draw of 0.05 gives a 500, 0.25 a reset and 0.5 no fault. Rates that
    // add up to more than 1 leave the later kinds less room or none.
    const double x = faultDraws_.generateDouble();
    double edge = faults_->serverError;
    if (x < edge) {
      fault = Fault::serverError;
    } else if (x < (edge += faults_->reset)) {
      fault = Fault::reset;
    } else if (x < (edge += faults_->stall)) {
      fault = Fault::stall;
    } else if (x < (edge += faults_->lostAfterStore)) {
      fault = Fault::lost;
    } else if (x < (edge += faults_->unauthorized)) {
      fault = Fault::unauthorized;
    } else if (x < (edge += faults_->forbidden)) {
      fault = Fault::forbidden;
    } else if (x < (edge += faults_->notFound)) {
      fault = Fault::notFound;
    } else if (x < (edge += faults_->trickle)) {
      fault = Fault::trickle;
    }
    // Reached only by paths the main list does not cover is the branch below; it draws from the
    // same generator, so its requests also advance the sequence.
    if (fault != Fault::none) ++faultCount_;
  } else if (faults_ && faults_->lostAfterStorePaths.contains(r.path)) {
    if (faultDraws_.generateDouble() < faults_->lostAfterStore) {
      fault = Fault::lost;
      ++faultCount_;
    }
  }
  // Used only when no fault was drawn; otherwise the request to lose an answer waits for a later
  // one.
  if (fault == Fault::none && loseNext_.value(r.path) > 0) {
    --loseNext_[r.path];
    fault = Fault::lost;
    ++faultCount_;
  }

  Reply reply;
  // The faults answered in these first branches leave the scripted queue untouched. Stall, lost
  // and trickle fall through to the script or route, so the work is done and only the answer
  // suffers.
  if (fault == Fault::serverError) {
    reply = Reply::json({{"message", "Server Error"}}, 500);
  } else if (fault == Fault::reset) {
    reply = Reply::dropped();
  } else if (fault == Fault::unauthorized) {
    reply = Reply::json({{"message", "Unauthenticated."}}, 401);
  } else if (fault == Fault::forbidden) {
    reply = Reply::text(QStringLiteral("<html>Forbidden</html>"), 403);
  } else if (fault == Fault::notFound) {
    reply = Reply::text(QStringLiteral("<html>Not Found</html>"), 404);
  } else if (auto q = scripted_.find(r.path); q != scripted_.end() && !q->isEmpty()) {
    reply = q->dequeue();
  } else if (auto h = routes_.find(r.path); h != routes_.end()) {
    reply = (*h)(r);
  } else {
    reply = Reply::json({{"message", "Not found"}}, 404);
  }
  if (fault == Fault::stall) {
    reply.silent = true;
    ++stallCount_;
  }
  if (fault == Fault::lost) reply.drop = true;
  // Replaces the whole reply, including any delay or drop it asked for, but only after the route
  // has run. It counts as a fault too.
  if (const auto redirect = redirecting_.constFind(r.path); redirect != redirecting_.constEnd() && fault == Fault::none) {
    reply = Reply::text(QString(), redirect->first).withHeader("Location", redirect->second);
    ++faultCount_;
  }
  if (fault == Fault::trickle) reply.trickleMs = 5;
  if (reply.trickleMs > 0) ++stallCount_;
  // Slots run after the route but before anything is written or parked, so parkedCount() does not
  // include this request yet.
  Q_EMIT requestReceived(r.path);

  QPointer<QTcpSocket> guard(socket);
  // Checked after the signal, since a slot may have destroyed the socket. A silent reply leaves
  // the connection open.
  if (reply.silent || !socket) return;
  // Holding comes before the other ways of sending, so a parked reply goes out through answer() at
  // release, without its delay.
  if (held_.contains(r.path)) {
    parked_[r.path].append({guard, reply});
    return;
  }
  if (reply.trickleMs > 0) {
    trickle(socket, reply);
    return;
  }
  if (reply.streamSize > 0) {
    stream(socket, reply);
    return;
  }
  if (reply.chunks > 0) {
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType +
                  "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n");
    Chunking c{guard, {}};
    // Rounds up so no bytes are left over: 10 bytes in 3 chunks gives a size of 4 and parts of 4,
    // 4 and 2. A short body can give fewer parts than asked: 4 bytes in 3 chunks makes two parts
    // of 2.
    const qsizetype size = (reply.body.size() + reply.chunks - 1) / reply.chunks;
    for (qsizetype at = 0; at < reply.body.size(); at += size) c.parts.append(reply.body.mid(at, size));
    // Kept under the full path, so sendChunk() needs the API prefix where there is one. A newer
    // chunked reply to the same path replaces the older.
    chunking_.insert(r.fullPath, c);
    return;
  }
  if (reply.drop) {
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->abort();
    });
    return;
  }
  if (reply.delayMs > 0) {
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
      if (guard) answer(guard, reply);
    });
  } else {
    answer(socket, reply);
  }
  return;
}

void FakeBackOffice::hold(const QString& path) { held_.insert(path); }

void FakeBackOffice::release(const QString& path) {
  // Lifted before the parked replies go out, so requests that arrive from now on are answered
  // directly.
  held_.remove(path);
  const auto parked = parked_.take(path);
  for (const auto& [socket, reply] : parked) {
    if (!socket) continue;
    if (reply.drop) socket->abort();  // its answer is lost
    else answer(socket, reply);
  }
}

// Gives true while parts remain, so three parts return true, true, false, and that last false
// still sent a part. An unknown path also gives false. If the client has gone, the rest is
// discarded so a loop on the result ends.
bool FakeBackOffice::sendChunk(const QString& path) {
  auto it = chunking_.find(path);
  if (it == chunking_.end() || it->parts.isEmpty()) return false;
  if (it->socket) {
    it->socket->write(it->parts.takeFirst());
    it->socket->flush();
  } else {
    it->parts.clear();
  }
  return !it->parts.isEmpty();
}

// Calls add up: two of them queue the next two requests.
void FakeBackOffice::queueNext(const QString& path) { ++queueNext_[path]; }

void FakeBackOffice::takeQueued(const QString& path) {
  queueNext_.remove(path);
  const auto waiting = waiting_.take(path);
  // Each request goes through the full dispatch, so faults, scripts and holds apply as they stand
  // now, not as they were on arrival.
  for (const auto& [socket, request] : waiting) dispatch(request, socket);
}

void FakeBackOffice::dropQueued(const QString& path) {
  queueNext_.remove(path);
  const auto waiting = waiting_.take(path);
  for (const auto& [socket, request] : waiting)
    if (socket) socket->abort();
}

// Includes requests whose client has since disconnected, as their entries stay until taken or
// dropped.
int FakeBackOffice::queuedCount(const QString& path) const { return int(waiting_.value(path).size()); }

int FakeBackOffice::parkedCount(const QString& path) const { return int(parked_.value(path).size()); }

void FakeBackOffice::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
  answer(socket, Reply::json({{"message", "Not found"}}, 404));
}

void FakeBackOffice::answer(QTcpSocket* socket, const Reply& reply) {
  QList<QPair<QByteArray, QByteArray>> headers{
      {"Content-Type", reply.contentType},
      {"date", httpDate(dateSource_ ? dateSource_() : QDateTime::currentDateTimeUtc())},
  };
  // A reply's own header replaces a built-in one of the same name; repeats are added.
  QList<bool> builtIn(headers.size(), true);
  for (const auto& h : reply.headers) {
    bool replaced = false;
    for (qsizetype i = 0; i < headers.size() && !replaced; ++i) {
      // Each built-in gives way once: a first "Content-Type" of the reply takes its place, a
      // second is appended. Headers such as two Set-Cookie lines are both kept.
      if (builtIn[i] && headers[i].first.compare(h.first, Qt::CaseInsensitive) == 0) {
        headers[i] = h;
        builtIn[i] = false;
        replaced = true;
      }
    }
    if (!replaced) headers.append(h);
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
  for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
  const bool close = socket->property("qm_close").toBool();
  if (close) out += "Connection: close\r\n";
  // Sent even for an empty body, so a client on a kept-alive connection knows where the reply
  // ends.
  out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
  out += reply.body;
  socket->write(out);
  // Closes only after the pending bytes are written; abort() would throw the answer away.
  if (close) socket->disconnectFromHost();
}

void FakeBackOffice::trickle(QTcpSocket* socket, const Reply& reply) {
  // Chunks of one byte and never the last chunk: the reply never ends. (A declared length would
  // tell the client how large it is; one beyond the client's cap is refused at once.)
  socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) +
                "\r\nContent-Type: " + reply.contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The socket owns the timer, so the trickle stops when the socket is destroyed and the lambda
  // never outlives it.
  auto* timer = new QTimer(socket);
  QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("1\r\n \r\n"); });
  timer->start(reply.trickleMs);
}

void FakeBackOffice::stream(QTcpSocket* socket, const Reply& reply) {
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType + "\r\n";
  head += reply.declareLength ? "Content-Length: " + QByteArray::number(reply.streamSize) + "\r\n\r\n"
                              : QByteArray("Transfer-Encoding: chunked\r\n\r\n");
  socket->write(head);
  // Topped up as the socket drains: at most a few pieces wait in its buffer at any time.
  constexpr qint64 kPiece = 256 * 1024;
  // A new piece is added only while less than 1 MiB is waiting, which bounds memory however large
  // the stream is.
  constexpr qint64 kWindow = 1024 * 1024;
  const QByteArray filler(kPiece, 'x');
  // Shared because connect() copies the pump: the copy run below and the connected one must
  // advance the same count.
  auto sent = std::make_shared<qint64>(0);
  QPointer<QTcpSocket> guard(socket);
  const auto pump = [this, guard, sent, filler, reply] {
    while (guard && guard->state() == QAbstractSocket::ConnectedState && *sent < reply.streamSize &&
           guard->bytesToWrite() < kWindow) {
      // The body goes first, then filler, and the last piece is trimmed to fit. A 300 KiB body in
      // a 600 KiB stream goes out as 256, 44, 256 and 44 KiB.
      QByteArray piece = *sent < reply.body.size() ? reply.body.mid(*sent, kPiece) : filler;
      piece.truncate(qsizetype(std::min<qint64>(piece.size(), reply.streamSize - *sent)));
      *sent += piece.size();
      streamedBytes_ += piece.size();
      if (reply.declareLength) {
        guard->write(piece);
      } else {
        // Chunk sizes are hexadecimal, so a full piece of 262144 bytes is announced as "40000".
        // The zero chunk after the last piece marks the end.
        guard->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        if (*sent == reply.streamSize) guard->write("0\r\n\r\n");
      }
    }
  };
  // Each time the socket drains, the pump refills it; the direct call fills the window for the
  // first time.
  QObject::connect(socket, &QTcpSocket::bytesWritten, this, pump);
  pump();
}
