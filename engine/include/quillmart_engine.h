#pragma once
// The UI engine's C interface: the host creates an engine for a project, a view controller that
// runs it in a view, and hands the plugins a registrar whose messenger carries channel messages.
#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "win32/windows.h"
#endif

#if defined(_WIN32)
#if defined(QM_ENGINE_BUILD)
#define QM_ENGINE_EXPORT __declspec(dllexport)
#else
#define QM_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define QM_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QmEngine_* QmEngineRef;
typedef struct QmViewController_* QmViewControllerRef;
typedef struct QmView_* QmViewRef;
typedef struct QmPluginRegistrar_* QmPluginRegistrarRef;
typedef struct QmMessenger_* QmMessengerRef;
typedef struct QmResponseHandle_ QmResponseHandle;

// The project: where the module and its data are. Relative paths are resolved against the
// program's folder; '\' and '/' both separate folders.
typedef struct {
  const wchar_t* assets_path;       // e.g. "data\\assets"
  const wchar_t* icu_data_path;     // e.g. "data\\icudtl.dat" (unused by this engine)
  const wchar_t* aot_library_path;  // e.g. "data\\app.so": the module
  const char* entrypoint;           // null: the module's default entry point
  int entrypoint_argc;
  const char** entrypoint_argv;  // UTF-8
} QmEngineProperties;

// An engine for the project; null when the properties are unusable. Not running until a view
// controller takes it.
QM_ENGINE_EXPORT QmEngineRef QmEngineCreate(const QmEngineProperties* properties);
// Destroys an engine that no view controller owns.
QM_ENGINE_EXPORT bool QmEngineDestroy(QmEngineRef engine);

// Creates the view (width x height pixels), loads the module and runs its entry point. The
// controller then owns the engine. Null on failure ("Failed to create view controller." on stderr).
QM_ENGINE_EXPORT QmViewControllerRef QmViewControllerCreate(int width, int height, QmEngineRef engine);
// Destroys the view, the engine and every plugin registered with it.
QM_ENGINE_EXPORT void QmViewControllerDestroy(QmViewControllerRef controller);
QM_ENGINE_EXPORT QmEngineRef QmViewControllerGetEngine(QmViewControllerRef controller);
QM_ENGINE_EXPORT QmViewRef QmViewControllerGetView(QmViewControllerRef controller);
// Renders the view once, off screen if it is hidden, and then fires the next-frame callback.
QM_ENGINE_EXPORT void QmViewControllerForceRedraw(QmViewControllerRef controller);
QM_ENGINE_EXPORT HWND QmViewGetHWND(QmViewRef view);

// Offers a top-level window message to the engine; true when it handled it (result in *result).
QM_ENGINE_EXPORT bool QmEngineProcessExternalWindowMessage(QmEngineRef engine, HWND window, UINT message,
                                                           WPARAM wparam, LPARAM lparam, LRESULT* result);
QM_ENGINE_EXPORT void QmEngineReloadSystemFonts(QmEngineRef engine);
typedef void (*QmVoidCallback)(void* user_data);
// Called once, on the event loop, after the next frame has been drawn.
QM_ENGINE_EXPORT void QmEngineSetNextFrameCallback(QmEngineRef engine, QmVoidCallback callback, void* user_data);
// Null, with a message on stderr, while the engine is not running.
QM_ENGINE_EXPORT QmPluginRegistrarRef QmEngineGetPluginRegistrar(QmEngineRef engine, const char* plugin_name);
QM_ENGINE_EXPORT UINT QmGetDpiForMonitor(HMONITOR monitor);
// Makes the engine's own output streams follow the process's standard streams again.
QM_ENGINE_EXPORT void QmEngineResyncOutputStreams(void);

// Registrar: the plugin's way to the messenger; a plugin hands its state to the registrar,
// which destroys it with the engine.
QM_ENGINE_EXPORT QmMessengerRef QmPluginRegistrarGetMessenger(QmPluginRegistrarRef registrar);
QM_ENGINE_EXPORT void QmPluginRegistrarAddPlugin(QmPluginRegistrarRef registrar, void* plugin,
                                                 void (*destroy)(void* plugin));
QM_ENGINE_EXPORT HWND QmPluginRegistrarGetView(QmPluginRegistrarRef registrar);

// Binary messages on named channels, between the plugins and the module. Replies and deliveries
// always arrive on the event loop, never inside the call that sent them.
// `data` null (size 0) in a reply: nobody handles the channel.
typedef void (*QmBinaryReply)(const uint8_t* data, size_t size, void* user_data);
typedef void (*QmBinaryMessageHandler)(QmMessengerRef messenger, const char* channel, const uint8_t* data,
                                       size_t size, QmResponseHandle* response, void* user_data);
// Sends to the module; `reply` may be null.
QM_ENGINE_EXPORT bool QmMessengerSend(QmMessengerRef messenger, const char* channel, const uint8_t* data,
                                      size_t size, QmBinaryReply reply, void* user_data);
// Answers a message exactly once; `data` null answers "nobody handles this".
QM_ENGINE_EXPORT void QmMessengerSendResponse(QmMessengerRef messenger, QmResponseHandle* response,
                                              const uint8_t* data, size_t size);
// Handles messages the module sends on `channel`; a null handler removes it.
QM_ENGINE_EXPORT void QmMessengerSetMessageHandler(QmMessengerRef messenger, const char* channel,
                                                   QmBinaryMessageHandler handler, void* user_data);

#ifdef __cplusplus
}
#endif
