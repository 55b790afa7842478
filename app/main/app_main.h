#pragma once
#include "quillmart_module.h"

// The module's start: fills the engine's view. Called by the default entry point.
int appMain(const QmModuleContext& context);
