/*
 * Lists Bluetooth devices with their saved marks and writes changes to those marks. A list request
 * scans first, then reads the saved rows and joins the two by address. A toggle stores one mark
 * and reports the row the repository returned. A std::exception from either path is logged and
 * goes no further.
 */
#include "features/find_printer/bloc/printer_bluetooth_bloc.h"

#include <QPointer>

#include "core/clock.h"
#include "features/find_printer/service/blue_printer_service.h"
#include "services/app_log.h"

QCoro::Task<void> PrinterBluetoothBloc::onEvent(PrinterBluetoothEvent event) {
  // The bloc may be destroyed while a co_await is pending; this pointer then reads null, and
  // neither repository_ nor emit may be used.
  QPointer<PrinterBluetoothBloc> self(this);
  if (std::holds_alternative<PrinterBluetoothList>(event)) {
    emit(PrinterBluetoothFetching{});
    QList<BluetoothDevice> devices;
    std::vector<PrinterTableData> saved;
    try {
      BluePrinterService service;
      devices = co_await service.startScan();
      if (!self) co_return;
      saved = co_await repository_.getSavedPrinters();
    } catch (const std::exception& e) {
      // the scan has logged its failure; no list follows
      dd(QStringLiteral("Bluetooth printers not listed: ") + QString::fromUtf8(e.what()));
      co_return;
    }
    if (!self) co_return;
    QList<OstrelPrinter> printers;
    for (const BluetoothDevice& device : devices) {
      OstrelPrinter p;
      p.device = device;
      for (const PrinterTableData& row : saved) {
        if (row.location != device.address) continue;
        // Rows sharing an address are merged: one selected row and one kitchen row give a device
        // with both marks. A device without a row keeps both false.
        p.isSelected = p.isSelected || row.isSelected;
        p.isKitchen = p.isKitchen || row.isKitchenPrinter;
      }
      printers << p;
    }
    emit(PrinterBluetoothFetched{printers, Clock::instance().now()});
    co_return;
  }
  try {
    PrinterTableData row;
    if (const auto* e = std::get_if<PrinterBluetoothToggleSelected>(&event)) {
      row = co_await repository_.toggleSelectedPrinter(e->value, e->address);
    } else if (const auto* k = std::get_if<PrinterBluetoothToggleKitchen>(&event)) {
      row = co_await repository_.toggleKitchenPrinter(k->value, k->address);
    }
    if (self) emit(PrinterBluetoothSaved{OstrelPrinter::fromPrinterTableData(row)});
  } catch (const std::exception& e) {
    dd(QStringLiteral("Bluetooth printer mark not saved: ") + QString::fromUtf8(e.what()));
  }
}
