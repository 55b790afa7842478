#pragma once
#include "quillmart_engine.h"

#ifndef QM_PLUGIN_EXPORT
#if defined(_WIN32) && defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define QM_PLUGIN_EXPORT __declspec(dllimport)
#else
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
#endif

// Keeps key/value texts in the secure key store.
#define QM_SECURE_STORAGE_PLUGIN_NAME "QmSecureStoragePlugin"
extern "C" QM_PLUGIN_EXPORT void QmSecureStoragePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
