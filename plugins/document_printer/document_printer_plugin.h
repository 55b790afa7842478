#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Document (PDF) printing to system printers.
#define QM_DOCUMENT_PRINTER_PLUGIN_NAME "QmDocumentPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmDocumentPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
