#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Bluetooth thermal printing; registered, the module does not call it.
#define QM_BLUETOOTH_PRINTER_PLUGIN_NAME "QmBluetoothPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmBluetoothPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
