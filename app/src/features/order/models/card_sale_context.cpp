/*
 * Carries what the till knew about a card sale, so the terminal's result can be turned into a
 * checkout even after a trip through JSON. approvedSale builds the press for a full approval, with
 * reconcileTip deciding which tip counts; paidUpSale starts from that press and adjusts it for a
 * sale finished in a second tender. OpenCheckCardSale is the smaller counterpart for a card
 * payment tied to an order id. Reading is lenient about most single fields but refuses a map of
 * the wrong kind.
 */
#include "features/order/models/card_sale_context.h"

#include <algorithm>
#include <cmath>

#include "services/app_log.h"
#include "services/money.h"

using Json = nlohmann::ordered_json;

namespace {
// A missing, non-numeric or non-finite value reads as 0, so no NaN gets into the amounts.
double number(const Json& map, const char* key) {
  if (!map.contains(key) || !map[key].is_number()) return 0.0;
  const double v = map[key].get<double>();
  return std::isfinite(v) ? v : 0.0;
}
bool flag(const Json& map, const char* key) { return map.contains(key) && map[key].is_boolean() && map[key].get<bool>(); }
QString text(const Json& map, const char* key) {
  return map.contains(key) && map[key].is_string() ? QString::fromStdString(map[key].get<std::string>()) : QString();
}
bool ofKind(const Json& map, const QString& kind) { return map.is_object() && text(map, "kind") == kind; }
}  // namespace

