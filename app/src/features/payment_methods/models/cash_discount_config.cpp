/*
 * Works out what a card and what cash pay under dual pricing. In mark-up mode the amount given is
 * the cash price and the card price is raised; otherwise it is the card price and cash is lowered,
 * so at most one of the two differences is ever non-zero. The forms with a rest are built from the
 * single-amount ones, which keeps a part's price and its difference in step.
 */
#include "features/payment_methods/models/cash_discount_config.h"

#include "features/auth/models/user_model.h"
#include "services/money.h"

CashDiscountConfig CashDiscountConfig::fromUser(const std::optional<UserModel>& user) {
  if (!user) return {};
  return {user->cashDiscount, user->terminalCashDiscount, user->cashDiscountPercentage, user->cashDiscountMarkupPrices};
}

double CashDiscountConfig::displayPrice(double amount) const {
  if (!isActive() || !cashDiscountMarkupPrices) return amount;
  // At 4 percent, 10.00 shows as 10.40 here, while discount mode turns 10.00 into 9.60 for cash.
  return toPrecision(amount * (1 + cashDiscountPercentage / 100), 2);
}

double CashDiscountConfig::cashPrice(double amount) const {
  if (!isActive() || cashDiscountMarkupPrices) return amount;
  return toPrecision(amount * (1 - cashDiscountPercentage / 100), 2);
}

double CashDiscountConfig::cashDiscountAmount(double amount) const {
  if (!isActive() || cashDiscountMarkupPrices) return 0;
  return toPrecision(amount - cashPrice(amount), 2);
}

double CashDiscountConfig::cardMarkupAmount(double amount) const {
  if (!isActive() || !cashDiscountMarkupPrices) return 0;
  return toPrecision(displayPrice(amount) - amount, 2);
}

double CashDiscountConfig::cashDiscountAmount(double amount, double rest) const {
  // The last part has no rest and takes what is left of the difference; a NaN rest also lands
  // here.
  if (!(rest > 0)) return cashDiscountAmount(amount);
  // At 4 percent, 20.20 split in halves: the whole discount is 0.81 and the rest's is 0.40, so the
  // first part gets 0.41 and the last 0.40. Rounding each half alone would give 0.80, a cent
  // short.
  return toPrecision(cashDiscountAmount(toPrecision(amount + rest, 2)) - cashDiscountAmount(rest), 2);
}

double CashDiscountConfig::cardMarkupAmount(double amount, double rest) const {
  if (!(rest > 0)) return cardMarkupAmount(amount);
  return toPrecision(cardMarkupAmount(toPrecision(amount + rest, 2)) - cardMarkupAmount(rest), 2);
}

double CashDiscountConfig::cashPrice(double amount, double rest) const {
  if (!(rest > 0)) return cashPrice(amount);
  return toPrecision(amount - cashDiscountAmount(amount, rest), 2);
}

double CashDiscountConfig::displayPrice(double amount, double rest) const {
  if (!(rest > 0)) return displayPrice(amount);
  return toPrecision(amount + cardMarkupAmount(amount, rest), 2);
}

CashDiscountConfig CashDiscountConfig::copyWith(std::optional<bool> on, std::optional<bool> terminal,
                                                std::optional<double> percentage, std::optional<bool> markup) const {
  return {on.value_or(cashDiscount), terminal.value_or(terminalCashDiscount),
          percentage.value_or(cashDiscountPercentage), markup.value_or(cashDiscountMarkupPrices)};
}
