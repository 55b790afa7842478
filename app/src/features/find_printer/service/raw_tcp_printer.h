#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QTcpSocket;

// Raw bytes to a network printer: one socket per job, connected with a time-out on the module's
// clock, written, flushed and closed. Reusable by any printing code (receipts, kitchen and kiosk tickets).
class RawTcpPrinter {
 public:
  static constexpr qint64 kConnectTimeoutMs = 5000;
  static constexpr quint16 kDefaultPort = 9100;

  RawTcpPrinter(QString host, quint16 port, qint64 timeoutMs = kConnectTimeoutMs);
  ~RawTcpPrinter();
  RawTcpPrinter(const RawTcpPrinter&) = delete;
  RawTcpPrinter& operator=(const RawTcpPrinter&) = delete;

  // "host:port" -> host and port; 9100 when the port part is not a whole number. Nothing when
  // the text is not exactly a host and a port at one ":" (no port, an IPv6 address).
  struct Address {
    QString host;
    quint16 port = kDefaultPort;
  };
  static std::optional<Address> parseLocation(const QString& location);

  // True once connected; false on refusal, failure or time-out.
  QCoro::Task<bool> connect();
  // True when every byte was written and the connection closed cleanly, within the time-out.
  QCoro::Task<bool> send(QByteArray bytes);
  // Drops the connection; never fails.
  void close();

  // One whole job: connect, send, close.
  static QCoro::Task<bool> sendJob(QString host, quint16 port, QByteArray bytes,
                                   qint64 timeoutMs = kConnectTimeoutMs);

  const QString& host() const { return host_; }
  quint16 port() const { return port_; }

 private:
  QString host_;
  quint16 port_;
  qint64 timeoutMs_;
  std::unique_ptr<QTcpSocket> socket_;
};
