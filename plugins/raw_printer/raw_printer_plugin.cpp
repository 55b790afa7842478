/*
 * Connects the quillmart/raw_printer channel to raw_printer::call. The call runs to its end inside
 * the handler, so the reply, or the error made from a CallError, is sent before the handler
 * returns.
 */
#include "raw_printer_plugin.h"

#include <memory>

#include "qm_plugin_channel.h"
#include "raw_printer_calls.h"

void QmRawPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto channel = std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/raw_printer");
  channel->setMethodCallHandler([](const QString& method, const QCborValue& args, const qm::MethodResult& result) {
    try {
      result.success(qm::raw_printer::call(method, args));
    } catch (const qm::raw_printer::CallError& e) {
      result.error(e.code, e.message);
    }
  });
  qm::addPlugin(registrar, std::move(channel));
}
