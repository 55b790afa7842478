/*
 * Prints an order in three steps: find a printer, have the server render the order as bytes, and
 * send them over the network, a system queue or Bluetooth. The two public print calls share
 * _send(), which runs these steps and turns standard exceptions into a logged false. The set of
 * printed ids keeps a kitchen ticket from being repeated, and a counter tracks the prints in
 * progress. Clients for printers and repositories are made anew for each job and live in the
 * coroutine that uses them.
 */
#include "features/kiosk_orders/service/kiosk_ticket_printer.h"

#include <vector>

#include "features/find_printer/repository/find_printer_repository.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/repository/saved_printer_repository.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "features/find_printer/service/printer_platform.h"
#include "features/find_printer/service/raw_tcp_printer.h"
#include "services/app_log.h"
#include "services/db_helper.h"

// The number of fields selects the format; fewer than three give nothing. Fields after the fourth
// are ignored, and name, model and location are kept untrimmed.
std::optional<PrintTarget> parsePrinterIdentifier(const std::optional<QString>& text) {
  if (!text || text->trimmed().isEmpty()) return std::nullopt;
  const QStringList f = text->split(QLatin1Char('|'));
  if (f.size() >= 4) {
    const QString word = f[0].trimmed().toLower();
    // A first word that is not recognised reads as a system queue. "Network|Bar|M1|host:9100"
    // gives type "ip", name "Bar", model "M1" and location "host:9100".
    QString type = QStringLiteral("usb");
    if (word == QLatin1String("ip") || word == QLatin1String("network")) type = QStringLiteral("ip");
    else if (word == QLatin1String("bluetooth")) type = QStringLiteral("bluetooth");
    return PrintTarget{type, f[1], f[2], f[3]};
  }
  // The short form has no type word, so the location decides: "Bar|M1|host" is a network printer,
  // "Bar|M1|" a system queue with an empty location.
  if (f.size() == 3) {
    if (!f[2].trimmed().isEmpty()) return PrintTarget{QStringLiteral("ip"), f[0], f[1], f[2]};
    return PrintTarget{QStringLiteral("usb"), f[0], f[1], QString()};
  }
  return std::nullopt;
}

KioskTicketPrinter& KioskTicketPrinter::instance() {
  // Never deleted, so a print still under way at exit does not lose its object.
  static KioskTicketPrinter* printer = new KioskTicketPrinter;  // kept for the run
  return *printer;
}

KioskTicketPrinter::KioskTicketPrinter(AppDatabase* db, BinaryMessenger* messenger) : db_(db), messenger_(messenger) {}

AppDatabase& KioskTicketPrinter::database() { return db_ ? *db_ : DbHelper::instance().database(); }

// Only a successful print is remembered, so a failed ticket can be tried again without force. A
// forced print skips the check but is still recorded.
QCoro::Task<bool> KioskTicketPrinter::printTicket(qint64 orderId, bool force) {
  if (!force && printed_.contains(orderId)) co_return true;
  ++underWay_;
  QCoro::Task<bool> sending = _send(orderId, true);
  const bool ok = co_await std::move(sending);
  // Reached after a failed print too, because _send() reports standard exceptions as false instead
  // of letting them through.
  --underWay_;
  if (ok) printed_.insert(orderId);
  co_return ok;
}

// Leaves printed_ alone: a receipt can be printed any number of times and does not count as the
// order's kitchen ticket.
QCoro::Task<bool> KioskTicketPrinter::printReceipt(qint64 orderId) {
  ++underWay_;
  QCoro::Task<bool> sending = _send(orderId, false);
  const bool ok = co_await std::move(sending);
  --underWay_;
  co_return ok;
}

// Tries the stored identifiers first, then the rows of the database, and each time the printer of
// the wanted role before that of the other. With kitchen true, a blank kitchen identifier and
// "ip|Bar|M1|host" as the selected one, the ticket goes to Bar.
QCoro::Task<std::optional<PrintTarget>> KioskTicketPrinter::_resolveTarget(bool kitchen) {
  FindPrinterRepository stored;
  auto readingSelected = stored.getIdentifier();
  const std::optional<QString> selected = co_await std::move(readingSelected);
  auto readingKitchen = stored.getKitchenPrinter();
  const std::optional<QString> kitchenId = co_await std::move(readingKitchen);
  std::vector<std::optional<QString>> ids;
  ids.push_back(kitchen ? kitchenId : selected);
  ids.push_back(kitchen ? selected : kitchenId);
  // An identifier that cannot be parsed is passed over just like a missing one.
  for (const auto& id : ids)
    if (auto target = parsePrinterIdentifier(id)) co_return target;

  SavedPrinterRepository rows(database());
  auto readingSelectedRows = rows.getSelectedPrinters();
  const auto selectedRows = co_await std::move(readingSelectedRows);
  auto readingKitchenRows = rows.getKitchenPrinters();
  const auto kitchenRows = co_await std::move(readingKitchenRows);
  // Pointers to the two lists above, which stay in this coroutine's frame, so nothing is copied to
  // set the order.
  std::vector<const std::vector<PrinterTableData>*> groups;
  groups.push_back(kitchen ? &kitchenRows : &selectedRows);
  groups.push_back(kitchen ? &selectedRows : &kitchenRows);
  for (const auto* group : groups) {
    for (const PrinterTableData& row : *group) {
      // Rebuilt in the four-field form so that the parser normalises the type word here too. The
      // three separators are always there, so parsing succeeds and the first row of the first
      // non-empty group decides.
      const QString id = row.type + QLatin1Char('|') + row.name + QLatin1Char('|') + row.model + QLatin1Char('|') + row.location;
      if (auto target = parsePrinterIdentifier(id)) co_return target;
    }
  }
  co_return std::nullopt;
}

