/*
 * Drives a Bluetooth receipt printer through one process-wide transport and turns a receipt into
 * ESC/POS bytes. A job calls connect() first, which sets selected_ and connected_; printReceipt()
 * refuses to start without both, then sends the ticket piece by piece in the order it appears on
 * paper. printBytes() asks the transport for the link state instead, and ejectDrawer() simply
 * writes. Transport exceptions are logged and come back as false, except in startScan(), which
 * rethrows them, and disconnect(), which only logs.
 */
#include "features/find_printer/service/blue_printer_service.h"

#include <QImage>
#include <stdexcept>

#include "core/clock.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/service/esc_pos_ticket.h"
#include "services/app_log.h"
#include "services/money.h"

namespace {
// Whoever installs a transport must keep it alive until it is replaced, since services fetch it
// afresh for their calls.
BluetoothPrinterTransport* g_transport = nullptr;

[[noreturn]] void unavailable() { throw std::runtime_error("Bluetooth printing is not available"); }

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString dashes() { return QString(63, QLatin1Char('-')); }

// 63 dashes, like the item lines, fit the printer's small font; sizes: 0 small, 1 normal, 3 large.
QByteArray styled(const QString& text, int size, int align) {
  QByteArray b;
  // ESC a takes 0 for left, 1 for centre, 2 for right. Printers obey it only at the start of a
  // line, so it comes before the text.
  b.append("\x1b\x61", 2).append(char(align));
  // ESC ! takes a bit mask: 0x38 is 0x08 bold + 0x10 double height + 0x20 double width.
  const char mode = size == 0 ? 0x01 : size >= 3 ? 0x38 : 0x00;  // font B / double + bold / normal
  b.append("\x1b\x21", 2).append(mode);
  b.append(EscPosTicket::encode(text)).append('\n');
  // Back to normal type for whatever follows. The length is explicit because the last byte is NUL
  // and would end a plain C string.
  b.append("\x1b\x21\x00", 3);
  return b;
}
}  // namespace

BluetoothPrinterTransport& BluetoothPrinterTransport::instance() {
  static UnavailableBluetoothTransport fallback;
  return g_transport ? *g_transport : fallback;
}
void BluetoothPrinterTransport::setInstance(BluetoothPrinterTransport* transport) { g_transport = transport; }

QCoro::Task<QList<BluetoothDevice>> UnavailableBluetoothTransport::pairedDevices() {
  // The co_return behind the throw is never reached, but it makes the function a coroutine: the
  // exception is kept in the task and surfaces where the caller awaits it.
  unavailable();
  co_return QList<BluetoothDevice>();
}
QCoro::Task<std::optional<bool>> UnavailableBluetoothTransport::isConnected() { unavailable(); co_return std::nullopt; }
QCoro::Task<void> UnavailableBluetoothTransport::connect(BluetoothDevice) { unavailable(); co_return; }
QCoro::Task<void> UnavailableBluetoothTransport::disconnect() { unavailable(); co_return; }
QCoro::Task<void> UnavailableBluetoothTransport::writeBytes(QByteArray) { unavailable(); co_return; }

QCoro::Task<QList<BluetoothDevice>> BluePrinterService::startScan() {
  // A call made while another scan is suspended gets an empty list at once, the same result as
  // having no paired devices.
  if (scanning_) {
    dd(QStringLiteral("Already scanning"));
    co_return QList<BluetoothDevice>();
  }
  scanning_ = true;
  try {
    QList<BluetoothDevice> devices = co_await BluetoothPrinterTransport::instance().pairedDevices();
    scanning_ = false;
    co_return devices;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Error during scan: ") + what(e));
    // Cleared on failure too, or later scans on this service would be turned away as already
    // running.
    scanning_ = false;
    throw;
  }
}

QCoro::Task<bool> BluePrinterService::connect(BluetoothDevice device) {
  try {
    if (connected_) co_await disconnect();
    // Stored before the attempt, so selectedDevice() names this device even when connecting fails.
    selectDevice(device);
    auto& client = BluetoothPrinterTransport::instance();
    const std::optional<bool> already = co_await client.isConnected();
    if (already.value_or(false)) {
      connected_ = true;
      co_return true;
    }
    co_await client.connect(device);
    // After a 500 ms pause the transport is asked again; that answer, not the mere return of its
    // connect(), decides the result. No value counts as not connected.
    co_await clockSleep(500);
    const std::optional<bool> now = co_await client.isConnected();
    connected_ = now.value_or(false);
    co_return connected_;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Error connecting to device: ") + what(e));
    connected_ = false;
    co_return false;
  }
}

QCoro::Task<void> BluePrinterService::disconnect() {
  try {
    co_await BluetoothPrinterTransport::instance().disconnect();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Error disconnecting: ") + what(e));
  }
  // Reached after a logged failure as well, so the service counts as disconnected either way;
  // selected_ is kept.
  connected_ = false;
}

QCoro::Task<bool> BluePrinterService::printBytes(QByteArray bytes) {
  try {
    auto& client = BluetoothPrinterTransport::instance();
    const std::optional<bool> connected = co_await client.isConnected();
    if (!connected.value_or(false)) co_return false;
    co_await client.writeBytes(bytes);
    co_return true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Bluetooth printBytes failed: ") + what(e));
    co_return false;
  }
}

QCoro::Task<void> BluePrinterService::line(QString text, int size, int align) {
  // Errors pass through to printReceipt(), whose handler ends the ticket there; lines already sent
  // are not taken back.
  co_await BluetoothPrinterTransport::instance().writeBytes(styled(text, size, align));
}

