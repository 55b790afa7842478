#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Document (PDF) printing to system printers.
#define QM_DOCUMENT_PRINTER_PLUGIN_NAME "QmDocumentPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmDocumentPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
