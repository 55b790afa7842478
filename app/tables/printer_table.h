#pragma once
#include <QCoroTask>
#include <optional>
#include <vector>

#include "tables/generated_database.h"
#include "tables/table_layer.h"

// Printers saved in the printer setup: added by network address ("ip") or Bluetooth
// ("bluetooth"), each marked as receipt printer (selected) and/or kitchen printer.
#define QM_PRINTER_TABLE_COLUMNS(X)                                        \
  X(id, qint64, "id", col().autoIncrement())                               \
  X(name, QString, "name", col().length(1, 100))                           \
  X(model, QString, "model", col().length(1, 100))                         \
  X(location, QString, "location", col().length(1, 500))                   \
  X(isSelected, bool, "is_selected", col().defaults("0"))                  \
  X(isKitchenPrinter, bool, "is_kitchen_printer", col().defaults("0"))     \
  X(type, QString, "type", col().length(1, 50).defaultsText("network"))

QM_DECLARE_TABLE(PrinterTable, "printer_table", QM_PRINTER_TABLE_COLUMNS)

using PrinterTableTableTableManager = tables::TableManager<PrinterTableTable>;
using PrinterTableTableFilterComposer = PrinterTableTable;
using PrinterTableTableOrderingComposer = PrinterTableTable;
using PrinterTableTableAnnotationComposer = PrinterTableTable;

class AppDatabase;

// The printer setup's statements and the printing code's look-ups. Lists come in id order,
// so "the first" marked printer is the oldest one saved.
class PrinterQueries {
 public:
  enum class Mark { Selected, Kitchen };

  PrinterQueries();  // on DbHelper's database
  explicit PrinterQueries(AppDatabase& db) : db_(db) {}

  // Lower case, each space an underscore, then trimmed.
  static QString normalisedName(const QString& enteredName);
  // "address:port" with the port read as a whole number; FormatException when it is not one.
  static QString addressLocation(const QString& address, const QString& port);
  // type|name|model|location, the identifier the printing code dispatches on.
  static QString identifier(const PrinterTableData& row);

  QCoro::Task<std::vector<PrinterTableData>> savedAddressPrinters() const;
  // Adds the printer (selected, not kitchen) or, when its normalised name is saved, updates
  // that row's model, location and type and keeps its marks. Answers the row's id.
  QCoro::Task<qint64> addOrUpdateAddressPrinter(QString enteredName, QString address, QString port) const;
  QCoro::Task<int> markSelected(qint64 id, bool value) const;
  QCoro::Task<int> markKitchen(qint64 id, bool value) const;
  QCoro::Task<int> remove(qint64 id) const;
  QCoro::Task<std::vector<PrinterTableData>> selectedPrinters() const;
  QCoro::Task<std::vector<PrinterTableData>> kitchenPrinters() const;
  QCoro::Task<std::vector<PrinterTableData>> savedBluetoothPrinters() const;
  // Sets one mark of the device's row, creating the row (other mark off) when it is new.
  QCoro::Task<PrinterTableData> toggleBluetoothMark(QString deviceAddress, Mark mark, bool value) const;

 private:
  AppDatabase& db_;
};
