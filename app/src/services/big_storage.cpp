#include "services/big_storage.h"

#include <cmath>

#include "services/qm_storage.h"
#include "services/storage.h"
#include "core/outside_json.h"

namespace {
AtomicFileStore& dataStore() {
  AtomicFileStore* store = QmStorage::data();
  if (!store) throw StorageError("storage is not initialised");
  return *store;
}
}  // namespace

QCoro::Task<std::optional<QString>> BigStorage::query(const QString& key) const { co_return dataStore().get(key); }

QCoro::Task<void> BigStorage::save(const QString& key, const QString& value) {
  dataStore().set(key, value);
  co_return;
}

// A whole number keeps one decimal ("10.0"); others take the shortest text that reads back the same.
QString BigStorage::textForm(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  if (value == std::trunc(value) && std::fabs(value) < 1e21)
    return QString::number(value, 'f', 1);
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  return text;
}

QCoro::Task<void> BigStorage::saveCartJson(const nlohmann::ordered_json& lines) {
  co_await saveCartText(QString::fromStdString(lines.dump()));
}

// The cart changes on every tap: the store answers the new cart at once and writes it in the background.
QCoro::Task<void> BigStorage::saveCartText(const QString& text) {
  dataStore().setSoon(StorageKeys::cart, text);
  co_return;
}

QCoro::Task<nlohmann::ordered_json> BigStorage::getCartJson() const {
  const QString text = dataStore().get(StorageKeys::cart).value_or(QStringLiteral("[]"));
  auto lines = outside_json::parse(text.toStdString());
  if (!lines.is_array()) throw StorageError("the stored cart is not a JSON list");
  co_return lines;
}

QCoro::Task<void> BigStorage::emptyCart() {
  dataStore().set(StorageKeys::cart, QStringLiteral("[]"));
  co_return;
}

QCoro::Task<void> BigStorage::clear() {
  dataStore().clear(StorageKeys::keptAtSignOut(dataStore().entries()));
  co_return;
}
