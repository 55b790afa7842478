/*
 * Sends order tickets, ready-made bytes and drawer pulses to a chosen printer and tells whether it
 * took them. The model picks the route: "Network" gets raw bytes over TCP, while another system
 * printer can get an order as a PDF page. A failed print returns false and fills the caller's why
 * text if one was passed; on success that text is left untouched.
 */
#include "features/find_printer/repository/esc_pos_printer_repository.h"

#include "features/find_printer/service/esc_pos_ticket.h"
#include "features/find_printer/service/printer_platform.h"
#include "features/find_printer/service/raw_tcp_printer.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"

namespace {
// A Bluetooth device gives its address as the model, as in identifier(), so it does not pass for a
// "Network" printer.
QString modelOf(const OstrelPrinter& p) {
  if (p.printer) return p.printer->model;
  if (p.device) return p.device->address;
  return {};
}
// Unlike the model, a printer entry without a location falls through to the device's address.
QString locationOf(const OstrelPrinter& p) {
  if (p.printer && p.printer->location) return *p.printer->location;
  if (p.device) return p.device->address;
  return {};
}
void tell(QString* why, const QString& reason) {
  if (why) *why = reason;
}
QString answersNot(const RawTcpPrinter::Address& a) {
  return QStringLiteral("it does not answer at ") + a.host + QLatin1Char(':') + QString::number(a.port);
}
QString tookNot() { return QStringLiteral("it did not take the whole ticket"); }
}  // namespace

EscPosPrinterRepository::EscPosPrinterRepository() : db_(&DbHelper::instance().database()) {}

QCoro::Task<bool> EscPosPrinterRepository::printDirect(OstrelPrinter target, QString orderId, QString note,
                                                       ReceiptOptions options, QString* why) {
  if (modelOf(target) == PrinterTypes::networkModel) {
    const auto address = RawTcpPrinter::parseLocation(locationOf(target));
    if (!address) {
      dd(QStringLiteral("Not a printer address: ") + locationOf(target));
      tell(why, QStringLiteral("\"") + locationOf(target) + QStringLiteral("\" is not a printer address"));
      co_return false;
    }
    // Connecting comes before the receipt is built, so a printer that does not answer is reported
    // without making the receipt.
    RawTcpPrinter printer(address->host, address->port);
    if (!co_await printer.connect()) {
      dd(QStringLiteral("Printer ") + address->host + QLatin1Char(':') + QString::number(address->port) +
         QStringLiteral(" does not answer"));
      tell(why, answersNot(*address));
      co_return false;
    }
    QByteArray bytes;
    try {
      PrintOrderRepository orders(*db_);
      bytes = co_await orders.makeReceipt(orderId, note, options);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Ticket not built for order ") + orderId + QStringLiteral(": ") + QString::fromUtf8(e.what()));
      // Nothing has been sent at this point, so closing the connection leaves no partial ticket on
      // the paper.
      printer.close();
      tell(why, QStringLiteral("the ticket could not be made: ") + QString::fromUtf8(e.what()));
      co_return false;
    }
    const bool sent = co_await printer.send(bytes);
    if (!sent) tell(why, tookNot());
    co_return sent;
  }
  // A target holding just a Bluetooth device skips this branch and is refused below.
  if (target.printer) {
    const SystemPrintingClient printing(messenger_);
    AppDatabase* db = db_;
    const bool kitchen = options.kitchen;
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // closure must outlive the awaited print; the named local sees to that. The page depends on
    // the order id and the kitchen flag alone.
    auto document = [db, orderId, kitchen]() -> QCoro::Task<QByteArray> {
      PrintOrderRepository orders(*db);
      co_return co_await orders.printOrder(QStringLiteral("roll76"), orderId, kitchen);
    };
    const bool printed = co_await printing.printPdf(target.printer->url, document);
    if (!printed) tell(why, QStringLiteral("the system printer did not take the page"));
    co_return printed;
  }
  tell(why, QStringLiteral("it is not a printer this till can reach"));
  co_return false;
}

QCoro::Task<bool> EscPosPrinterRepository::printBytes(OstrelPrinter target, QByteArray bytes, QString* why) {
  // The bytes are already in the printer's raw form, so there is no PDF route here as there is in
  // printDirect.
  if (modelOf(target) != PrinterTypes::networkModel) {
    dd(QStringLiteral("No raw ticket for the printer model ") + modelOf(target));
    tell(why, QStringLiteral("a ") + modelOf(target) + QStringLiteral(" printer takes no ticket made on the till"));
    co_return false;
  }
  const auto address = RawTcpPrinter::parseLocation(locationOf(target));
  if (!address) {
    tell(why, QStringLiteral("\"") + locationOf(target) + QStringLiteral("\" is not a printer address"));
    co_return false;
  }
  RawTcpPrinter printer(address->host, address->port);
  if (!co_await printer.connect()) {
    tell(why, answersNot(*address));
    co_return false;
  }
  const bool sent = co_await printer.send(bytes);
  if (!sent) tell(why, tookNot());
  co_return sent;
}

QCoro::Task<bool> EscPosPrinterRepository::ejectDrawer(OstrelPrinter target) {
  if (modelOf(target) != PrinterTypes::networkModel) {
    // A printer reached only by PDF jobs cannot carry the pulse.
    dd(QStringLiteral("No drawer pulse for the printer model ") + modelOf(target));
    co_return false;
  }
  const auto address = RawTcpPrinter::parseLocation(locationOf(target));
  // The drawer call has no reason text; an address that cannot be parsed simply gives false.
  if (!address) co_return false;
  // sendJob takes the address and the bytes together, so no connection is opened or closed here,
  // and its result is the answer.
  co_return co_await RawTcpPrinter::sendJob(address->host, address->port, EscPosTicket::pinTwoPulse());
}
