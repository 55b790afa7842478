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

// Makes the SQLite library available beside the program.
#define QM_SQLITE_LIBRARY_PLUGIN_NAME "QmSqliteLibraryPlugin"
extern "C" QM_PLUGIN_EXPORT void QmSqliteLibraryPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
