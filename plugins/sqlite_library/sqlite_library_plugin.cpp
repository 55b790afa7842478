#include "sqlite_library_plugin.h"

// Nothing to set up here: the module does not call this plugin.
void QmSqliteLibraryPluginRegisterWithRegistrar(QmPluginRegistrarRef) {}
