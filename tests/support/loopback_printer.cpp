/*
 * Accepts TCP connections on the loopback address and gathers the bytes of each in its own buffer,
 * which becomes a job when the peer disconnects.
 */
#include "support/loopback_printer.h"

#include <QTcpSocket>
#include <QTest>
#include <memory>

LoopbackPrinter::LoopbackPrinter(QObject* parent) : QObject(parent) {
  // Port 0 lets the system pick a free port, which port() then reports.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections_;
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] { buffer->append(socket->readAll()); });
      connect(socket, &QTcpSocket::disconnected, this, [this, socket, buffer] {
        // Bytes still unread at the close must join the buffer before it is stored.
        buffer->append(socket->readAll());
        jobs_.append(*buffer);
        socket->deleteLater();
        Q_EMIT jobReceived();
      });
    }
  });
}

bool LoopbackPrinter::waitForJobs(int count, int timeoutMs) {
  return QTest::qWaitFor([&] { return jobs_.size() >= count; }, timeoutMs);
}
