/*
 * Declares the events, states and bloc through which printer setup lists Bluetooth printers and
 * changes their marks. A list event passes through fetching to fetched, while a toggle goes
 * straight to saved. Events travel as one variant, so a new kind needs both an entry there and a
 * branch in onEvent.
 */
#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/find_printer/models/ostrel_printer.h"
#include "features/find_printer/repository/printer_bluetooth_repository.h"

struct PrinterBluetoothList {
  bool operator==(const PrinterBluetoothList&) const = default;
};
// The printer is named by its address because a scanned BluetoothDevice holds no row id.
struct PrinterBluetoothToggleSelected {
  QString address;
  bool value = false;
  bool operator==(const PrinterBluetoothToggleSelected&) const = default;
};
struct PrinterBluetoothToggleKitchen {
  QString address;
  bool value = false;
  bool operator==(const PrinterBluetoothToggleKitchen&) const = default;
};
using PrinterBluetoothEvent = std::variant<PrinterBluetoothList, PrinterBluetoothToggleSelected, PrinterBluetoothToggleKitchen>;

struct PrinterBluetoothInitial {
  bool operator==(const PrinterBluetoothInitial&) const = default;
};
struct PrinterBluetoothFetching {
  bool operator==(const PrinterBluetoothFetching&) const = default;
};
struct PrinterBluetoothFetched {
  QList<OstrelPrinter> printers;
  QDateTime at;  // every fetch is a new state
  bool operator==(const PrinterBluetoothFetched&) const = default;
};
// Holds the one printer rebuilt from the row the toggle returned, not the whole list; a screen
// showing several printers updates that entry or asks for the list again.
struct PrinterBluetoothSaved {
  OstrelPrinter printer;
  bool operator==(const PrinterBluetoothSaved&) const = default;
};
using PrinterBluetoothState =
    std::variant<PrinterBluetoothInitial, PrinterBluetoothFetching, PrinterBluetoothFetched, PrinterBluetoothSaved>;

// The paired Bluetooth printers with their receipt and kitchen marks, for the printer setup.
class PrinterBluetoothBloc : public Bloc<PrinterBluetoothEvent, PrinterBluetoothState> {
 public:
  explicit PrinterBluetoothBloc(QObject* parent = nullptr) : Bloc(PrinterBluetoothInitial{}, parent) {}
  explicit PrinterBluetoothBloc(AppDatabase& db, QObject* parent = nullptr)
      : Bloc(PrinterBluetoothInitial{}, parent), repository_(db) {}

 protected:
  QCoro::Task<void> onEvent(PrinterBluetoothEvent event) override;

 private:
  PrinterBluetoothRepository repository_;
};
