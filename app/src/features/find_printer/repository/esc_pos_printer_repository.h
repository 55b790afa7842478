#pragma once
#include <QCoroTask>
#include <QString>

#include "features/find_printer/models/ostrel_printer.h"
#include "features/find_printer/repository/print_order_repository.h"

class AppDatabase;
class BinaryMessenger;

// Tickets and drawer pulses to "ip" printers: raw ESC/POS over TCP for the model "Network",
// a server-rendered PDF to the system printer otherwise.
class EscPosPrinterRepository {
 public:
  EscPosPrinterRepository();  // on DbHelper's database and the process-wide messenger
  EscPosPrinterRepository(AppDatabase& db, BinaryMessenger* messenger = nullptr) : db_(&db), messenger_(messenger) {}

  // True only when the printer took the whole ticket; otherwise `why` (when given) says what failed.
  QCoro::Task<bool> printDirect(OstrelPrinter target, QString orderId, QString note, ReceiptOptions options,
                                QString* why = nullptr);
  // Ready ticket bytes to a "Network" printer; true only when it took them all.
  QCoro::Task<bool> printBytes(OstrelPrinter target, QByteArray bytes, QString* why = nullptr);
  // The five pulse bytes to a "Network" printer; true when they were sent.
  QCoro::Task<bool> ejectDrawer(OstrelPrinter target);

 private:
  AppDatabase* db_;
  BinaryMessenger* messenger_ = nullptr;
};
