#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// One status reply of a card sale on the terminal.
struct ValorSaleResult {
  QString state = QStringLiteral("pending");
  bool approved = false;
  QString message;
  std::optional<QString> transactionId;
  std::optional<QString> tranNo;
  std::optional<double> approvedAmount;
  std::optional<double> tipAmount;
  std::optional<double> baseAmount;
  std::optional<double> surchargeAmount;

  static ValorSaleResult fromMap(const nlohmann::ordered_json& map);
  // The reply keys fromMap reads, for keeping a result.
  nlohmann::ordered_json toMap() const;
  // What a reply that is not a success stands for.
  static ValorSaleResult pending();

  // The terminal has said its last word on the sale.
  bool isFinal() const;
  bool operator==(const ValorSaleResult&) const = default;
};
