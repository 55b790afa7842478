#pragma once

// Cash-discount settings: card prices marked up, or cash prices lowered, by a percentage.
struct CashDiscountConfig {
  bool enabled = false;
  bool terminalCashDiscount = false;
  double percentage = 0;
  bool markupPrices = false;

  // The price to show: marked up by the percentage, to cents, when the discount is on with a
  // percentage above 0 and card prices are marked up; otherwise the amount unchanged.
  double displayPrice(double amount) const;
  bool operator==(const CashDiscountConfig&) const = default;
};
