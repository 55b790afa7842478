/*
 * Reads, writes and deletes stored values through the store that QmStorage picks for each key. A
 * change to the session key is made in the session store first and then copied, since
 * syncSessionMirror reads from there.
 */
#include "services/secure_storage.h"

#include "services/qm_storage.h"
#include "services/storage.h"

QCoro::Task<std::optional<QString>> SecureStorage::read(const QString& key) const {
  co_return readSync(key);
}

std::optional<QString> SecureStorage::readSync(const QString& key) const {
  return QmStorage::storeFor(key).get(key);
}

QCoro::Task<void> SecureStorage::write(const QString& key, const QString& value) {
  QmStorage::storeFor(key).set(key, value);
  if (key == QmStorage::sessionKey) QmStorage::syncSessionMirror();
  co_return;
}

QCoro::Task<void> SecureStorage::deleteKey(const QString& key) {
  QmStorage::storeFor(key).remove(key);
  if (key == QmStorage::sessionKey) QmStorage::syncSessionMirror();
  co_return;
}

QCoro::Task<void> SecureStorage::deleteAll() {
  QmStorage::storeFor(QmStorage::sessionKey).clear();
  // Otherwise the next start would restore the session from the mirror.
  if (AtomicFileStore* mirror = QmStorage::mirror()) mirror->clear();
  AtomicFileStore& data = QmStorage::storeFor(StorageKeys::serverUrl);
  data.clear(StorageKeys::keptAtSignOut(data.entries()));
  co_return;
}
