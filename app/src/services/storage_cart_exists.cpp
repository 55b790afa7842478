/*
 * Writes the cart text by sending a key and value map to the platform's "write" method over a
 * method channel.
 */
#include "services/storage_cart_exists.h"

#include <QCborMap>

#include "core/method_channel.h"

QCoro::Task<void> StorageCartExists::saveCartExistsStorage(QString text) {
  const MethodChannel secure(channel);
  QCborMap args;
  args.insert(QStringLiteral("key"), key);
  args.insert(QStringLiteral("value"), text);
  auto call = secure.invokeMethod(QStringLiteral("write"), args);
  co_await std::move(call);
}
