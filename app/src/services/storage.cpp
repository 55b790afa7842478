#include "services/storage.h"

#include "services/atomic_file_store.h"
#include "core/outside_json.h"

QCoro::Task<std::optional<QString>> Storage::getStorage(const QString& key) const {
  try {
    co_return storage_.readSync(key);
  } catch (...) {
    co_return std::nullopt;
  }
}

std::optional<QString> Storage::getStorageSync(const QString& key) const { return storage_.readSync(key); }

QCoro::Task<void> Storage::saveStorage(const QString& value, const QString& key) {
  co_await storage_.write(key, value);
}

QCoro::Task<void> Storage::removeStorage(const QString& key) { co_await storage_.deleteKey(key); }

QCoro::Task<std::optional<nlohmann::ordered_json>> Storage::getLoginUserJson() const {
  co_return getLoginUserJsonSync();
}

std::optional<nlohmann::ordered_json> Storage::getLoginUserJsonSync() const {
  const std::optional<QString> text = storage_.readSync(StorageKeys::identifier);
  if (!text) return std::nullopt;
  auto json = outside_json::parse(text->toStdString());  // throws on bad JSON
  if (!json.is_object()) throw StorageError("the stored session is not a JSON object");
  return json;
}

QCoro::Task<void> Storage::saveIdentifierStorage(const QString& identifier) {
  co_await storage_.write(StorageKeys::identifier, identifier);
}

QCoro::Task<std::optional<QString>> Storage::getIdentifierStorage() const {
  co_return storage_.readSync(StorageKeys::identifier);
}

QCoro::Task<void> Storage::removeIdentifierStorage() { co_await storage_.deleteAll(); }
