#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Raw bytes to system printer queues (USB printing).
#define QM_RAW_PRINTER_PLUGIN_NAME "QmRawPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmRawPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
