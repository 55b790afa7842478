#pragma once
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/find_printer/models/ostrel_printer.h"
#include "features/find_printer/repository/esc_pos_printer_repository.h"
#include "features/find_printer/repository/find_printer_repository.h"
#include "features/find_printer/service/printer_platform.h"

class AppDatabase;
class BinaryMessenger;

struct FindPrinterList {
  bool operator==(const FindPrinterList&) const = default;
};
struct FindPrinterToggleSelected {
  OstrelPrinter printer;
  bool operator==(const FindPrinterToggleSelected&) const = default;
};
struct FindPrinterToggleKitchen {
  OstrelPrinter printer;
  bool operator==(const FindPrinterToggleKitchen&) const = default;
};
struct FindPrinterPrint {
  std::optional<QString> orderId;
  QString cart;
  QString tender;
  QString change;
  QString paymentMethod;  // "CASH", "CARD", "EBT", "REWARD", "OTHER", "UNPAID"
  double discountPercent = 0;
  QString note;
  double tip = 0;
  // Set only by the payment screen when the sale was just paid: reprints and bills keep the drawer shut.
  bool completesSale = false;
  bool operator==(const FindPrinterPrint&) const = default;
};
struct FindPrinterKitchenPrint {
  std::optional<QString> orderId;
  QString cart;
  QString note;
  bool operator==(const FindPrinterKitchenPrint&) const = default;
};
struct FindPrinterEjectDrawer {
  QDateTime at;
  bool operator==(const FindPrinterEjectDrawer&) const = default;
};
using FindPrinterEvent = std::variant<FindPrinterList, FindPrinterToggleSelected, FindPrinterToggleKitchen,
                                      FindPrinterPrint, FindPrinterKitchenPrint, FindPrinterEjectDrawer>;

struct FindPrinterInitial {
  bool operator==(const FindPrinterInitial&) const = default;
};
struct FindPrinterFetching {
  bool operator==(const FindPrinterFetching&) const = default;
};
struct FindPrinterFetched {
  QList<OstrelPrinter> printers;
  bool operator==(const FindPrinterFetched&) const = default;
};
struct FindPrinterSaved {
  OstrelPrinter printer;
  bool operator==(const FindPrinterSaved&) const = default;
};
struct FindPrinterError {
  bool operator==(const FindPrinterError&) const = default;
};
using FindPrinterState =
    std::variant<FindPrinterInitial, FindPrinterFetching, FindPrinterFetched, FindPrinterSaved, FindPrinterError>;

// How one print job ended, for the screen that asked for it.
struct PrintOutcome {
  enum class Kind { printed, noPrinter, failed };
  Kind kind = Kind::failed;
  QString printer;  // the chosen printer's name; empty without one
  QString reason;   // why a failed job failed
  bool printed() const { return kind == Kind::printed; }
};

// The one holder of printing: keeps the receipt and kitchen printer choice and sends every
// receipt, kitchen ticket and drawer pulse to the chosen printer. A job reports
// FindPrinterSaved only when the printer took it.
class FindPrinterBloc : public Bloc<FindPrinterEvent, FindPrinterState> {
 public:
  explicit FindPrinterBloc(QObject* parent = nullptr);  // DbHelper's database, the process-wide messenger
  FindPrinterBloc(AppDatabase& db, BinaryMessenger* messenger, QObject* parent = nullptr);

  // The kitchen ticket sent now, for a sender that must know whether the printer took it (a
  // fired round is recorded only then). Without an order id the ticket is built from the cart.
  QCoro::Task<bool> kitchenPrint(FindPrinterKitchenPrint event);
  // A receipt (or a kitchen ticket) sent now, for a screen that tells how the job ended.
  QCoro::Task<PrintOutcome> printReceipt(FindPrinterPrint event);
  QCoro::Task<PrintOutcome> printKitchenTicket(FindPrinterKitchenPrint event);

  // "(555) 010-0100" for ten digits; other texts unchanged.
  static std::optional<QString> _formatPhoneNumber(const std::optional<QString>& text);

 protected:
  QCoro::Task<void> onEvent(FindPrinterEvent event) override;

 private:
  QCoro::Task<void> _onPrinterList();
  QCoro::Task<void> _onToggleSelected(FindPrinterToggleSelected event);
  QCoro::Task<void> _onToggleKitchen(FindPrinterToggleKitchen event);
  QCoro::Task<PrintOutcome> _onPrint(FindPrinterPrint event, bool ejectDrawerOnly = false);
  QCoro::Task<PrintOutcome> printBluetooth(PrinterIdentifier target, FindPrinterPrint event, bool ejectDrawerOnly);
  QCoro::Task<PrintOutcome> _onKitchenPrint(FindPrinterKitchenPrint event);
  QCoro::Task<void> _onEjectDrawer(FindPrinterEjectDrawer event);
  QCoro::Task<void> _initializeSdk();
  // The stored identifier, else the first printer_table row with that mark.
  QCoro::Task<std::optional<QString>> resolve(bool kitchen);
  // The first queue whose "name|model|" is the whole identifier.
  QCoro::Task<std::optional<PrinterQueue>> matchQueue(std::optional<QString> id);

  AppDatabase& db_;
  BinaryMessenger* messenger_;
  FindPrinterRepository repository_;
  PrinterQueueClient queues_;
  SystemPrintingClient system_;
  IminPrinterRepository imin_;
};