// The printer is resolved before the rendering is requested, so a till without one never asks the
// server.
QCoro::Task<bool> KioskTicketPrinter::_send(qint64 orderId, bool kitchen) {
  const QString id = QString::number(orderId);
  try {
    QCoro::Task<std::optional<PrintTarget>> resolving = _resolveTarget(kitchen);
    const std::optional<PrintTarget> target = co_await std::move(resolving);
    if (!target) {
      dd(QStringLiteral("No printer configured; cannot print #") + id);
      co_return false;
    }
    PrintOrderRepository orders(database());
    // The server returns the finished printer data; the three transports below pass the bytes on
    // unchanged.
    auto rendering = orders.printOrder(QStringLiteral("escpos"), id, kitchen);
    const QByteArray bytes = co_await std::move(rendering);
    // Whatever is neither "ip" nor "bluetooth" goes to the system queue, the same default as in
    // the parser.
    QCoro::Task<bool> sending = target->type == QLatin1String("ip")          ? _sendNetwork(*target, bytes)
                                : target->type == QLatin1String("bluetooth") ? _sendBluetooth(*target, bytes)
                                                                             : _sendUsb(*target, bytes);
    const bool ok = co_await std::move(sending);
    dd((kitchen ? QStringLiteral("Kitchen ticket") : QStringLiteral("Receipt")) + QStringLiteral(" for kiosk order #") + id +
       QLatin1Char(' ') + (ok ? QStringLiteral("printed") : QStringLiteral("FAILED")) + QStringLiteral(" on ") +
       target->type + QLatin1Char(' ') + target->name + QLatin1Char(' ') + target->location);
    co_return ok;
  } catch (const std::exception& e) {
    dd(QStringLiteral("Print failed for #") + id + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    co_return false;
  }
}

QCoro::Task<bool> KioskTicketPrinter::_sendNetwork(PrintTarget target, QByteArray bytes) {
  const QStringList parts = target.location.split(QLatin1Char(':'));
  const QString host = parts.value(0).trimmed();
  if (host.isEmpty()) co_return false;
  // The default port stays unless the text after the colon is a whole number from 1 to 65535.
  // "host:9101" uses 9101, while "host", "host:abc", "host:0" and "host:70000" all use the
  // default.
  quint16 port = RawTcpPrinter::kDefaultPort;
  if (parts.size() > 1) {
    bool ok = false;
    const uint p = parts[1].trimmed().toUInt(&ok);
    if (ok && p > 0 && p <= 65535) port = quint16(p);
  }
  RawTcpPrinter printer(host, port);
  auto connecting = printer.connect();
  if (!co_await std::move(connecting)) {
    dd(QStringLiteral("Printer ") + host + QLatin1Char(':') + QString::number(port) + QStringLiteral(" unreachable"));
    co_return false;
  }
  // Printed only when every byte went out and the printer saw the job end; a ticket cut short is
  // printed again.
  auto sending = printer.send(bytes);
  co_return co_await std::move(sending);
}

// The queues are listed again for every job, so a printer that has been removed is noticed before
// anything is sent.
QCoro::Task<bool> KioskTicketPrinter::_sendUsb(PrintTarget target, QByteArray bytes) {
  PrinterQueueClient queues(messenger_);
  auto listing = queues.listQueues();
  const QList<PrinterQueue> list = co_await std::move(listing);
  const PrinterQueue* found = nullptr;
  for (const PrinterQueue& q : list) {
    // The name must match exactly; an empty model accepts any. The first match wins when several
    // queues share a name.
    if (q.name == target.name && (target.model.isEmpty() || q.model == target.model)) {
      found = &q;
      break;
    }
  }
  if (!found) {
    dd(QStringLiteral("USB printer ") + target.name + QStringLiteral(" not attached"));
    co_return false;
  }
  const QString name = found->name;
  auto opening = queues.open(name);
  if (!co_await std::move(opening)) co_return false;
  auto sending = queues.send(name, bytes, QStringLiteral("Kiosk ticket"));
  co_return co_await std::move(sending);
}

// Only name and location identify the device; the model is not used. The service stays in this
// frame until printBytes() has finished.
QCoro::Task<bool> KioskTicketPrinter::_sendBluetooth(PrintTarget target, QByteArray bytes) {
  BluePrinterService service;
  BluetoothDevice device{target.name, target.location};
  auto connecting = service.connect(device);
  if (!co_await std::move(connecting)) {
    dd(QStringLiteral("Bluetooth printer ") + target.name + QStringLiteral(" (") + target.location +
       QStringLiteral(") not connected"));
    co_return false;
  }
  auto printing = service.printBytes(bytes);
  co_return co_await std::move(printing);
}
