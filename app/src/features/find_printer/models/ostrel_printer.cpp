/*
 * Writes a printer as an identifier text, takes such a text apart, and builds a printer from a
 * saved row. Where both are present, the printer entry's data wins over the Bluetooth device's.
 * identifier() and split() must keep the same separator and part order.
 */
#include "features/find_printer/models/ostrel_printer.h"

#include <QStringList>

QString OstrelPrinter::name() const {
  if (printer) return printer->name;
  if (device) return device->name;
  return {};
}

QString OstrelPrinter::identifier() const {
  const QString null = QStringLiteral("null");
  auto part = [&](std::optional<QString> fromPrinter, std::optional<QString> fromDevice) {
    if (fromPrinter) return *fromPrinter;
    if (fromDevice) return *fromDevice;
    return null;
  };
  const std::optional<QString> deviceName = device ? std::optional(device->name) : std::nullopt;
  const std::optional<QString> deviceAddress = device ? std::optional(device->address) : std::nullopt;
  // A printer "Bar" of model "M" with no location and no device gives "Bar|M|null"; a device alone
  // gives its name, then its address twice.
  return QStringList{part(printer ? std::optional(printer->name) : std::nullopt, deviceName),
                     part(printer ? std::optional(printer->model) : std::nullopt, deviceAddress),
                     part(printer ? printer->location : std::nullopt, deviceAddress)}
      .join(QLatin1Char('|'));
}

OstrelPrinter OstrelPrinter::fromPrinterTableData(const PrinterTableData& row) {
  OstrelPrinter p;
  if (row.type == PrinterTypes::bluetooth) {
    p.device = BluetoothDevice{row.name, row.location};
  } else {
    p.printer = PrinterEntry{row.location, row.name, row.model, row.location, false, true};
  }
  p.isSelected = row.isSelected;
  p.isKitchen = row.isKitchenPrinter;
  return p;
}

PrinterIdentifier PrinterIdentifier::split(const std::optional<QString>& id) {
  QStringList parts;
  if (id) parts = id->split(QLatin1Char('|'));
  // "Bar|M|L" becomes "network|Bar|M|L". An absent id or one of two parts is still short of four
  // after this and ends as four empty texts.
  if (parts.size() < 4) parts.prepend(PrinterTypes::network);
  // Too few parts, or a part holding "|" (more than four): no printer at all.
  if (parts.size() != 4) parts = QStringList{QString(), QString(), QString(), QString()};
  return PrinterIdentifier{parts[0], parts[1], parts[2], parts[3]};
}
