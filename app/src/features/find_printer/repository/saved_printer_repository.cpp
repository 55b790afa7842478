/*
 * Stores, lists, marks and deletes hand-entered printers by way of a short-lived PrinterQueries
 * over one database pointer. Adding identifies a printer by address and port, while marking and
 * deleting go by the row's id, so a caller needs a listed row first.
 */
#include "features/find_printer/repository/saved_printer_repository.h"

#include "services/db_helper.h"
#include "services/format_exception.h"
#include "tables/app_database.h"

SavedPrinterRepository::SavedPrinterRepository() : db_(&DbHelper::instance().database()) {}

// The last colon divides the location: "till:9100" gives the address "till" and the port "9100",
// still as text. Without a colon it throws before anything is written. The middle argument is not
// used.
QCoro::Task<void> SavedPrinterRepository::addOrUpdatePrinter(QString location, QString, QString name) {
  const qsizetype colon = location.lastIndexOf(QLatin1Char(':'));
  if (colon < 0) throw FormatException(QStringLiteral("No port in ") + location);
  const PrinterQueries printers(*db_);
  co_await printers.addOrUpdateAddressPrinter(name, location.left(colon), location.mid(colon + 1));
}

QCoro::Task<std::vector<PrinterTableData>> SavedPrinterRepository::getSavedPrinters() const {
  co_return co_await PrinterQueries(*db_).savedAddressPrinters();
}
QCoro::Task<std::vector<PrinterTableData>> SavedPrinterRepository::getSelectedPrinters() const {
  co_return co_await PrinterQueries(*db_).selectedPrinters();
}
QCoro::Task<std::vector<PrinterTableData>> SavedPrinterRepository::getKitchenPrinters() const {
  co_return co_await PrinterQueries(*db_).kitchenPrinters();
}
QCoro::Task<void> SavedPrinterRepository::selectPrinter(qint64 id, bool value) {
  co_await PrinterQueries(*db_).markSelected(id, value);
}
QCoro::Task<void> SavedPrinterRepository::toggleKitchenPrinter(qint64 id, bool value) {
  co_await PrinterQueries(*db_).markKitchen(id, value);
}
QCoro::Task<void> SavedPrinterRepository::deleteSavedPrinter(qint64 id) { co_await PrinterQueries(*db_).remove(id); }
