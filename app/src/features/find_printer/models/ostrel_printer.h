#pragma once
#include <QString>
#include <optional>

#include "tables/printer_table.h"

// A printer of the operating system's list (or built from a saved "ip" row).
struct PrinterEntry {
  QString url;
  QString name;
  QString model;
  std::optional<QString> location;  // absent when the system reports none
  bool isDefault = false;
  bool available = true;
  bool operator==(const PrinterEntry&) const = default;
};

// A paired Bluetooth printer.
struct BluetoothDevice {
  QString name;
  QString address;
  bool operator==(const BluetoothDevice&) const = default;
};

// One printer as the setup screen and the print states carry it.
struct OstrelPrinter {
  std::optional<PrinterEntry> printer;
  std::optional<BluetoothDevice> device;
  bool isSelected = false;
  bool isKitchen = false;

  QString name() const;
  // "name|model|location" (the device's address stands in for model and location); absent parts read "null".
  QString identifier() const;
  static OstrelPrinter fromPrinterTableData(const PrinterTableData& row);
  bool operator==(const OstrelPrinter&) const = default;
};

// A stored identifier taken apart: "type|name|model|location", or "name|model|location" read as a
// "network" printer.
struct PrinterIdentifier {
  QString type;
  QString name;
  QString model;
  QString location;

  static PrinterIdentifier split(const std::optional<QString>& id);
  bool operator==(const PrinterIdentifier&) const = default;
};

namespace PrinterTypes {
inline const QString ip = QStringLiteral("ip");
inline const QString bluetooth = QStringLiteral("bluetooth");
inline const QString network = QStringLiteral("network");
inline const QString networkModel = QStringLiteral("Network");
}  // namespace PrinterTypes
