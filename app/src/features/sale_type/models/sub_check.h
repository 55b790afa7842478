#pragma once
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// One part of a split table check. Its client order id is the id the part's sale is recorded
// under, so paying the same part twice is refused by the order table.
struct SubCheck {
  QString id;
  QString label;
  QString clientOrderId;
  QMap<QString, qint64> units;  // cart line key -> units of that line on this part
  bool paid = false;

  qint64 unitCount() const;
  bool isEmpty() const { return unitCount() == 0; }

  // "Check <n>" with two new version-4 UUIDs, no units, not paid.
  static SubCheck create(int n);
  nlohmann::ordered_json toJson() const;
  // Throws std::invalid_argument when "id", "label" or "client_order_id" is not a text.
  static SubCheck fromJson(const nlohmann::ordered_json& map);

  bool operator==(const SubCheck&) const = default;
};

// The sub-check whose lines are on the register for payment, and the dining check it belongs to.
extern std::optional<SubCheck> activeSubCheck;
extern std::optional<qint64> activeSubCheckTableId;
