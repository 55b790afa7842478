#pragma once
#include "qm_plugin_export.h"
#include "quillmart_engine.h"


// Plays sounds (the incoming-order chime).
#define QM_AUDIO_PLUGIN_NAME "QmAudioPlugin"
extern "C" QM_PLUGIN_EXPORT void QmAudioPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
