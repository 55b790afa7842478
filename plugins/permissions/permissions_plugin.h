#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Runtime permissions; a desktop grants them all.
#define QM_PERMISSIONS_PLUGIN_NAME "QmPermissionsPlugin"
extern "C" QM_PLUGIN_EXPORT void QmPermissionsPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
