#pragma once
#include "quillmart_engine.h"

#ifndef QM_PLUGIN_EXPORT
#if defined(_WIN32) && defined(QM_PLUGIN_BUILD)
#define QM_PLUGIN_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define QM_PLUGIN_EXPORT __declspec(dllimport)
#else
#define QM_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
#endif

// Plays sounds (the incoming-order chime).
#define QM_AUDIO_PLUGIN_NAME "QmAudioPlugin"
extern "C" QM_PLUGIN_EXPORT void QmAudioPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
