#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/payment_methods/models/valor_sale_result.h"

// A card or EBT sale the terminal was asked to charge and whose order is not written yet. It is
// kept from before its start is sent until its order is recorded or the terminal said it took
// nothing, so neither a lost answer, a closed screen nor a restart forgets a sale that may still
// charge.
struct CardSale {
  // The sale's key in the book: the till's own for a sale started here, the server's request id
  // for one kept by an earlier version.
  QString reqTxnId;
  double amount = 0;  // asked of the terminal, tip included
  bool ebt = false;
  // What the sale pays for, in its starter's own keys ("kind" says which starter).
  nlohmann::ordered_json context = nlohmann::ordered_json::object();
  std::optional<ValorSaleResult> approval;  // approved; its order is not written yet
  // The server's request id when it is not the key.
  QString terminalId;
  // Its start was sent and got no answer (none yet, a time-out, a server error): the terminal may
  // be asking for the amount, and cannot be asked about it.
  bool unanswered = false;

  // What the terminal's status and cancel calls take.
  QString serverId() const { return terminalId.isEmpty() ? reqTxnId : terminalId; }

  QString kind() const;
  // The approved amount is below the amount asked (common with EBT).
  bool partlyApproved() const;

  nlohmann::ordered_json toJson() const;
  // Nothing for a text that is not such an object.
  static std::optional<CardSale> fromJson(const QString& text);
  bool operator==(const CardSale&) const = default;
};
