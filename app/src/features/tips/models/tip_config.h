#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Tip settings. The default: tips off, asked on the terminal, presets 15, 18 and 20 percent,
// custom amounts allowed.
struct TipConfig {
  bool enabled = false;
  bool askOnTerminal = true;
  QList<double> presets{15, 18, 20};
  bool allowCustom = true;

  // The stored text; anything but a JSON object gives the default.
  static TipConfig fromJson(const QString& text);
  static TipConfig fromMap(const nlohmann::ordered_json& map);
  // {"enabled", "askOnTerminal", "presets", "allowCustom"} in that order.
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
  TipConfig copyWith(std::optional<bool> enabled = std::nullopt, std::optional<bool> askOnTerminal = std::nullopt) const;

  // A tip the till takes: a finite amount from 0 up to ten times the order (`orderTotal`, the
  // amount the tip is on); anything else is a slip or worse and would swamp the sale.
  static bool acceptsTip(double tip, double orderTotal);

  bool operator==(const TipConfig& other) const;
};
