/*
 * Declares the messages of the network printer setup: events to add, list, mark and delete
 * printers, and the states that answer them. Adding takes a name and an address, while marking and
 * deleting name a row by its id. The added state carries no id, so a printer just added cannot be
 * marked or deleted from that state alone.
 */
#pragma once
#include <variant>
#include <vector>

#include "core/bloc.h"
#include "features/find_printer/models/ostrel_printer.h"
#include "features/find_printer/repository/saved_printer_repository.h"

struct SavedPrinterAdd {
  QString name;     // as typed
  QString address;  // "address:port"
  bool operator==(const SavedPrinterAdd&) const = default;
};
struct SavedPrinterList {
  bool operator==(const SavedPrinterList&) const = default;
};
struct SavedPrinterSelect {
  qint64 id = 0;
  bool value = false;
  bool operator==(const SavedPrinterSelect&) const = default;
};
struct SavedPrinterToggleKitchen {
  qint64 id = 0;
  bool value = false;
  bool operator==(const SavedPrinterToggleKitchen&) const = default;
};
struct SavedPrinterDelete {
  qint64 id = 0;
  bool operator==(const SavedPrinterDelete&) const = default;
};
using SavedPrinterEvent =
    std::variant<SavedPrinterAdd, SavedPrinterList, SavedPrinterSelect, SavedPrinterToggleKitchen, SavedPrinterDelete>;

struct SavedPrinterInitial {
  bool operator==(const SavedPrinterInitial&) const = default;
};
struct SavedPrinterFetching {
  bool operator==(const SavedPrinterFetching&) const = default;
};
// Carries the table rows as read, not OstrelPrinter values as the Bluetooth list does.
struct SavedPrinterFetched {
  std::vector<PrinterTableData> printers;
  bool operator==(const SavedPrinterFetched&) const = default;
};
struct SavedPrinterAdded {
  OstrelPrinter printer;
  bool operator==(const SavedPrinterAdded&) const = default;
};
struct SavedPrinterAddError {
  bool operator==(const SavedPrinterAddError&) const = default;
};
// Answers both the select and the kitchen event and holds no data, so a listener cannot tell from
// it which row or mark changed.
struct SavedPrinterSelected {
  bool operator==(const SavedPrinterSelected&) const = default;
};
// Names the deleted row, so a list already on screen can drop it without another read.
struct SavedPrinterDeleted {
  qint64 id = 0;
  bool operator==(const SavedPrinterDeleted&) const = default;
};
// Covers a failed list read and a failed delete; a failed add has its own state.
struct SavedPrinterError {
  bool operator==(const SavedPrinterError&) const = default;
};
using SavedPrinterState = std::variant<SavedPrinterInitial, SavedPrinterFetching, SavedPrinterFetched, SavedPrinterAdded,
                                       SavedPrinterAddError, SavedPrinterSelected, SavedPrinterDeleted, SavedPrinterError>;

// The saved network printers for the printer setup screen.
class SavedPrinterBloc : public Bloc<SavedPrinterEvent, SavedPrinterState> {
 public:
  explicit SavedPrinterBloc(QObject* parent = nullptr) : Bloc(SavedPrinterInitial{}, parent) {}
  SavedPrinterBloc(AppDatabase& db, QObject* parent = nullptr) : Bloc(SavedPrinterInitial{}, parent), repository_(db) {}

 protected:
  QCoro::Task<void> onEvent(SavedPrinterEvent event) override;

 private:
  SavedPrinterRepository repository_;
};
