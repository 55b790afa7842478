#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Character-set conversion; registered, the module does not call it.
#define QM_CHARSET_CONVERTER_PLUGIN_NAME "QmCharsetConverterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmCharsetConverterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
