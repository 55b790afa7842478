#pragma once
#include <QPointer>

#include "features/find_printer/service/blue_printer_service.h"

class QBluetoothSocket;

// Paired Bluetooth printers through the platform's Bluetooth stack: the paired devices a classic
// inquiry finds, and ESC/POS bytes over the printer's serial port profile (RFCOMM). Without a local
// adapter every call fails with "Bluetooth printing is not available", like the default transport.
class QtBluetoothTransport : public BluetoothPrinterTransport {
 public:
  static constexpr int kScanLimitMs = 12000;
  static constexpr int kConnectLimitMs = 10000;
  static constexpr int kWriteLimitMs = 10000;

  ~QtBluetoothTransport() override;
  QCoro::Task<QList<BluetoothDevice>> pairedDevices() override;
  QCoro::Task<std::optional<bool>> isConnected() override;
  QCoro::Task<void> connect(BluetoothDevice device) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<void> writeBytes(QByteArray bytes) override;

  // Whether this machine has a Bluetooth adapter that is switched on.
  static bool adapterPresent();

 private:
  QPointer<QBluetoothSocket> socket_;
};
