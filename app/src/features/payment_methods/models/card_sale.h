#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/payment_methods/models/valor_sale_result.h"

// A card or EBT sale the terminal was asked to charge and whose order is not written yet. It is
// kept from the moment the server names it until its order is recorded or the terminal said it
// took nothing, so neither a closed screen nor a restart forgets a sale that may still charge.
struct CardSale {
  QString reqTxnId;
  double amount = 0;  // asked of the terminal, tip included
  bool ebt = false;
  // What the sale pays for, in its starter's own keys ("kind" says which starter).
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  std::optional<ValorSaleResult> approval;  // approved; its order is not written yet

  QString kind() const;
  // The approved amount is below the amount asked (common with EBT).
  bool partlyApproved() const;

  nlohmann::ordered_json toJson() const;
  // Nothing for a text that is not such an object.
  static std::optional<CardSale> fromJson(const QString& text);
  bool operator==(const CardSale&) const = default;
};
