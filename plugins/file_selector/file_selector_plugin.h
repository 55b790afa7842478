#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Lets the user choose files.
#define QM_FILE_SELECTOR_PLUGIN_NAME "QmFileSelectorPlugin"
extern "C" QM_PLUGIN_EXPORT void QmFileSelectorPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
