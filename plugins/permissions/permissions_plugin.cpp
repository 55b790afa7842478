/*
 * Answers the quillmart/permissions channel with fixed replies, without asking the system or
 * keeping any state. A method it does not know is answered as not implemented.
 */
#include "permissions_plugin.h"

#include <QCborArray>
#include <QCborMap>
#include <memory>

#include "qm_plugin_channel.h"

// A desktop asks nobody: every permission is granted and every service is on.
void QmPermissionsPluginRegisterWithRegistrar(QmPluginRegistrarRef registrar) {
  if (!registrar) return;
  auto channel =
      std::make_unique<qm::PluginMethodChannel>(QmPluginRegistrarGetMessenger(registrar), "quillmart/permissions");
  channel->setMethodCallHandler([](const QString& method, const QCborValue& args, const qm::MethodResult& result) {
    const QString granted = QStringLiteral("granted");
    if (method == QLatin1String("checkPermissionStatus")) {
      result.success(granted);
    } else if (method == QLatin1String("requestPermissions")) {
      QCborMap statuses;
      // The reply uses the permission values as keys exactly as they were sent, so the caller can
      // look up its own values. A permission sent twice gives one entry, and arguments that are
      // not an array give an empty map.
      for (const QCborValue& permission : args.toArray()) statuses.insert(permission, granted);
      result.success(statuses);
    } else if (method == QLatin1String("checkServiceStatus")) {
      result.success(QStringLiteral("enabled"));
    } else if (method == QLatin1String("shouldShowRequestPermissionRationale")) {
      result.success(false);
    } else {
      result.notImplemented(method);
    }
  });
  qm::addPlugin(registrar, std::move(channel));
}
