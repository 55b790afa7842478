#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Character-set conversion; registered, the module does not call it.
#define QM_CHARSET_CONVERTER_PLUGIN_NAME "QmCharsetConverterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmCharsetConverterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
