#pragma once
#include <optional>

struct UserModel;

// Dual pricing of the restaurant account: card prices marked up, or cash prices lowered, by a
// percentage. Active only when on with a percentage above 0.
struct CashDiscountConfig {
  bool cashDiscount = false;
  bool terminalCashDiscount = false;  // carried and saved; no price uses it
  double cashDiscountPercentage = 0;
  bool cashDiscountMarkupPrices = false;

  // The account's four settings; all off without an account.
  static CashDiscountConfig fromUser(const std::optional<UserModel>& user);

  bool isActive() const { return cashDiscount && cashDiscountPercentage > 0; }
  // The card price shown: marked up to cents in mark-up mode, else the amount unchanged.
  double displayPrice(double amount) const;
  // What cash pays: lowered to cents in discount mode, else the amount unchanged.
  double cashPrice(double amount) const;
  double cashDiscountAmount(double amount) const;
  double cardMarkupAmount(double amount) const;
  // The same for a part of a split check, `rest` being what stays on the check after it: the
  // part takes its share of the whole check's difference, so the parts add up to the whole
  // check's price. Without a rest they are the forms above.
  double displayPrice(double amount, double rest) const;
  double cashPrice(double amount, double rest) const;
  double cashDiscountAmount(double amount, double rest) const;
  double cardMarkupAmount(double amount, double rest) const;

  CashDiscountConfig copyWith(std::optional<bool> cashDiscount = std::nullopt,
                              std::optional<bool> terminalCashDiscount = std::nullopt,
                              std::optional<double> cashDiscountPercentage = std::nullopt,
                              std::optional<bool> cashDiscountMarkupPrices = std::nullopt) const;
  bool operator==(const CashDiscountConfig&) const = default;
};
