#include "services/storage.h"

#include "services/atomic_file_store.h"
#include "core/outside_json.h"

#include <mutex>

namespace {
// The stored account as last parsed, with the text it came from. Only ever served for that exact
// text, so another account's text, or none, never gets this record.
struct ParsedLoginUser {
  QString text;
  std::shared_ptr<const nlohmann::ordered_json> json;
};
std::mutex parsedLoginUserMutex;
ParsedLoginUser parsedLoginUser;
}  // namespace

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
  const auto json = loginUserRecord();
  if (!json) return std::nullopt;
  return *json;
}

std::shared_ptr<const nlohmann::ordered_json> Storage::loginUserRecord() const {
  const std::optional<QString> text = storage_.readSync(StorageKeys::identifier);
  {
    std::lock_guard lock(parsedLoginUserMutex);
    if (!text) {
      parsedLoginUser = {};  // signed out: the record (staff passcode digests) is not kept
      return nullptr;
    }
    if (parsedLoginUser.json && parsedLoginUser.text == *text) return parsedLoginUser.json;
  }
  auto json = outside_json::parse(text->toStdString());  // throws on bad JSON
  if (!json.is_object()) throw StorageError("the stored session is not a JSON object");
  auto shared = std::make_shared<const nlohmann::ordered_json>(std::move(json));
  std::lock_guard lock(parsedLoginUserMutex);
  parsedLoginUser = {*text, shared};
  return shared;
}

QCoro::Task<void> Storage::saveIdentifierStorage(const QString& identifier) {
  co_await storage_.write(StorageKeys::identifier, identifier);
}

QCoro::Task<std::optional<QString>> Storage::getIdentifierStorage() const {
  co_return storage_.readSync(StorageKeys::identifier);
}

QCoro::Task<void> Storage::removeIdentifierStorage() { co_await storage_.deleteAll(); }
