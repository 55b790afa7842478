#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "features/find_printer/models/ostrel_printer.h"

// The link to paired Bluetooth printers. Machines without Bluetooth support use the default,
// which fails every call with "Bluetooth printing is not available".
class BluetoothPrinterTransport {
 public:
  virtual ~BluetoothPrinterTransport() = default;
  virtual QCoro::Task<QList<BluetoothDevice>> pairedDevices() = 0;
  virtual QCoro::Task<std::optional<bool>> isConnected() = 0;
  virtual QCoro::Task<void> connect(BluetoothDevice device) = 0;
  virtual QCoro::Task<void> disconnect() = 0;
  virtual QCoro::Task<void> writeBytes(QByteArray bytes) = 0;

  // The one transport every service shares; never null.
  static BluetoothPrinterTransport& instance();
  // Not owned; nullptr goes back to the default.
  static void setInstance(BluetoothPrinterTransport* transport);
};

class UnavailableBluetoothTransport : public BluetoothPrinterTransport {
 public:
  QCoro::Task<QList<BluetoothDevice>> pairedDevices() override;
  QCoro::Task<std::optional<bool>> isConnected() override;
  QCoro::Task<void> connect(BluetoothDevice device) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<void> writeBytes(QByteArray bytes) override;
};

// What a Bluetooth receipt or kitchen ticket prints.
struct BlueReceiptItem {
  QString name;
  qint64 quantity = 0;
  double price = 0;
  std::optional<double> lineTotal;
  QStringList addons;
  QString instruction;
};

struct BlueReceipt {
  std::vector<BlueReceiptItem> items;
  QString logoPath;
  QString orderId;
  QString storeName;
  QString address;
  QString change;
  double discountAmount = 0;
  double discountPercent = 0;
  QString orderNote;
  std::optional<QString> paymentMethod;
  QString phone;
  std::optional<double> subtotal;
  std::optional<double> tax;
  QString tender;
  double tip = 0;
  std::optional<double> total;
  bool kitchen = false;
  bool openDrawer = false;  // only with the receipt that completes a cash or reward sale
};

// One job's connection to a paired printer; each job makes a new service.
class BluePrinterService {
 public:
  QCoro::Task<QList<BluetoothDevice>> startScan();
  QCoro::Task<bool> connect(BluetoothDevice device);
  QCoro::Task<void> disconnect();
  void selectDevice(BluetoothDevice device) { selected_ = std::move(device); }
  QCoro::Task<bool> printBytes(QByteArray bytes);
  QCoro::Task<bool> printReceipt(BlueReceipt receipt);
  QCoro::Task<bool> ejectDrawer();  // pin 5

  bool isConnected() const { return connected_; }
  const std::optional<BluetoothDevice>& selectedDevice() const { return selected_; }

 private:
  QCoro::Task<void> line(QString text, int size, int align);
  std::optional<BluetoothDevice> selected_;
  bool scanning_ = false;
  bool connected_ = false;
};
