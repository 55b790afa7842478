#pragma once
#include <QString>
#include <functional>
#include <optional>

// The data-store reads and writes that the configuration and layout helpers need
// ("SERVER_URL", "PRODUCT_GRID_COLUMNS"). The start-up code points them at Storage
// (getStorageSync / saveStorage); until then reads find nothing and writes are dropped.
namespace StoreHooks {
using Reader = std::function<std::optional<QString>(const QString& key)>;
using Writer = std::function<void(const QString& value, const QString& key)>;

Reader& readSync();
Writer& save();

std::optional<QString> read(const QString& key);  // never throws: a failing reader reads as nothing
void write(const QString& value, const QString& key);  // never throws
}  // namespace StoreHooks
