#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Runtime permissions; a desktop grants them all.
#define QM_PERMISSIONS_PLUGIN_NAME "QmPermissionsPlugin"
extern "C" QM_PLUGIN_EXPORT void QmPermissionsPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
