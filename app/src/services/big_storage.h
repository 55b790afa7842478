#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <concepts>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

// Key-value storage on the data store alone: the register's cart, the order discount and the staff
// passcode caches. Holds no state. The asynchronous forms do their store work at once.
class BigStorage {
 public:
  QCoro::Task<std::optional<QString>> query(const QString& key) const;

  // Key first, value second. A text is stored as it is, a number or flag as its text form
  // (the number 10.0 becomes "10.0").
  QCoro::Task<void> save(const QString& key, const QString& value);
  template <typename T>
    requires std::is_arithmetic_v<T>
  QCoro::Task<void> save(const QString& key, T value) {
    return save(key, textForm(value));
  }

  // The cart as one JSON list of its lines' encodable objects, under "cart".
  QCoro::Task<void> saveCartJson(const nlohmann::ordered_json& lines);
  // The cart text under "cart", taken at once and written to disk in the background.
  QCoro::Task<void> saveCartText(const QString& text);
  // The stored cart list ("[]" when absent). Throws when the text is not a JSON list.
  QCoro::Task<nlohmann::ordered_json> getCartJson() const;

  // Each line encoded with its `toEncodable()`.
  template <typename Item>
  QCoro::Task<void> saveCart(const QList<Item>& items) {
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const Item& item : items) lines.push_back(item.toEncodable());
    return saveCartJson(lines);
  }
  // Each element built with `Item::fromJson`; a malformed element fails the call.
  template <typename Item>
  QCoro::Task<QList<Item>> getCart() const {
    const nlohmann::ordered_json lines = co_await getCartJson();
    QList<Item> items;
    for (const auto& line : lines) items.append(Item::fromJson(line));
    co_return items;
  }

  QCoro::Task<void> emptyCart();
  // Clears the data store but the printer choices (session clean-up).
  QCoro::Task<void> clear();

  static QString textForm(double value);
  static QString textForm(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
  template <typename T>
    requires std::integral<T>
  static QString textForm(T value) {
    return QString::number(value);
  }
};
