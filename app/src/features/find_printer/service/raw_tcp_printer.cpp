/*
 * Sends a job of raw bytes to a network printer over TCP and reports success as a bool. connect
 * opens a fresh socket, send writes to it and then closes it, so each send needs its own connect;
 * sendJob runs both. Every wait races the socket's signals against a ClockTimer in a WaitOutcome,
 * where the first result counts. The handlers are connected before the operation starts, so an
 * early signal is kept.
 */
#include "features/find_printer/service/raw_tcp_printer.h"

#include <QCoroSignal>
#include <QTcpSocket>

#include "core/clock.h"
#include "features/find_printer/service/wait_outcome.h"

RawTcpPrinter::RawTcpPrinter(QString host, quint16 port, qint64 timeoutMs)
    : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {}

RawTcpPrinter::~RawTcpPrinter() { close(); }

std::optional<RawTcpPrinter::Address> RawTcpPrinter::parseLocation(const QString& location) {
  // "printer:9101" gives port 9101; "printer:", "printer:0" and "printer:70000" fall back to 9100,
  // and "a:b:c" gives nothing.
  const QStringList parts = location.split(QLatin1Char(':'));
  if (parts.size() != 2 || parts[0].trimmed().isEmpty()) return std::nullopt;
  bool ok = false;
  const uint port = parts[1].trimmed().toUInt(&ok);
  Address a{parts[0].trimmed(), kDefaultPort};
  if (ok && port > 0 && port <= 65535) a.port = quint16(port);
  return a;
}

QCoro::Task<bool> RawTcpPrinter::connect() {
  close();
  socket_ = std::make_unique<QTcpSocket>();
  QTcpSocket* socket = socket_.get();
  WaitOutcome outcome;
  QObject::connect(socket, &QTcpSocket::connected, &outcome, [&outcome] { outcome.finish(true); });
  QObject::connect(socket, &QTcpSocket::errorOccurred, &outcome, [&outcome] { outcome.finish(false); });
  ClockTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &ClockTimer::timeout, &outcome, [&outcome] { outcome.finish(false); });
  timer.start(timeoutMs_);
  socket->connectToHost(host_, port_);
  const bool ok = co_await outcome.wait();
  timer.stop();
  // A failed or late attempt leaves no socket, so a following send returns false at once.
  if (!ok) close();
  co_return ok;
}

QCoro::Task<bool> RawTcpPrinter::send(QByteArray bytes) {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) co_return false;
  QTcpSocket* socket = socket_.get();
  WaitOutcome outcome;
  auto check = [socket, &outcome] {
    // bytesWritten can come once per chunk, so the job is out only when the buffer is empty.
    if (socket->bytesToWrite() == 0) outcome.finish(true);
  };
  QObject::connect(socket, &QTcpSocket::bytesWritten, &outcome, check);
  QObject::connect(socket, &QTcpSocket::errorOccurred, &outcome, [&outcome] { outcome.finish(false); });
  ClockTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &ClockTimer::timeout, &outcome, [&outcome] { outcome.finish(false); });
  timer.start(timeoutMs_);
  if (socket->write(bytes) != bytes.size()) outcome.finish(false);
  // Nothing is written for an empty job, so no bytesWritten would end the wait.
  if (bytes.isEmpty()) outcome.finish(true);
  bool ok = co_await outcome.wait();
  timer.stop();
  if (ok) {
    // Close gracefully so the printer sees the end of the job after the last byte.
    WaitOutcome closed;
    QObject::connect(socket, &QTcpSocket::disconnected, &closed, [&closed] { closed.finish(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &closed, [&closed] { closed.finish(false); });
    ClockTimer closeTimer;
    closeTimer.setSingleShot(true);
    QObject::connect(&closeTimer, &ClockTimer::timeout, &closed, [&closed] { closed.finish(false); });
    // The close gets a full time-out of its own: with 5000 ms, send can take about 10000 ms.
    closeTimer.start(timeoutMs_);
    socket->disconnectFromHost();
    // The socket may be unconnected by now; if no signal told it, this ends the wait.
    if (socket->state() == QAbstractSocket::UnconnectedState) closed.finish(true);
    ok = co_await closed.wait();
  }
  close();
  co_return ok;
}

void RawTcpPrinter::close() {
  if (!socket_) return;
  socket_->abort();
  // Deleted later: a signal of this socket may be on the stack.
  socket_.release()->deleteLater();
}

QCoro::Task<bool> RawTcpPrinter::sendJob(QString host, quint16 port, QByteArray bytes, qint64 timeoutMs) {
  RawTcpPrinter printer(host, port, timeoutMs);
  if (!co_await printer.connect()) co_return false;
  co_return co_await printer.send(bytes);
}
