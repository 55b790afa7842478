#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Keeps key/value texts in the secure key store.
#define QM_SECURE_STORAGE_PLUGIN_NAME "QmSecureStoragePlugin"
extern "C" QM_PLUGIN_EXPORT void QmSecureStoragePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
