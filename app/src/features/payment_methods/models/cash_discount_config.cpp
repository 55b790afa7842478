#include "features/payment_methods/models/cash_discount_config.h"

#include "services/money.h"

double CashDiscountConfig::displayPrice(double amount) const {
  if (!enabled || percentage <= 0 || !markupPrices) return amount;
  return toPrecision(amount * (1 + percentage / 100), 2);
}
