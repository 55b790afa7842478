#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Network connectivity: a "check" method and change events.
#define QM_CONNECTIVITY_PLUGIN_NAME "QmConnectivityPlugin"
extern "C" QM_PLUGIN_EXPORT void QmConnectivityPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
