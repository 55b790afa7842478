#pragma once
#include <QCoroTask>
#include <QString>
#include <vector>

#include "tables/printer_table.h"

class AppDatabase;

// Network printers entered by hand (printer_table rows of type "ip", model "Network").
class SavedPrinterRepository {
 public:
  SavedPrinterRepository();  // on DbHelper's database
  explicit SavedPrinterRepository(AppDatabase& db) : db_(&db) {}

  // `location` is "address:port"; a port that is not a whole number fails.
  QCoro::Task<void> addOrUpdatePrinter(QString location, QString model, QString name);
  QCoro::Task<std::vector<PrinterTableData>> getSavedPrinters() const;
  QCoro::Task<std::vector<PrinterTableData>> getSelectedPrinters() const;
  QCoro::Task<std::vector<PrinterTableData>> getKitchenPrinters() const;
  QCoro::Task<void> selectPrinter(qint64 id, bool value);
  QCoro::Task<void> toggleKitchenPrinter(qint64 id, bool value);
  QCoro::Task<void> deleteSavedPrinter(qint64 id);

 private:
  AppDatabase* db_;
};