QCoro::Task<bool> BluePrinterService::printReceipt(BlueReceipt r) {
  if (!connected_ || !selected_) {
    dd(QStringLiteral("No device connected"));
    co_return false;
  }
  try {
    auto& client = BluetoothPrinterTransport::instance();
    co_await client.writeBytes(QByteArray("\n"));
    if (!r.logoPath.isEmpty()) {
      EscPosTicket logo;
      // A file that does not load gives a null image, which image() skips; only the ticket's setup
      // bytes go out then.
      logo.image(QImage(r.logoPath));
      co_await client.writeBytes(logo.bytes());
    }
    co_await line(r.storeName, 3, 1);
    if (!r.address.isEmpty()) co_await line(r.address, 1, 1);
    if (!r.phone.isEmpty()) co_await line(r.phone, 1, 1);
    co_await line(dashes(), 0, 1);
    if (!r.orderId.isEmpty()) co_await line(QStringLiteral("Order #: ") + orderShortCode(r.orderId), 1, 0);
    co_await line(QStringLiteral("Date: ") + Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 1, 0);
    co_await line(dashes(), 0, 1);
    co_await line(PrintOrderRepository::_itemLine(QStringLiteral("ITEM"), QStringLiteral("QTY"), QStringLiteral("TOTAL")), 1, 0);
    co_await line(dashes(), 0, 1);
    for (const BlueReceiptItem& item : r.items) {
      // A given line total wins over the product; without one, 3 at 2.50 makes 7.50.
      const double total = item.lineTotal.value_or(double(item.quantity) * item.price);
      const QStringList wrapped = PrintOrderRepository::_wrapText(item.name.toUpper());
      // The first piece of a long name shares its line with quantity and total, and the rest
      // follow below. first() needs the wrapped list to hold at least one piece.
      co_await line(PrintOrderRepository::_itemLine(wrapped.first(), QString::number(item.quantity),
                                                    PrintOrderRepository::money(total)),
                    1, 0);
      for (qsizetype i = 1; i < wrapped.size(); ++i) co_await line(wrapped[i], 1, 0);
      for (const QString& addon : item.addons) co_await line(addon.toUpper(), 0, 0);
      if (!item.instruction.trimmed().isEmpty()) co_await line(QStringLiteral("* ") + item.instruction.trimmed(), 0, 0);
    }
    co_await line(dashes(), 0, 1);
    if (!r.orderNote.trimmed().isEmpty()) {
      co_await line(QStringLiteral("NOTE: ") + r.orderNote.trimmed(), 1, 0);
      co_await line(dashes(), 0, 1);
    }
    auto money = PrintOrderRepository::money;
    // An unset amount is left out while one set to 0 still prints; discount and tip print only
    // above zero.
    if (r.subtotal) co_await line(QStringLiteral("SUBTOTAL: ") + money(*r.subtotal), 1, 2);
    if (r.tax) co_await line(TaxLabel::current().toUpper() + QStringLiteral(": ") + money(*r.tax), 1, 2);
    if (r.discountPercent > 0) {
      co_await line(QStringLiteral("DISCOUNT (") + QString::number(qint64(r.discountPercent)) + QStringLiteral("%): -") +
                        money(r.discountAmount),
                    1, 2);
    }
    if (r.tip > 0) co_await line(QStringLiteral("TIP: ") + money(r.tip), 1, 2);
    if (r.total) co_await line(QStringLiteral("TOTAL: ") + money(*r.total), 1, 2);
    // A missing method counts as cash. Upper case lets "cash" match the comparisons below.
    const QString method = r.paymentMethod.value_or(QStringLiteral("CASH")).toUpper();
    if (!r.kitchen) {
      co_await line(QStringLiteral("TENDER: ") + method, 1, 2);
      if (method == QStringLiteral("CASH") && !r.tender.isEmpty()) co_await line(QStringLiteral("RECEIVED: ") + r.tender, 1, 2);
      if (!r.change.isEmpty()) co_await line(QStringLiteral("CHANGE: ") + r.change, 1, 2);
    }
    co_await line(dashes(), 0, 1);
    co_await line(QStringLiteral("Thank you for your order!"), 1, 1);
    // The feed moves the last lines past the blade before GS V '0' cuts.
    co_await client.writeBytes(QByteArray("\n\n\n"));
    co_await client.writeBytes(QByteArray("\x1d\x56\x30", 3));
    // A kitchen ticket or a card payment leaves the drawer shut. Both pins are pulsed, as a drawer
    // can be wired to either.
    if (!r.kitchen && r.openDrawer && (method == QStringLiteral("CASH") || method == QStringLiteral("REWARD"))) {
      co_await client.writeBytes(EscPosTicket::pinTwoPulse());
      co_await client.writeBytes(QByteArray("\x1b\x70\x31\x33\x30", 5));
    }
    co_return true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Error printing receipt: ") + what(e));
    co_return false;
  }
}

QCoro::Task<bool> BluePrinterService::ejectDrawer() {
  try {
    // ESC p counts its times in 2 ms units: 0x33 is 51, so 102 ms on, and 0x30 is 48, so 96 ms
    // off.
    co_await BluetoothPrinterTransport::instance().writeBytes(QByteArray("\x1b\x70\x31\x33\x30", 5));
    co_return true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Error opening cash drawer: ") + what(e));
    co_return false;
  }
}
