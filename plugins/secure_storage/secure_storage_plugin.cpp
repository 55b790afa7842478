/*
 * Serves the quillmart/secure_storage channel from one SecureKeyStore. The arguments are read as a
 * map with key and value, the store is called directly, and the reply is sent before the handler
 * returns. A change that the store reports as failed is answered with storage_error.
 */
#include "secure_storage_plugin.h"

#include <QCborMap>
#include <memory>

#include "qm_plugin_channel.h"
#include "secure_key_store.h"

namespace {

class SecureStoragePlugin {
 public:
  explicit SecureStoragePlugin(QmMessengerRef messenger) : channel_(messenger, "quillmart/secure_storage") {
    // The handler keeps this pointer, so the object must stay at one address; it is created on the
    // heap and handed to addPlugin() for that reason.
    channel_.setMethodCallHandler([this](const QString& method, const QCborValue& args, const qm::MethodResult& r) {
      handle(method, args.toMap(), r);
    });
  }

 private:
  void handle(const QString& method, const QCborMap& args, const qm::MethodResult& result) {
    const QString key = args.value(QStringLiteral("key")).toString();
    const auto failed = [&] {
      result.error(QStringLiteral("storage_error"), QStringLiteral("The secure store could not be written."));
    };
    if (method == QLatin1String("read")) {
      std::optional<QString> value = store_.read(key);
      // A null reply means that the key is absent, which keeps it apart from a stored empty text.
      result.success(value ? QCborValue(*value) : QCborValue(QCborValue::Null));
    } else if (method == QLatin1String("write")) {
      if (store_.write(key, args.value(QStringLiteral("value")).toString())) result.success();
      else failed();
    } else if (method == QLatin1String("delete")) {
      if (store_.remove(key)) result.success();
      else failed();
    } else if (method == QLatin1String("containsKey")) {
      result.success(store_.contains(key));
    } else if (method == QLatin1String("readAll")) {
      QCborMap all;
      const QMap<QString, QString> values = store_.readAll();
      for (auto it = values.begin(); it != values.end(); ++it) all.insert(it.key(), it.value());
      result.success(all);
    } else if (method == QLatin1String("deleteAll")) {
      if (store_.removeAll()) result.success();
      else failed();
    } else {
      result.notImplemented(method);
    }
  }

  // Declared before the channel, so it is destroyed after the channel whose handler uses it.
  SecureKeyStore store_;
  qm::PluginMethodChannel channel_;
};

}  // namespace

void QmSecureStoragePluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  qm::addPlugin(registrar, std::make_unique<SecureStoragePlugin>(QmPluginRegistrarGetMessenger(registrar)));
}
