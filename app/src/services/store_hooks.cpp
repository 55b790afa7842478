/*
 * Holds two replaceable functions as function-local statics and calls them behind catch-all
 * handlers, so a failing hook does not reach the caller.
 */
#include "services/store_hooks.h"

StoreHooks::Reader& StoreHooks::readSync() {
  static Reader reader = [](const QString&) { return std::optional<QString>(); };
  return reader;
}

StoreHooks::Writer& StoreHooks::save() {
  static Writer writer = [](const QString&, const QString&) {};
  return writer;
}

std::optional<QString> StoreHooks::read(const QString& key) {
  try {
    // An empty std::function would throw when called.
    return readSync() ? readSync()(key) : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

void StoreHooks::write(const QString& value, const QString& key) {
  try {
    if (save()) save()(value, key);
  } catch (...) {
  }
}
