#pragma once
#include "quillmart_engine.h"

// Registers the native plugins with the engine, in their fixed order.
void RegisterAllPlugins(QmEngineRef engine);
