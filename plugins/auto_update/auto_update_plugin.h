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

// Checks an appcast feed and installs signed updates.
#define QM_AUTO_UPDATE_PLUGIN_NAME "QmAutoUpdatePlugin"
extern "C" QM_PLUGIN_EXPORT void QmAutoUpdatePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
