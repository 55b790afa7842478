#include "charset_converter_plugin.h"

// Nothing to set up here: the module does not call this plugin.
void QmCharsetConverterPluginRegisterWithRegistrar(QmPluginRegistrarRef) {}
