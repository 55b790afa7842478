#include "features/payment_methods/repository/cash_discount_config_repository.h"

CashDiscountConfig CashDiscountConfigRepository::current;
