#pragma once
// What the engine hands the module's entry points. Plain C so either side can be rebuilt alone.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QmModuleResponse_ QmModuleResponse;
// A reply to a message the module sent; `data` null (size 0): nobody handles the channel.
typedef void (*QmModuleReply)(const uint8_t* data, size_t size, void* user_data);
// A message from the host side on a channel the module handles; answer it once with send_response.
typedef void (*QmModuleMessageHandler)(const char* channel, const uint8_t* data, size_t size,
                                       QmModuleResponse* response, void* user_data);

typedef struct QmModuleContext {
  size_t struct_size;
  void* root_widget;  // QWidget*: the engine's view; the module fills it
  int argc;           // the entry-point arguments, UTF-8
  const char* const* argv;
  void* messenger;  // passed back as the first argument of the functions below
  // Sends on a channel to the plugins; the reply arrives later on the event loop. `reply` may be null.
  bool (*send)(void* messenger, const char* channel, const uint8_t* data, size_t size, QmModuleReply reply,
               void* user_data);
  // Handles messages the plugins send on `channel`; a null handler removes it.
  void (*set_handler)(void* messenger, const char* channel, QmModuleMessageHandler handler, void* user_data);
  // Answers a message once; `data` null answers "nobody handles this".
  void (*send_response)(void* messenger, QmModuleResponse* response, const uint8_t* data, size_t size);
} QmModuleContext;

// Entry points, exported by the module with C linkage:
//   void qm_module_main(const QmModuleContext* context);        the default one
//   void secondaryDisplayMain(const QmModuleContext* context);  the customer display
typedef void (*QmModuleEntryPoint)(const QmModuleContext* context);
#define QM_MODULE_DEFAULT_ENTRY_POINT "qm_module_main"
#define QM_MODULE_SECONDARY_DISPLAY_ENTRY_POINT "secondaryDisplayMain"

// A dynamic property of the root widget: while it is true the view draws no frame, so the host's
// window (which shows with the first frame) stays hidden. A start that ends at once sets it.
#define QM_MODULE_HOLD_FIRST_FRAME "qm_hold_first_frame"

#ifdef __cplusplus
}
#endif
