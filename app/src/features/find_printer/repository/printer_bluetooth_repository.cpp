/*
 * Passes each call to a PrinterQueries made on the spot over the same database pointer, so no
 * state is kept between calls. The two toggles share toggleBluetoothMark and differ only in the
 * mark they name, Selected or Kitchen.
 */
#include "features/find_printer/repository/printer_bluetooth_repository.h"

#include "services/db_helper.h"
#include "tables/app_database.h"

PrinterBluetoothRepository::PrinterBluetoothRepository() : db_(&DbHelper::instance().database()) {}

QCoro::Task<std::vector<PrinterTableData>> PrinterBluetoothRepository::getSavedPrinters() const {
  co_return co_await PrinterQueries(*db_).savedBluetoothPrinters();
}

QCoro::Task<PrinterTableData> PrinterBluetoothRepository::toggleSelectedPrinter(bool value, QString address) const {
  co_return co_await PrinterQueries(*db_).toggleBluetoothMark(address, PrinterQueries::Mark::Selected, value);
}

QCoro::Task<PrinterTableData> PrinterBluetoothRepository::toggleKitchenPrinter(bool value, QString address) const {
  co_return co_await PrinterQueries(*db_).toggleBluetoothMark(address, PrinterQueries::Mark::Kitchen, value);
}
