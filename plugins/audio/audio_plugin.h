#pragma once
#include "quillmart_engine.h"

#if defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_PLUGIN_EXPORT
#endif

// Plays sounds (the incoming-order chime).
#define QM_AUDIO_PLUGIN_NAME "QmAudioPlugin"
extern "C" QM_PLUGIN_EXPORT void QmAudioPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
