/*
 * Reaches paired printers over classic Bluetooth with Qt's discovery agent and an RFCOMM socket.
 * Calls that wait connect Qt's signals to a local Wake object and suspend in woken() until it
 * fires or a time limit passes, then inspect the actual state to tell success from failure.
 * connect() has to succeed before writeBytes(), which throws without a live link. Failures are
 * reported as exceptions carrying a readable reason.
 */
#include "features/find_printer/service/qt_bluetooth_transport.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QCoroSignal>
#include <stdexcept>


namespace {

[[noreturn]] void bluetoothUnavailable() { throw std::runtime_error("Bluetooth printing is not available"); }

// Wakes a waiting call when the stack answers or fails.
class Wake : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  // Signals with different signatures are funnelled into this one, so a single wait covers both
  // success and error.
  void done();
};

// True when `wake` fired within `limitMs`.
QCoro::Task<bool> woken(Wake* wake, int limitMs) {
  auto waiting = qCoro(wake, &Wake::done, std::chrono::milliseconds(limitMs));
  const auto fired = co_await std::move(waiting);
  // The optional is empty when the time limit passed first.
  co_return fired.has_value();
}

}  // namespace

QtBluetoothTransport::~QtBluetoothTransport() {
  // Deferred deletion lets signal handlers of the socket that are still running finish first.
  if (socket_) socket_->deleteLater();
}

bool QtBluetoothTransport::adapterPresent() {
  QBluetoothLocalDevice local;
  // An adapter that is switched off counts as absent.
  return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

QCoro::Task<QList<BluetoothDevice>> QtBluetoothTransport::pairedDevices() {
  if (!adapterPresent()) bluetoothUnavailable();
  QBluetoothLocalDevice local;
  QBluetoothDeviceDiscoveryAgent agent;
  Wake wake;
  bool failed = false;
  QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, &wake, &Wake::done);
  QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, &wake, [&wake, &failed] {
    failed = true;
    Q_EMIT wake.done();
  });
  // Classic discovery only, matching the RFCOMM socket used for printing.
  agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
  const bool ended = co_await woken(&wake, kScanLimitMs);
  // Running out of time is not an error: the scan stops and the devices found so far are still
  // returned.
  if (!ended) agent.stop();
  if (failed) throw std::runtime_error(agent.errorString().toStdString());
  QList<BluetoothDevice> paired;
  for (const QBluetoothDeviceInfo& info : agent.discoveredDevices()) {
    // Pairing alone is not enough to be listed: the device must also have turned up in this scan.
    if (local.pairingStatus(info.address()) == QBluetoothLocalDevice::Unpaired) continue;
    paired.append(BluetoothDevice{info.name(), info.address().toString()});
  }
  co_return paired;
}

QCoro::Task<std::optional<bool>> QtBluetoothTransport::isConnected() {
  if (!adapterPresent()) bluetoothUnavailable();
  co_return socket_ && socket_->state() == QBluetoothSocket::SocketState::ConnectedState;
}

QCoro::Task<void> QtBluetoothTransport::connect(BluetoothDevice device) {
  if (!adapterPresent()) bluetoothUnavailable();
  const QBluetoothAddress address(device.address);
  // Checked before the old socket is dropped, so a malformed address leaves an existing connection
  // untouched.
  if (address.isNull()) throw std::runtime_error("Not a Bluetooth address: " + device.address.toStdString());
  if (socket_) socket_->deleteLater();
  auto* socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
  socket_ = socket;
  Wake wake;
  bool failed = false;
  QObject::connect(socket, &QBluetoothSocket::connected, &wake, &Wake::done);
  QObject::connect(socket, &QBluetoothSocket::errorOccurred, &wake, [&wake, &failed] {
    failed = true;
    Q_EMIT wake.done();
  });
  // The serial port service class lets Qt look up the printer's RFCOMM channel, so no channel
  // number is needed.
  socket->connectToService(address, QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
  const bool answered = co_await woken(&wake, kConnectLimitMs);
  if (failed || !answered || socket->state() != QBluetoothSocket::SocketState::ConnectedState) {
    // The text is taken before abort(), so it describes the failure itself. The aborted socket
    // stays in socket_, where it reads as not connected until the next connect() replaces it.
    const QString why = failed ? socket->errorString() : QStringLiteral("no answer from the printer");
    socket->abort();
    throw std::runtime_error(why.toStdString());
  }
}

QCoro::Task<void> QtBluetoothTransport::disconnect() {
  if (socket_) {
    socket_->disconnectFromService();
    socket_->deleteLater();
  }
  // With no co_await in the body, this statement is what makes the function a coroutine.
  co_return;
}

QCoro::Task<void> QtBluetoothTransport::writeBytes(QByteArray bytes) {
  if (!socket_ || socket_->state() != QBluetoothSocket::SocketState::ConnectedState)
    throw std::runtime_error("The Bluetooth printer is not connected");
  QBluetoothSocket* socket = socket_;
  Wake wake;
  QObject::connect(socket, &QBluetoothSocket::bytesWritten, &wake, &Wake::done);
  // An error wakes the same wait; the loop condition and the final check then sort out what
  // happened.
  QObject::connect(socket, &QBluetoothSocket::errorOccurred, &wake, &Wake::done);
  if (socket->write(bytes) != bytes.size()) throw std::runtime_error(socket->errorString().toStdString());
  // write() only fills the socket's buffer, so this waits until it drains. The limit applies to
  // each wait and not to the whole job: a slow printer may take longer as long as it keeps
  // accepting bytes. An empty buffer means the bytes were handed over, not that they are on paper.
  while (socket_ && socket->bytesToWrite() > 0 && socket->state() == QBluetoothSocket::SocketState::ConnectedState) {
    const bool progressed = co_await woken(&wake, kWriteLimitMs);
    if (!progressed) break;
  }
  if (!socket_ || socket->bytesToWrite() > 0) throw std::runtime_error("The Bluetooth printer took no more bytes");
}

// absent from a build without moc (the GCC front-end check), which links nothing
#if __has_include("qt_bluetooth_transport.moc")
#include "qt_bluetooth_transport.moc"
#endif
