#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Lets the user choose files.
#define QM_FILE_SELECTOR_PLUGIN_NAME "QmFileSelectorPlugin"
extern "C" QM_PLUGIN_EXPORT void QmFileSelectorPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
