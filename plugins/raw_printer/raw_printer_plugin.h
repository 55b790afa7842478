#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Raw bytes to system printer queues (USB printing).
#define QM_RAW_PRINTER_PLUGIN_NAME "QmRawPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmRawPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
