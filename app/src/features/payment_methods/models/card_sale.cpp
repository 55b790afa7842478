/*
 * Stores an unsettled card sale as JSON text and reads it back, and answers two questions about
 * it: which starter it belongs to, and whether its approval falls short of the amount asked. The
 * optional parts are written only when set and read as their defaults when absent, so a text
 * without them still loads.
 */
#include "features/payment_methods/models/card_sale.h"

#include <cmath>

#include "services/data_util.h"
#include "services/money.h"

using Json = nlohmann::ordered_json;

QString CardSale::kind() const {
  return context.is_object() && context.contains("kind") && context["kind"].is_string()
             ? QString::fromStdString(context["kind"].get<std::string>())
             : QString();
}

bool CardSale::partlyApproved() const {
  // An approval that names no amount counts as paid in full.
  if (!approval || !approval->approvedAmount) return false;
  // Compared in cents: 15.00 approved of 20.00 asked is 1500 against 2000, so partly approved.
  const std::optional<qint64> approved = wholeCents(*approval->approvedAmount);
  const std::optional<qint64> asked = wholeCents(amount);
  // an amount that cannot be read is not taken as paid in full
  return !approved || !asked || *approved < *asked;
}

Json CardSale::toJson() const {
  Json out;
  out["req_txn_id"] = reqTxnId.toStdString();
  out["amount"] = amount;
  out["ebt"] = ebt;
  out["context"] = context;
  if (approval) out["approval"] = approval->toMap();
  if (!terminalId.isEmpty()) out["terminal_id"] = terminalId.toStdString();
  if (unanswered) out["unanswered"] = true;
  return out;
}

std::optional<CardSale> CardSale::fromJson(const QString& text) {
  // With exceptions turned off, malformed text gives a discarded value, which fails the object
  // check instead of throwing.
  const Json map = Json::parse(text.toStdString(), nullptr, false);
  if (!map.is_object() || !map.contains("req_txn_id") || !map["req_txn_id"].is_string()) return std::nullopt;
  CardSale sale;
  sale.reqTxnId = QString::fromStdString(map["req_txn_id"].get<std::string>());
  if (sale.reqTxnId.isEmpty()) return std::nullopt;
  // A missing or non-numeric amount leaves 0 and the sale still loads; a missing key does not.
  if (map.contains("amount") && map["amount"].is_number()) sale.amount = map["amount"].get<double>();
  if (!std::isfinite(sale.amount)) return std::nullopt;
  sale.ebt = map.contains("ebt") && map["ebt"].is_boolean() && map["ebt"].get<bool>();
  if (map.contains("context") && map["context"].is_object()) sale.context = map["context"];
  if (map.contains("approval") && map["approval"].is_object()) sale.approval = ValorSaleResult::fromMap(map["approval"]);
  if (map.contains("terminal_id") && map["terminal_id"].is_string())
    sale.terminalId = QString::fromStdString(map["terminal_id"].get<std::string>());
  sale.unanswered = map.contains("unanswered") && map["unanswered"].is_boolean() && map["unanswered"].get<bool>();
  return sale;
}
