#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Checks an appcast feed and installs signed updates.
#define QM_AUTO_UPDATE_PLUGIN_NAME "QmAutoUpdatePlugin"
extern "C" QM_PLUGIN_EXPORT void QmAutoUpdatePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
