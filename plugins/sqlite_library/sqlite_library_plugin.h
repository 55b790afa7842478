#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Makes the SQLite library available beside the program.
#define QM_SQLITE_LIBRARY_PLUGIN_NAME "QmSqliteLibraryPlugin"
extern "C" QM_PLUGIN_EXPORT void QmSqliteLibraryPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