// The terminal's figure wins over the till's; only when it reports none does posTip stand
// unchecked. With tipsEnabled off or terminalTip on, it is taken without a notice. Otherwise a gap
// under half a cent returns posTip itself, so 5.00 against 5.004 stays 5.00, while 5.00 against
// 6.00 returns 6.00, logs the mismatch and fills the notice if the caller passed one.
double CardSaleContext::reconcileTip(const ValorSaleResult& result, double posTip, bool tipsEnabled, bool terminalTip,
                                     QString* notice) {
  if (!result.tipAmount) return posTip;
  const double terminal = *result.tipAmount;
  if (!tipsEnabled || terminalTip) return terminal;
  if (std::abs(terminal - posTip) < 0.005) return posTip;
  const auto plain = [](const std::optional<double>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
  dd(QStringLiteral("Valor tip mismatch: sent $%1, terminal returned $%2 (approved %3, base %4). Check TIP_ENTRY on the terminal profile.")
         .arg(toFixed(posTip, 2), toFixed(terminal, 2), plain(result.approvedAmount), plain(result.baseAmount)));
  if (notice) {
    *notice = QStringLiteral("Terminal charged a $%1 tip (POS entered $%2). Recording the amount charged — check the terminal tip settings.")
                  .arg(toFixed(terminal, 2), toFixed(posTip, 2));
  }
  return terminal;
}

CheckOutPress CardSaleContext::approvedSale(const ValorSaleResult& result, QString* notice) const {
  const double t = reconcileTip(result, posTip, tipsEnabled, terminalTip, notice);
  // For a near match that reconcileTip settles in the till's favour it hands back posTip itself,
  // so an exact comparison holds.
  const bool samAsPos = t == posTip;
  CheckOutPress press;
  press.paymentType = ebt ? QStringLiteral("ebt") : QStringLiteral("valor");
  press.cart = cart;
  press.transactionId = result.transactionId.value_or(QString());
  press.tranNo = result.tranNo.value_or(QString());
  press.tip = t;
  // A till tip of 3 charged as 4 is recorded as "terminal" with percent 0, since the till's
  // percentage no longer describes it. A tip of 0 is "none" whoever set it.
  press.tipMethod = !(t > 0) ? QStringLiteral("none") : (samAsPos ? tipMethod : QStringLiteral("terminal"));
  press.tipPercent = samAsPos ? tipPercent : 0.0;
  // A surcharge of 0.50 and a markup of 1.20 give 1.70; an EBT sale carries the surcharge alone.
  press.cardDifferential = result.surchargeAmount.value_or(0.0) + (ebt ? 0.0 : cardMarkup);
  press.cashDiscount = 0;
  press.ebt = ebt;
  press.clientOrderId = clientOrderId;
  press.source = source;
  press.discountPercent = discountPercent;
  press.rungBy = rungBy;
  press.taxRate = taxRate;
  press.checkCart = checkCart;
  return press;
}

CheckOutPress CardSaleContext::paidUpSale(const ValorSaleResult& result, const QString& restTender, double restPaid,
                                          double cashDiscount) const {
  // No notice pointer is passed, so a tip mismatch is only logged here.
  CheckOutPress press = approvedSale(result);
  press.paid = result.approvedAmount.value_or(0.0);
  press.restTender = restTender;
  press.restPaid = restPaid;
  // Takes back the markup approvedSale added: 1.70 less 1.20 leaves the 0.50 surcharge. Rounding
  // removes the floating-point residue, and the floor keeps the result from going below zero.
  press.cardDifferential = std::max(0.0, toPrecision(press.cardDifferential - (ebt ? 0.0 : cardMarkup), 2));
  press.cashDiscount = restTender == QLatin1String("cash") ? cashDiscount : 0.0;
  return press;
}

Json CardSaleContext::toJson() const {
  Json out;
  out["kind"] = kind.toStdString();
  out["cart"] = cart.toStdString();
  out["tip"] = posTip;
  out["tip_method"] = tipMethod.toStdString();
  out["tip_percent"] = tipPercent;
  out["tips_enabled"] = tipsEnabled;
  out["terminal_tip"] = terminalTip;
  out["ebt"] = ebt;
  if (ebt) out["ebt_type"] = ebtType.toStdString();
  out["card_markup"] = cardMarkup;
  out["client_order_id"] = clientOrderId.toStdString();
  out["source"] = source.toJson();
  // Optional values are left out when unset, so fromJson gives them back as unset and not as 0.
  if (discountPercent) out["discount_percent"] = *discountPercent;
  if (rungBy) out["rung_by"] = rungBy->toJson();
  if (taxRate) out["tax_rate"] = *taxRate;
  if (!cartId.isEmpty()) out["cart_id"] = cartId.toStdString();
  if (checkCart) out["check_cart"] = checkCart->toStdString();
  return out;
}

std::optional<CardSaleContext> CardSaleContext::fromJson(const Json& map) {
  if (!ofKind(map, kind)) return std::nullopt;
  CardSaleContext c;
  c.cart = text(map, "cart");
  c.posTip = number(map, "tip");
  // An absent method becomes "none"; one that is present but not text becomes empty.
  c.tipMethod = map.contains("tip_method") ? text(map, "tip_method") : QStringLiteral("none");
  c.tipPercent = number(map, "tip_percent");
  c.tipsEnabled = flag(map, "tips_enabled");
  c.terminalTip = flag(map, "terminal_tip");
  c.ebt = flag(map, "ebt");
  c.cardMarkup = number(map, "card_markup");
  c.clientOrderId = text(map, "client_order_id");
  if (map.contains("source")) c.source = SaleSource::fromJson(map["source"]);
  c.ebtType = text(map, "ebt_type");
  c.cartId = text(map, "cart_id");
  if (map.contains("discount_percent") && map["discount_percent"].is_number()) {
    const double percent = map["discount_percent"].get<double>();
    // A value out of range leaves the field unset instead of being clamped: 0 is kept as a real
    // discount, 120 is treated as unknown.
    if (std::isfinite(percent) && percent >= 0 && percent <= 100) c.discountPercent = percent;
  }
  if (map.contains("rung_by")) c.rungBy = SaleStaff::fromJson(map["rung_by"]);
  if (map.contains("tax_rate") && map["tax_rate"].is_number()) {
    const double rate = map["tax_rate"].get<double>();
    if (std::isfinite(rate) && rate >= 0 && rate <= 100) c.taxRate = rate;
  }
  if (map.contains("check_cart") && map["check_cart"].is_string()) c.checkCart = text(map, "check_cart");
  return c;
}

// The terminal's tip replaces the till's only if it is above 0 and either the till prompt was off
// or the terminal was asked. With a till tip of 5 and a terminal tip of 6, prompt on and terminal
// not asked gives 5 and "custom"; terminal asked gives 6 and "terminal".
std::pair<double, QString> OpenCheckCardSale::cardTip(double tillTip, std::optional<double> terminalTipAmount,
                                                      bool tillPromptOn, bool terminalAsked) {
  double tip = tillTip;
  if ((!tillPromptOn || terminalAsked) && terminalTipAmount && *terminalTipAmount > 0) tip = *terminalTipAmount;
  if (!(tip > 0)) return {tip, QStringLiteral("none")};
  return {tip, tip == tillTip ? QStringLiteral("custom") : QStringLiteral("terminal")};
}

Json OpenCheckCardSale::toJson() const {
  Json out;
  out["kind"] = kind.toStdString();
  out["order_id"] = orderId;
  out["tip"] = tip;
  out["terminal_tip"] = terminalTip;
  out["tips_enabled"] = tipsEnabled;
  return out;
}

std::optional<OpenCheckCardSale> OpenCheckCardSale::fromJson(const Json& map) {
  // The order id has no usable default, so the record is refused unless it is a whole number; the
  // other fields fall back to 0 or false.
  if (!ofKind(map, kind) || !map.contains("order_id") || !map["order_id"].is_number_integer()) return std::nullopt;
  OpenCheckCardSale c;
  c.orderId = map["order_id"].get<qint64>();
  c.tip = number(map, "tip");
  c.terminalTip = flag(map, "terminal_tip");
  c.tipsEnabled = flag(map, "tips_enabled");
  return c;
}
