#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Makes the SQLite library available beside the program.
#define QM_SQLITE_LIBRARY_PLUGIN_NAME "QmSqliteLibraryPlugin"
extern "C" QM_PLUGIN_EXPORT void QmSqliteLibraryPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
