#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include "support/closed_port.h"

class QTcpSocket;

// A network printer on 127.0.0.1: keeps the bytes of each connection as one job, complete once
// the sender closes it.
class LoopbackPrinter : public QObject {
  Q_OBJECT
 public:
  explicit LoopbackPrinter(QObject* parent = nullptr);
  quint16 port() const { return server_.serverPort(); }
  const QList<QByteArray>& jobs() const { return jobs_; }
  int connections() const { return connections_; }
  // Runs the event loop until `count` jobs are complete or `timeoutMs` passed; true when they are.
  bool waitForJobs(int count, int timeoutMs = 10000);

 Q_SIGNALS:
  void jobReceived();

 private:
  QTcpServer server_;
  QList<QByteArray> jobs_;
  int connections_ = 0;
};
