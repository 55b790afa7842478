#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Bluetooth thermal printing; registered, the module does not call it.
#define QM_BLUETOOTH_PRINTER_PLUGIN_NAME "QmBluetoothPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmBluetoothPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
