#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Network connectivity: a "check" method and change events.
#define QM_CONNECTIVITY_PLUGIN_NAME "QmConnectivityPlugin"
extern "C" QM_PLUGIN_EXPORT void QmConnectivityPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
