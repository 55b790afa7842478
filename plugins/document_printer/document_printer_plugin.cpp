/*
 * Answers the quillmart/printing channel by passing each call to document_printer::call and
 * sending back its result.
 */
#include "document_printer_plugin.h"

#include <memory>

#include "document_printer_calls.h"
#include "qm_plugin_channel.h"

void QmDocumentPrinterPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto channel = std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/printing");
  channel->setMethodCallHandler([](const QString& method, const QCborValue& args, const qm::MethodResult& result) {
    // call reports failures, unknown methods included, by throwing, so they are turned into error
    // replies here.
    try {
      result.success(qm::document_printer::call(method, args));
    } catch (const qm::document_printer::CallError& e) {
      result.error(e.code, e.message);
    }
  });
  qm::addPlugin(registrar, std::move(channel));
}
