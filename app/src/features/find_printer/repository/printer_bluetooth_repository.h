#pragma once
#include <QCoroTask>
#include <QString>
#include <vector>

#include "tables/printer_table.h"

class AppDatabase;

// Which paired Bluetooth printers are receipt and kitchen printers: printer_table rows of type
// "bluetooth", found by their address.
class PrinterBluetoothRepository {
 public:
  PrinterBluetoothRepository();  // on DbHelper's database
  explicit PrinterBluetoothRepository(AppDatabase& db) : db_(&db) {}

  QCoro::Task<std::vector<PrinterTableData>> getSavedPrinters() const;
  // Each sets one mark of the device's row (creating the row when it is new) and answers the row.
  QCoro::Task<PrinterTableData> toggleSelectedPrinter(bool value, QString address) const;
  QCoro::Task<PrinterTableData> toggleKitchenPrinter(bool value, QString address) const;

 private:
  AppDatabase* db_;
};
