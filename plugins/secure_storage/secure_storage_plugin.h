#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Keeps key/value texts in the secure key store.
#define QM_SECURE_STORAGE_PLUGIN_NAME "QmSecureStoragePlugin"
extern "C" QM_PLUGIN_EXPORT void QmSecureStoragePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
