#include "bluetooth_printer_plugin.h"

// Nothing to set up here: the module does not call this plugin.
void QmBluetoothPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef) {}
