/*
 * Connects the native plugins to a running engine. For each one, the engine is asked for a
 * registrar under that plugin's name constant, and the result goes straight to the plugin's own
 * register function. EngineWindow::OnCreated calls this after checking the controller's engine and
 * view, and before it attaches the view's window and asks for the first frame.
 */
#include "generated_plugin_registrant.h"

#include "audio_plugin.h"
#include "auto_update_plugin.h"
#include "bluetooth_printer_plugin.h"
#include "charset_converter_plugin.h"
#include "connectivity_plugin.h"
#include "document_printer_plugin.h"
#include "file_selector_plugin.h"
#include "permissions_plugin.h"
#include "raw_printer_plugin.h"
#include "secure_storage_plugin.h"
#include "sqlite_library_plugin.h"

// Needs a live engine. Each name constant must belong to the register function on its line, and a
// new plugin needs both its header above and a call here.
void RegisterAllPlugins(QmEngineRef engine) {
  QmAudioPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_AUDIO_PLUGIN_NAME));
  QmAutoUpdatePluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_AUTO_UPDATE_PLUGIN_NAME));
  QmCharsetConverterPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_CHARSET_CONVERTER_PLUGIN_NAME));
  QmConnectivityPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_CONNECTIVITY_PLUGIN_NAME));
  QmFileSelectorPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_FILE_SELECTOR_PLUGIN_NAME));
  QmSecureStoragePluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_SECURE_STORAGE_PLUGIN_NAME));
  QmPermissionsPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_PERMISSIONS_PLUGIN_NAME));
  QmBluetoothPrinterPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_BLUETOOTH_PRINTER_PLUGIN_NAME));
  QmRawPrinterPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_RAW_PRINTER_PLUGIN_NAME));
  QmDocumentPrinterPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_DOCUMENT_PRINTER_PLUGIN_NAME));
  QmSqliteLibraryPluginRegisterWithRegistrar(QmEngineGetPluginRegistrar(engine, QM_SQLITE_LIBRARY_PLUGIN_NAME));
}
