#pragma once
#include <QCoroTask>

#include "features/payment_methods/models/cash_discount_config.h"

class CashDiscountConfigRepository {
 public:
  // The settings of the run: every flag off and 0 % until loaded from the signed-in account.
  static CashDiscountConfig current;

  // The signed-in account's settings (off without one, or when the session cannot be read);
  // they become `current`.
  static QCoro::Task<CashDiscountConfig> load();
};
