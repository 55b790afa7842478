#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

class AppDatabase;
class BinaryMessenger;

// Where a ticket goes: "ip" (location host[:port]), "bluetooth" (location the device address) or
// "usb" (a system printer queue by name and model).
struct PrintTarget {
  QString type;
  QString name;
  QString model;
  QString location;
  bool operator==(const PrintTarget&) const = default;
};

// "type|name|model|location" or "name|model|location"; nothing for fewer fields or a blank text.
std::optional<PrintTarget> parsePrinterIdentifier(const std::optional<QString>& text);

// Prints the server-rendered kitchen tickets and receipts of incoming orders on the till's
// configured printers. Kitchen tickets print once per order and run unless forced.
class KioskTicketPrinter {
 public:
  // The process-wide printer on DbHelper's database and the process-wide messenger.
  static KioskTicketPrinter& instance();
  // `db` null: DbHelper's database, opened on first need.
  explicit KioskTicketPrinter(AppDatabase* db = nullptr, BinaryMessenger* messenger = nullptr);

  // True once the ticket is on the printer (or, unforced, printed before in this run).
  QCoro::Task<bool> printTicket(qint64 orderId, bool force = false);
  QCoro::Task<bool> printReceipt(qint64 orderId);

  bool printed(qint64 orderId) const { return printed_.contains(orderId); }
  // Prints started and not finished yet.
  int printsUnderWay() const { return underWay_; }

  QCoro::Task<std::optional<PrintTarget>> _resolveTarget(bool kitchen);

 private:
  QCoro::Task<bool> _send(qint64 orderId, bool kitchen);
  static QCoro::Task<bool> _sendNetwork(PrintTarget target, QByteArray bytes);
  QCoro::Task<bool> _sendUsb(PrintTarget target, QByteArray bytes);
  static QCoro::Task<bool> _sendBluetooth(PrintTarget target, QByteArray bytes);
  AppDatabase& database();

  AppDatabase* db_;
  BinaryMessenger* messenger_;
  QSet<qint64> printed_;
  int underWay_ = 0;
};
