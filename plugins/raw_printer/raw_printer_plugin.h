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

// Raw bytes to system printer queues (USB printing).
#define QM_RAW_PRINTER_PLUGIN_NAME "QmRawPrinterPlugin"
extern "C" QM_PLUGIN_EXPORT void QmRawPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar);
