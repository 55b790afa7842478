// The module's entry points.
#include <QtGlobal>

#include "core/method_channel.h"
#include "main/app_main.h"
#include "main/secondary_display_main.h"
#include "quillmart_module.h"

extern "C" Q_DECL_EXPORT void qm_module_main(const QmModuleContext* context) {
  if (!context) return;
  // One engine per run: the messenger lives as long as the module.
  static ModuleContextMessenger* messenger = nullptr;
  delete messenger;
  messenger = new ModuleContextMessenger(*context);
  BinaryMessenger::setInstance(messenger);
  appMain(*context);
}

extern "C" Q_DECL_EXPORT void secondaryDisplayMain(const QmModuleContext* context) {
  if (!context) return;
  secondaryDisplayStart(*context);
}
