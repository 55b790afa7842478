/*
 * Runs each saved-printer event against the repository and emits the outcome. Listing passes
 * through a fetching state first, while the other events go straight to their result. Both mark
 * changes end in the same state, so a listener that needs the new marks asks for the list again.
 */
#include "features/find_printer/bloc/saved_printer_bloc.h"

#include <QPointer>

#include "services/app_log.h"

QCoro::Task<void> SavedPrinterBloc::onEvent(SavedPrinterEvent event) {
  // Each emit after a co_await depends on this pointer, because the bloc may be gone by the time
  // the repository answers.
  QPointer<SavedPrinterBloc> self(this);
  if (auto* e = std::get_if<SavedPrinterAdd>(&event)) {
    try {
      co_await repository_.addOrUpdatePrinter(e->address, PrinterTypes::networkModel, e->name);
    } catch (const std::exception& ex) {
      dd(QStringLiteral("Printer not saved: ") + QString::fromUtf8(ex.what()));
      if (self) emit(SavedPrinterAddError{});
    }
    if (!self) co_return;
    OstrelPrinter added;
    // Built from the event, not read back: the address serves as both url and location, and no row
    // id is carried.
    added.printer = PrinterEntry{e->address, e->name, PrinterTypes::networkModel, e->address, false, true};
    emit(SavedPrinterAdded{added});
  } else if (std::holds_alternative<SavedPrinterList>(event)) {
    emit(SavedPrinterFetching{});
    try {
      std::vector<PrinterTableData> rows = co_await repository_.getSavedPrinters();
      if (self) emit(SavedPrinterFetched{std::move(rows)});
    } catch (const std::exception& ex) {
      dd(QStringLiteral("Saved printers not read: ") + QString::fromUtf8(ex.what()));
      if (self) emit(SavedPrinterError{});
    }
  } else if (auto* e = std::get_if<SavedPrinterSelect>(&event)) {
    co_await repository_.selectPrinter(e->id, e->value);
    if (self) emit(SavedPrinterSelected{});
  } else if (auto* e = std::get_if<SavedPrinterToggleKitchen>(&event)) {
    co_await repository_.toggleKitchenPrinter(e->id, e->value);
    if (self) emit(SavedPrinterSelected{});
  } else if (auto* e = std::get_if<SavedPrinterDelete>(&event)) {
    try {
      co_await repository_.deleteSavedPrinter(e->id);
      if (self) emit(SavedPrinterDeleted{e->id});
    } catch (const std::exception& ex) {
      dd(QStringLiteral("Printer not deleted: ") + QString::fromUtf8(ex.what()));
      if (self) emit(SavedPrinterError{});
    }
  }
}
