#include "audio_plugin.h"

#include <memory>

#include "qm_plugin_channel.h"

void QmAudioPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto channel = std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/audio");
  channel->setMethodCallHandler(
      [](const QString& method, const QCborValue&, const qm::MethodResult& result) { result.notImplemented(method); });
  qm::addPlugin(registrar, std::move(channel));
}
