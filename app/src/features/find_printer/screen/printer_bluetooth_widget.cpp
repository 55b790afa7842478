/*
 * Shows the Bluetooth holder's state as a column of printer cards and sends switch taps back to it
 * as events. The first show asks for the list, and each state change redraws the whole column. A
 * saved state leads to another list request, so a toggle shows up on the cards through a new
 * fetched state and not by editing them in place.
 */
#include "features/find_printer/screen/printer_bluetooth_widget.h"
#include "core/clear_layout.h"

#include <QPointer>
#include <QVBoxLayout>

#include "core/app_scope.h"
#include "features/find_printer/bloc/printer_bluetooth_bloc.h"
#include "features/find_printer/screen/printer_cards.h"
#include "services/app_log.h"

namespace {
QString stateName(const PrinterBluetoothState& state) {
  if (std::holds_alternative<PrinterBluetoothFetching>(state)) return QStringLiteral("PrinterBluetoothFetching");
  if (const auto* f = std::get_if<PrinterBluetoothFetched>(&state))
    return QStringLiteral("PrinterBluetoothFetched(%1 printers)").arg(f->printers.size());
  if (std::holds_alternative<PrinterBluetoothSaved>(state)) return QStringLiteral("PrinterBluetoothSaved");
  return QStringLiteral("PrinterBluetoothInitial");
}
}  // namespace

PrinterBluetoothWidget::PrinterBluetoothWidget(PrinterBluetoothBloc* bloc, QWidget* parent) : QWidget(parent), bloc_(bloc) {
  setObjectName(QStringLiteral("printerBluetooth"));
  if (!bloc_) bloc_ = AppScope::instance() ? AppScope::instance()->read<PrinterBluetoothBloc>() : nullptr;
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(8);
  if (bloc_) {
    connect(bloc_, &StateHolder::stateChanged, this, [this] {
      dd(QStringLiteral("state=") + stateName(bloc_->state()));
      rebuild();
    });
  }
  rebuild();
}

void PrinterBluetoothWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list is requested once per widget; a later show keeps what the state already drew.
  if (listed_ || !bloc_) return;
  listed_ = true;
  bloc_->add(PrinterBluetoothList{});
}

void PrinterBluetoothWidget::rebuild() {
  clearLayout(list_);
  // A local copy: `fetched` below points into it and stays valid through the loop whatever the
  // holder does. Without a holder the state is Initial, which draws the spinner.
  const PrinterBluetoothState state = bloc_ ? bloc_->state() : PrinterBluetoothState{PrinterBluetoothInitial{}};
  // Saved can only have come from a holder, so bloc_ is not null here. The spinner stands in until
  // the new list arrives.
  if (std::holds_alternative<PrinterBluetoothSaved>(state)) bloc_->add(PrinterBluetoothList{});
  const auto* fetched = std::get_if<PrinterBluetoothFetched>(&state);
  if (!fetched) {
    list_->addWidget(printerSpinner(this));
    return;
  }
  QPointer<PrinterBluetoothBloc> bloc(bloc_);
  int n = 0;
  for (const OstrelPrinter& p : fetched->printers) {
    PrinterCardFields fields;
    // Numbered by position from 0 (bluetoothPrinter_0, bluetoothPrinter_1), so each card's style
    // sheet matches that card alone.
    fields.objectName = QStringLiteral("bluetoothPrinter_%1").arg(n++);
    fields.title = QStringLiteral("Name: ") + p.name();
    if (p.printer) {
      fields.subtitle = QStringLiteral("Model: ") + p.printer->model + QStringLiteral(" (") +
                      (p.printer->available ? QStringLiteral("online") : QStringLiteral("offline")) + QLatin1Char(')');
    } else if (p.device) {
      fields.subtitle = QStringLiteral("Model: ") + p.device->name + QStringLiteral(" (") + p.device->address + QLatin1Char(')');
    }
    fields.selected = p.isSelected;
    fields.kitchen = p.isKitchen;
    // The key both toggles send: the device's address first, then the printer's location, else an
    // empty text.
    const QString address = p.device ? p.device->address : p.printer ? p.printer->location.value_or(QString()) : QString();
    // The drawn value is captured and its opposite sent: a card drawn as selected sends false.
    fields.onSelected = [bloc, address, on = p.isSelected] {
      if (bloc) bloc->add(PrinterBluetoothToggleSelected{address, !on});
    };
    fields.onKitchen = [bloc, address, on = p.isKitchen] {
      if (bloc) bloc->add(PrinterBluetoothToggleKitchen{address, !on});
    };
    list_->addWidget(printerCard(fields, this));
  }
  list_->addStretch(1);
}
