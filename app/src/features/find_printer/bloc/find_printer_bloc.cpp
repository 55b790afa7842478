/*
 * Turns print requests, drawer openings and printer choices into work for one of three routes: a
 * network printer, a Bluetooth printer or a system print queue. A request first resolves the saved
 * printer identifier, splits it to learn its type, builds the ticket in the form that route takes
 * and sends it. The result goes back to a direct caller as a PrintOutcome, while listeners follow
 * the states emitted along the way. The handlers are coroutines, so the bloc can be destroyed
 * while one is suspended; a QPointer to it is tested before states are emitted after a wait.
 * Changing a choice ends by queuing a fresh listing.
 */
#include "features/find_printer/bloc/find_printer_bloc.h"

#include <cmath>

#include "core/outside_number.h"
#include "features/find_printer/models/ticket_line.h"
#include "features/order/models/total_cart_model.h"
#include "features/find_printer/repository/print_order_repository.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "features/find_printer/service/esc_pos_ticket.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "tables/order_table.h"
#include "tables/printer_table.h"

namespace {
using json = nlohmann::ordered_json;

// A failed read counts as nobody being signed in, so a storage error costs the ticket its shop
// details but does not stop it from being made.
std::optional<json> signedInAccount() {
  try {
    return Storage().getLoginUserJsonSync();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

double round2(double v) { return toPrecision(v, 2); }

// Rebuilds a printer entry from the stored identifier alone, without scanning for devices. The
// fields are positional and the location fills two of them, so this line depends on the order in
// which PrinterEntry declares its members.
OstrelPrinter ipPrinter(const PrinterIdentifier& p) {
  OstrelPrinter printer;
  printer.printer = PrinterEntry{p.location, p.name, p.model, p.location, false, true};
  printer.isSelected = true;
  return printer;
}

// Carries neither a printer entry nor a device: for a system queue, the saved state tells
// listeners only that a selected printer took the job.
OstrelPrinter queuePrinter() {
  OstrelPrinter printer;
  printer.isSelected = true;
  return printer;
}

OstrelPrinter devicePrinter(const PrinterIdentifier& p) {
  OstrelPrinter printer;
  printer.device = BluetoothDevice{p.name, p.location};
  printer.isSelected = true;
  return printer;
}

std::vector<BlueReceiptItem> blueItems(const std::vector<TicketLine>& lines) {
  std::vector<BlueReceiptItem> items;
  for (const TicketLine& l : lines) {
    QString name;
    // A code that is blank after trimming is left out along with its brackets. Code " A1 ", name
    // "Soup" and size "Large" give "(A1) Soup (Large)"; without code and size the result is just
    // "Soup".
    if (l.menuCode && !l.menuCode->trimmed().isEmpty()) name += QLatin1Char('(') + l.menuCode->trimmed() + QStringLiteral(") ");
    name += l.name;
    if (!l.sizeName.isEmpty()) name += QStringLiteral(" (") + l.sizeName + QLatin1Char(')');
    items.push_back(BlueReceiptItem{name, l.quantity, l.price, l.lineTotal(), l.cartAddons, l.instruction});
  }
  return items;
}

std::vector<TicketLine> cartLines(const QString& cart) {
  try {
    return TicketLine::fromCartText(cart);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Cart lines do not read: ") + QString::fromUtf8(e.what()));
    // Logs and passes the same exception on, because an unreadable cart must end in a failed
    // outcome and not be mistaken for an empty one.
    throw;
  }
}

// The Bluetooth receipt of a sale; nothing for an empty cart. Throws when the cart does not read.
// A recorded sale prints the figures it was taken with, as the network receipt does; a bill not
// yet paid is reckoned from its cart.
std::optional<BlueReceipt> blueReceipt(const FindPrinterPrint& event, const std::optional<OrderTableData>& recorded) {
  const std::vector<TicketLine> lines = cartLines(event.cart);
  if (lines.empty()) return std::nullopt;
  const std::optional<json> account = signedInAccount();
  double subtotal = 0;
  double taxable = 0;
  for (const TicketLine& l : lines) {
    subtotal += l.lineTotal();
    // Untaxed lines count towards the subtotal but not towards the base on which the tax is
    // reckoned.
    if (l.taxable) taxable += l.lineTotal();
  }
  const double rate = outside_number::decimalOr0(PrintOrderRepository::accountText(account, "tax"));
  subtotal = roundDownToCents(subtotal);
  // The rate is a percentage and is applied before any discount. Taxable lines of 20.00 at a rate
  // of 7.5 give 20 * 7.5 / 100 = 1.50.
  const double tax = roundDownToCents(taxable * rate / 100.0);
  const double discount = event.discountPercent > 0 ? round2(subtotal * event.discountPercent / 100.0) : 0.0;
  const double tip = event.tip > 0 ? event.tip : 0.0;
  BlueReceipt receipt;
  receipt.items = blueItems(lines);
  // The stored logo can be the literal word "null", which must become an empty path or it would be
  // taken for a file name.
  receipt.logoPath = PrintOrderRepository::accountText(account, "logo") == QStringLiteral("null") ? QString() : PrintOrderRepository::accountText(account, "logo");
  receipt.orderId = event.orderId.value_or(QString());
  receipt.storeName = PrintOrderRepository::accountText(account, "username");
  receipt.phone = FindPrinterBloc::_formatPhoneNumber(PrintOrderRepository::accountText(account, "userphone")).value_or(QString());
  receipt.address = PrintOrderRepository::accountText(account, "useraddress") + QStringLiteral(", ") + PrintOrderRepository::accountText(account, "usercity") +
                    QStringLiteral(", ") + PrintOrderRepository::accountText(account, "userstate") + QLatin1Char(' ') +
                    PrintOrderRepository::accountText(account, "userzip");
  receipt.subtotal = subtotal;
  receipt.tax = tax;
  // With a subtotal of 20.00, tax of 1.50, a 10 percent discount (2.00) and a tip of 3.00, the
  // total is 3 + 20 + 1.5 - 2 = 22.50.
  receipt.total = round2(tip + subtotal + tax - discount);
  receipt.discountPercent = event.discountPercent;
  receipt.discountAmount = discount;
  receipt.tip = tip;
  // Replaces every money figure reckoned above with the recorded one, so a reprint does not shift
  // when the tax rate has changed since. The item lines still come from the event's cart.
  if (recorded) {
    receipt.subtotal = recorded->subtotal;
    receipt.tax = recorded->tax;
    receipt.total = recorded->total;
    receipt.discountPercent = recorded->discountPercent;
    receipt.discountAmount = recorded->discountPercent > 0 ? TotalCartModel::ofRecordedSale(*recorded).discountAmount() : 0.0;
    receipt.tip = recorded->tipAmount > 0 ? recorded->tipAmount : 0.0;
  }
  receipt.tender = event.tender;
  receipt.change = event.change;
  receipt.paymentMethod = event.paymentMethod;
  // The drawer is asked to open only when this print completes a sale, so a bill or a reprint not
  // marked that way leaves it shut.
  receipt.openDrawer = event.completesSale;
  return receipt;
}

PrintOutcome printedOn(const QString& printer) { return PrintOutcome{PrintOutcome::Kind::printed, printer, QString()}; }
PrintOutcome failedOn(const QString& printer, const QString& reason) {
  return PrintOutcome{PrintOutcome::Kind::failed, printer, reason};
}
// These reasons are shared by the receipt and kitchen paths, so the same failure reads the same in
// both.
QString notConnected() { return QStringLiteral("it is not connected"); }
QString notTaken() { return QStringLiteral("it did not take the ticket"); }
QString refusedByQueue() { return QStringLiteral("its queue refused the job"); }

// Gives nothing for an empty cart and throws when the cart does not read. No totals or payment
// details are set.
std::optional<BlueReceipt> blueKitchenTicket(const FindPrinterKitchenPrint& event) {
  const std::vector<TicketLine> lines = cartLines(event.cart);
  if (lines.empty()) return std::nullopt;
  const std::optional<json> account = signedInAccount();
  BlueReceipt ticket;
  ticket.items = blueItems(lines);
  ticket.logoPath = PrintOrderRepository::accountText(account, "logo") == QStringLiteral("null") ? QString() : PrintOrderRepository::accountText(account, "logo");
  ticket.orderId = event.orderId.value_or(QString());
  ticket.storeName = PrintOrderRepository::accountText(account, "username");
  ticket.orderNote = event.note;
  // Receipts and kitchen tickets go through the same printReceipt call, so this flag is what tells
  // them apart.
  ticket.kitchen = true;
  return ticket;
}
}  // namespace

// Uses the application's shared database and passes no messenger; the other constructor takes both
// from outside.
FindPrinterBloc::FindPrinterBloc(QObject* parent) : FindPrinterBloc(DbHelper::instance().database(), nullptr, parent) {}

FindPrinterBloc::FindPrinterBloc(AppDatabase& db, BinaryMessenger* messenger, QObject* parent)
    : Bloc(FindPrinterInitial{}, parent), db_(db), messenger_(messenger), queues_(messenger), system_(messenger),
      imin_(messenger) {
  // The returned task is not awaited, so construction finishes without waiting for the SDK to be
  // ready.
  _initializeSdk();
}

// Reduces the outcome to yes or no; printKitchenTicket() runs the same work and keeps the reason.
// The event is taken by value because the coroutine outlives the call expression, and a reference
// could dangle once it suspends.
QCoro::Task<bool> FindPrinterBloc::kitchenPrint(FindPrinterKitchenPrint event) {
  QCoro::Task<PrintOutcome> print = _onKitchenPrint(std::move(event));
  const PrintOutcome outcome = co_await std::move(print);
  co_return outcome.printed();
}

// Runs the print directly and not through onEvent(), so the caller can wait for the outcome. The
// same states are emitted either way.
QCoro::Task<PrintOutcome> FindPrinterBloc::printReceipt(FindPrinterPrint event) {
  QCoro::Task<PrintOutcome> print = _onPrint(std::move(event));
  co_return co_await std::move(print);
}

QCoro::Task<PrintOutcome> FindPrinterBloc::printKitchenTicket(FindPrinterKitchenPrint event) {
  QCoro::Task<PrintOutcome> print = _onKitchenPrint(std::move(event));
  co_return co_await std::move(print);
}

QCoro::Task<void> FindPrinterBloc::_initializeSdk() { co_await imin_.initialize(); }

// Only a number with exactly ten digits is reformatted: "012-345 6789" becomes "(012) 345-6789".
// Any other count, such as eleven digits with a country code, returns the text untouched, and no
// text stays no text.
std::optional<QString> FindPrinterBloc::_formatPhoneNumber(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString digits;
  for (const QChar c : *text) {
    if (c.isDigit()) digits.append(c);
  }
  if (digits.size() != 10) return text;
  return QStringLiteral("(%1) %2-%3").arg(digits.left(3), digits.mid(3, 3), digits.mid(6));
}

// Picks the handler by the type held in the event. The pointers from get_if point into the
// by-value parameter, which lives in the coroutine's frame for as long as the handler is awaited.
// Print outcomes are dropped here, so whoever adds an event learns the result only from the
// emitted states.
QCoro::Task<void> FindPrinterBloc::onEvent(FindPrinterEvent event) {
  if (std::holds_alternative<FindPrinterList>(event)) {
    co_await _onPrinterList();
    co_return;
  }
  if (auto* e = std::get_if<FindPrinterToggleSelected>(&event)) {
    co_await _onToggleSelected(*e);
    co_return;
  }
  if (auto* e = std::get_if<FindPrinterToggleKitchen>(&event)) {
    co_await _onToggleKitchen(*e);
    co_return;
  }
  if (auto* e = std::get_if<FindPrinterPrint>(&event)) {
    QCoro::Task<PrintOutcome> print = _onPrint(*e);
    co_await std::move(print);
    co_return;
  }
  if (auto* e = std::get_if<FindPrinterKitchenPrint>(&event)) {
    QCoro::Task<PrintOutcome> print = _onKitchenPrint(*e);
    co_await std::move(print);
    co_return;
  }
  if (auto* e = std::get_if<FindPrinterEjectDrawer>(&event)) {
    co_await _onEjectDrawer(*e);
    co_return;
  }
}

// The saved choice wins. Only when there is none is the printer table asked, and then the first
// matching row is taken; with no row either, the result is empty. Errors from the reads pass
// through to the caller.
QCoro::Task<std::optional<QString>> FindPrinterBloc::resolve(bool kitchen) {
  std::optional<QString> id;
  if (kitchen) {
    id = co_await repository_.getKitchenPrinter();
  } else {
    id = co_await repository_.getIdentifier();
  }
  if (!id) {
    const PrinterQueries printers(db_);
    std::vector<PrinterTableData> rows;
    if (kitchen) {
      rows = co_await printers.kitchenPrinters();
    } else {
      rows = co_await printers.selectedPrinters();
    }
    if (!rows.empty()) id = PrinterQueries::identifier(rows.front());
  }
  co_return id;
}

QCoro::Task<std::optional<PrinterQueue>> FindPrinterBloc::matchQueue(std::optional<QString> id) {
  if (!id) co_return std::nullopt;
  const QList<PrinterQueue> queues = co_await queues_.listQueues();
  for (const PrinterQueue& q : queues) {
    // A queue is stored as name, model and an empty location, each separated by a bar, hence the
    // trailing one: queue "Front" of model "X1" matches only "Front|X1|". The comparison is exact,
    // so a renamed queue is no longer found.
    if (q.name + QLatin1Char('|') + q.model + QLatin1Char('|') == *id) co_return q;
  }
  co_return std::nullopt;
}

// Sends a receipt, or just the drawer pulse when ejectDrawerOnly is set, to the chosen receipt
// printer. The pulse takes the same route as a ticket, so it reaches whichever type of printer is
// selected.
QCoro::Task<PrintOutcome> FindPrinterBloc::_onPrint(FindPrinterPrint event, bool ejectDrawerOnly) {
  // Becomes null when the bloc is destroyed. After a wait it has to be tested before any member is
  // used, since the coroutine's own frame survives the object.
  QPointer<FindPrinterBloc> self(this);
  emit(FindPrinterInitial{});
  std::optional<QString> id;
  try {
    id = co_await resolve(false);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Receipt printer not read: ") + QString::fromUtf8(e.what()));
    if (!self) co_return failedOn(QString(), QStringLiteral("the printer choice does not read"));
    // id is still empty at this point, so after the error state the flow goes on to the check
    // below and returns the no-printer outcome.
    emit(FindPrinterError{});
  }
  if (!self) co_return failedOn(QString(), QString());
  if (!id) co_return PrintOutcome{PrintOutcome::Kind::noPrinter, QString(), QString()};
  const PrinterIdentifier target = PrinterIdentifier::split(id);

  if (target.type == PrinterTypes::ip) {
    const OstrelPrinter printer = ipPrinter(target);
    EscPosPrinterRepository escPos(db_, messenger_);
    bool ok = false;
    QString why;
    if (ejectDrawerOnly) {
      ok = co_await escPos.ejectDrawer(printer);
      if (!ok) why = QStringLiteral("the drawer pulse was not sent");
    } else {
      ReceiptOptions options;
      options.paymentMethod = event.paymentMethod;
      options.tender = event.tender;
      options.change = event.change;
      options.openDrawer = event.completesSale;
      ok = co_await escPos.printDirect(printer, event.orderId.value_or(QString()), event.note, options, &why);
    }
    // The ticket may have gone out even though the bloc is gone, so the true result is still
    // returned from local values and only the state change is skipped.
    if (!self) co_return ok ? printedOn(target.name) : failedOn(target.name, why);
    if (ok) {
      emit(FindPrinterSaved{printer});
      co_return printedOn(target.name);
    }
    emit(FindPrinterError{});
    co_return failedOn(target.name, why);
  }

  if (target.type == PrinterTypes::bluetooth) {
    QCoro::Task<PrintOutcome> printing = printBluetooth(target, event, ejectDrawerOnly);
    co_return co_await std::move(printing);
  }

  // Every type other than network and Bluetooth is treated as a system queue. A listing that
  // throws leaves queue empty and so ends in the same outcome as a queue that does not exist.
  std::optional<PrinterQueue> queue;
  try {
    queue = co_await matchQueue(id);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Printer queues not listed: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return failedOn(target.name, QString());
  if (!queue) co_return failedOn(target.name, QStringLiteral("the system has no such printer queue"));
  if (!co_await queues_.open(queue->name)) co_return failedOn(queue->name, QStringLiteral("its queue did not open"));
  if (!self) co_return failedOn(queue->name, QString());
  QByteArray bytes;
  if (ejectDrawerOnly) {
    // The drawer has no call of its own on this route: the pulse is sent as raw printer bytes, as
    // a job like any ticket.
    bytes = EscPosTicket::queueDrawerPulses();
  } else {
    try {
      PrintOrderRepository orders(db_);
      ReceiptOptions options;
      options.paymentMethod = event.paymentMethod;
      options.tender = event.tender;
      options.change = event.change;
      options.openDrawer = event.completesSale;
      bytes = co_await orders.makeReceipt(event.orderId.value_or(QString()), event.note, options);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Receipt not built: ") + QString::fromUtf8(e.what()));
      if (self) emit(FindPrinterError{});
      co_return failedOn(queue->name, QStringLiteral("the ticket could not be made: ") + QString::fromUtf8(e.what()));
    }
  }
  const QString title = ejectDrawerOnly ? QStringLiteral("Drawer") : QStringLiteral("Receipt");
  const bool taken = co_await queues_.send(queue->name, bytes, title);
  if (!self) co_return taken ? printedOn(queue->name) : failedOn(queue->name, refusedByQueue());
  if (taken) {
    emit(FindPrinterSaved{queuePrinter()});
    co_return printedOn(queue->name);
  }
  emit(FindPrinterError{});
  co_return failedOn(queue->name, refusedByQueue());
}

// Prepares the receipt first and connects second, so an unreadable or empty cart ends the attempt
// without touching the printer. With ejectDrawerOnly no receipt is prepared and the cart is never
// read.
QCoro::Task<PrintOutcome> FindPrinterBloc::printBluetooth(PrinterIdentifier target, FindPrinterPrint event, bool ejectDrawerOnly) {
  QPointer<FindPrinterBloc> self(this);
  std::optional<BlueReceipt> receipt;
  if (!ejectDrawerOnly) {
    bool failed = false;
    QString why;
    std::optional<OrderTableData> recorded;
    const QString orderId = event.orderId.value_or(QString()).trimmed();
    // A blank order id means there is no recorded sale to look up, and the figures are then
    // reckoned from the cart.
    if (!orderId.isEmpty()) {
      try {
        QCoro::Task<std::optional<OrderTableData>> lookup = OrderRecords(db_).receiptLookup(orderId);
        recorded = co_await std::move(lookup);
      } catch (const std::exception& e) {
        // A failed lookup does not stop the print: recorded stays empty and blueReceipt() falls
        // back to the cart's figures.
        dd(QStringLiteral("Receipt figures not read, the cart's are printed: ") + QString::fromUtf8(e.what()));
      }
    }
    try {
      receipt = blueReceipt(event, recorded);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Receipt not prepared: ") + QString::fromUtf8(e.what()));
      why = QString::fromUtf8(e.what());
      failed = true;
    }
    if (failed) {
      if (self) emit(FindPrinterError{});
      co_return failedOn(target.name, QStringLiteral("the ticket could not be made: ") + why);
    }
    if (!receipt) co_return failedOn(target.name, QStringLiteral("the cart is empty"));
  }
  BluePrinterService service;
  const BluetoothDevice device{target.name, target.location};
  const bool connected = co_await service.connect(device);
  if (!self) co_return failedOn(target.name, QString());
  if (!connected) {
    emit(FindPrinterError{});
    co_return failedOn(target.name, notConnected());
  }
  bool ok = false;
  if (ejectDrawerOnly) {
    ok = co_await service.ejectDrawer();
  } else {
    // receipt holds a value here because the empty case returned earlier; only the drawer branch
    // gets this far without one.
    BlueReceipt r = *receipt;
    ok = co_await service.printReceipt(r);
  }
  if (!self) co_return ok ? printedOn(target.name) : failedOn(target.name, notTaken());
  if (ok) {
    emit(FindPrinterSaved{devicePrinter(target)});
    co_return printedOn(target.name);
  }
  emit(FindPrinterError{});
  co_return failedOn(target.name, notTaken());
}

// Follows the same three routes as _onPrint(), but resolves the kitchen printer and must also cope
// with tickets that have no stored order behind them.
QCoro::Task<PrintOutcome> FindPrinterBloc::_onKitchenPrint(FindPrinterKitchenPrint event) {
  QPointer<FindPrinterBloc> self(this);
  emit(FindPrinterInitial{});
  std::optional<QString> id;
  try {
    id = co_await resolve(true);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Kitchen printer not read: ") + QString::fromUtf8(e.what()));
    if (!self) co_return failedOn(QString(), QStringLiteral("the printer choice does not read"));
    emit(FindPrinterError{});
  }
  if (!self) co_return failedOn(QString(), QString());
  // Unlike a receipt, a kitchen ticket with no printer chosen also puts the bloc into the error
  // state.
  if (!id) {
    emit(FindPrinterError{});
    co_return PrintOutcome{PrintOutcome::Kind::noPrinter, QString(), QString()};
  }
  const PrinterIdentifier target = PrinterIdentifier::split(id);
  // An order id that is missing or only spaces means nothing is stored to load, so the ticket must
  // come from the event's cart.
  const bool fromCart = event.orderId.value_or(QString()).trimmed().isEmpty();
  QByteArray cartTicket;
  // Built once ahead of the split because the network and queue routes send the same bytes.
  // Bluetooth is left out, as it takes a structured ticket and not raw bytes.
  if (fromCart && target.type != PrinterTypes::bluetooth) {
    try {
      cartTicket = PrintOrderRepository::makeKitchenTicket(event.cart, event.note);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Kitchen ticket not built: ") + QString::fromUtf8(e.what()));
      emit(FindPrinterError{});
      co_return failedOn(target.name, QStringLiteral("the ticket could not be made: ") + QString::fromUtf8(e.what()));
    }
  }

  if (target.type == PrinterTypes::ip) {
    const OstrelPrinter printer = ipPrinter(target);
    EscPosPrinterRepository escPos(db_, messenger_);
    ReceiptOptions options;
    options.kitchen = true;
    // a round or a held order has a cart but no stored order: its ticket is built from the cart
    bool ok = false;
    QString why;
    if (fromCart) {
      ok = co_await escPos.printBytes(printer, cartTicket, &why);
    } else {
      ok = co_await escPos.printDirect(printer, event.orderId.value_or(QString()), event.note, options, &why);
    }
    // Settled before the bloc is tested, so the caller gets the real result whether or not the
    // bloc still exists.
    const PrintOutcome outcome = ok ? printedOn(target.name) : failedOn(target.name, why);
    if (!self) co_return outcome;
    if (ok) {
      emit(FindPrinterSaved{printer});
    } else {
      emit(FindPrinterError{});
    }
    co_return outcome;
  }

  if (target.type == PrinterTypes::bluetooth) {
    std::optional<BlueReceipt> ticket;
    bool failed = false;
    QString why;
    try {
      // This route always works from the event's cart, even when an order id is present; the id is
      // only copied onto the ticket.
      ticket = blueKitchenTicket(event);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Kitchen ticket not prepared: ") + QString::fromUtf8(e.what()));
      why = QString::fromUtf8(e.what());
      failed = true;
    }
    if (failed) {
      if (self) emit(FindPrinterError{});
      co_return failedOn(target.name, QStringLiteral("the ticket could not be made: ") + why);
    }
    if (!ticket) co_return failedOn(target.name, QStringLiteral("the cart is empty"));
    BluePrinterService service;
    const BluetoothDevice device{target.name, target.location};
    const bool connected = co_await service.connect(device);
    if (!self) co_return failedOn(target.name, QString());
    if (!connected) {
      emit(FindPrinterError{});
      co_return failedOn(target.name, notConnected());
    }
    BlueReceipt t = *ticket;
    const bool ok = co_await service.printReceipt(t);
    const PrintOutcome outcome = ok ? printedOn(target.name) : failedOn(target.name, notTaken());
    if (!self) co_return outcome;
    if (ok) {
      emit(FindPrinterSaved{devicePrinter(target)});
    } else {
      emit(FindPrinterError{});
    }
    co_return outcome;
  }

  std::optional<PrinterQueue> queue;
  try {
    queue = co_await matchQueue(id);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Printer queues not listed: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return failedOn(target.name, QString());
  if (!queue) co_return failedOn(target.name, QStringLiteral("the system has no such printer queue"));
  // Starts from the cart's ticket, which is empty for a stored order; in that case the block below
  // replaces it with one built from the database.
  QByteArray bytes = cartTicket;
  if (!fromCart) {
    try {
      PrintOrderRepository orders(db_);
      ReceiptOptions options;
      options.kitchen = true;
      bytes = co_await orders.makeReceipt(event.orderId.value_or(QString()), event.note, options);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Kitchen ticket not built: ") + QString::fromUtf8(e.what()));
      if (self) emit(FindPrinterError{});
      co_return failedOn(queue->name, QStringLiteral("the ticket could not be made: ") + QString::fromUtf8(e.what()));
    }
  }
  if (!self) co_return failedOn(queue->name, QString());
  // The queue is opened before anything is sent, and a refusal ends here with its own reason,
  // apart from that of a job the queue turns down.
  if (!co_await queues_.open(queue->name)) co_return failedOn(queue->name, QStringLiteral("its queue did not open"));
  const bool taken = co_await queues_.send(queue->name, bytes, QStringLiteral("Kitchen ticket"));
  const PrintOutcome outcome = taken ? printedOn(queue->name) : failedOn(queue->name, refusedByQueue());
  if (!self) co_return outcome;
  if (taken) {
    emit(FindPrinterSaved{queuePrinter()});
  } else {
    emit(FindPrinterError{});
  }
  co_return outcome;
}

// Tries both ways to a drawer: first the imin_ device call, then a pulse through the chosen
// receipt printer. The second is sent whatever the first did, and its outcome is not passed on.
QCoro::Task<void> FindPrinterBloc::_onEjectDrawer(FindPrinterEjectDrawer) {
  QPointer<FindPrinterBloc> self(this);
  co_await imin_.openCashDrawer();
  if (!self) co_return;
  // A default event is enough, because the drawer-only path reads none of its cart or payment
  // fields.
  const FindPrinterPrint drawerOnly;
  QCoro::Task<PrintOutcome> pulse = _onPrint(drawerOnly, true);
  co_await std::move(pulse);
}

QCoro::Task<void> FindPrinterBloc::_onPrinterList() {
  QPointer<FindPrinterBloc> self(this);
  emit(FindPrinterInitial{});
  try {
    // Both saved choices are read before the scan, so that each printer found can be marked as it
    // is added.
    const std::optional<QString> sel = co_await repository_.getIdentifier();
    const std::optional<QString> kit = co_await repository_.getKitchenPrinter();
    if (!self) co_return;
    emit(FindPrinterFetching{});
    const QList<PrinterEntry> entries = co_await system_.listPrinters();
    if (!self) co_return;
    QList<OstrelPrinter> printers;
    for (const PrinterEntry& entry : entries) {
      OstrelPrinter p;
      p.printer = entry;
      // Must be the same identifier() text that the toggle handlers save, or a chosen printer
      // would show up unmarked. One printer can match both choices and carry both marks.
      const QString id = p.identifier();
      p.isSelected = sel && *sel == id;
      p.isKitchen = kit && *kit == id;
      printers << p;
    }
    emit(FindPrinterFetched{printers});
  } catch (const std::exception& e) {
    dd(QStringLiteral("Printers not listed: ") + QString::fromUtf8(e.what()));
    // Covers a failure of the saved choices as well as of the scan. The bloc may have gone during
    // either wait, hence the test.
    if (self) emit(FindPrinterError{});
  }
}

QCoro::Task<void> FindPrinterBloc::_onToggleSelected(FindPrinterToggleSelected event) {
  // The flag describes the printer as it was listed when the user acted: one already selected is
  // cleared, any other is saved.
  if (event.printer.isSelected) {
    co_await guarded(repository_.removeIdentifier());
  } else {
    co_await guarded(repository_.saveIdentifier(event.printer.identifier()));
  }
  // No state is emitted here; the new listing reads the saved choice back and sends out the
  // updated marks.
  add(FindPrinterList{});
}

QCoro::Task<void> FindPrinterBloc::_onToggleKitchen(FindPrinterToggleKitchen event) {
  // Works like the receipt toggle but on the separately stored kitchen choice, so changing one
  // leaves the other alone.
  if (event.printer.isKitchen) {
    co_await guarded(repository_.removeKitchenPrinter());
  } else {
    co_await guarded(repository_.saveKitchenPrinter(event.printer.identifier()));
  }
  add(FindPrinterList{});
}
