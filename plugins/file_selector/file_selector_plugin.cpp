/*
 * Answers the quillmart/file_selector channel by passing its calls to file_selector::call; a
 * CallError thrown there becomes the channel's error reply.
 */
#include "file_selector_plugin.h"

#include <memory>

#include "file_selector_calls.h"
#include "qm_plugin_channel.h"

void QmFileSelectorPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto channel = std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/file_selector");
  channel->setMethodCallHandler([](const QString& method, const QCborValue& args, const qm::MethodResult& result) {
    try {
      // The callback holds its own copy of result, because the user may choose long after this
      // handler has returned.
      qm::file_selector::call(method, args, [result](const QCborValue& value) { result.success(value); });
    } catch (const qm::file_selector::CallError& e) {
      result.error(e.code, e.message);
    }
  });
  qm::addPlugin(registrar, std::move(channel));
}
