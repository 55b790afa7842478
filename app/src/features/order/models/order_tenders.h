#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// One tender of a sale paid in more than one, and what it took.
struct OrderTender {
  QString paymentType;  // "valor", "cash", "reward", ...
  double amount = 0;
  bool operator==(const OrderTender&) const = default;
};

// A sale paid in more than one tender (a card sale approved for less than asked, paid up in cash
// or as a reward) carries what each tender took in its order payload, as "tenders": a list of
// {"payment_type", "amount"} with the amount as text to cents. The order's payment type stays the
// card's, whose transaction it carries; a sale paid in one tender has no such member.
namespace OrderTenders {
inline constexpr const char* kKey = "tenders";

nlohmann::ordered_json toJson(const std::vector<OrderTender>& tenders);
// The tenders of a stored payload text; empty when the sale was paid in one tender or the text
// holds no readable list.
std::vector<OrderTender> ofPayload(const std::optional<QString>& payloadJson);
std::vector<OrderTender> ofJson(const nlohmann::ordered_json& payload);
}  // namespace OrderTenders
