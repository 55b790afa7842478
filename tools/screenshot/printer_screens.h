#pragma once
#include <QWidget>

// The printer setup over a window (0 "IP Printers", 1 "Network Printers", 2 "Bluetooth Printers").
QWidget* printerSetup(int tab);
// The saved network printers panel under its heading.
QWidget* savedPrinters();
