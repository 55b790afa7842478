#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Checks an appcast feed and installs signed updates.
#define QM_AUTO_UPDATE_PLUGIN_NAME "QmAutoUpdatePlugin"
extern "C" QM_PLUGIN_EXPORT void QmAutoUpdatePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
