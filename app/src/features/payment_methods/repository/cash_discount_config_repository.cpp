/*
 * Reads the signed-in account, turns it into cash discount settings and keeps them in one static
 * value shared by the whole run.
 */
#include "features/payment_methods/repository/cash_discount_config_repository.h"

#include "features/auth/models/user_model.h"
#include "services/app_log.h"
#include "services/storage.h"

CashDiscountConfig CashDiscountConfigRepository::current;

QCoro::Task<CashDiscountConfig> CashDiscountConfigRepository::load() {
  std::optional<UserModel> user;
  try {
    user = co_await Storage().getLoginUser<UserModel>();
  } catch (const std::exception& e) {
    dd(QStringLiteral("CashDiscountConfigRepository.load: ") + QString::fromUtf8(e.what()));
  }
  // After a failed read `user` is still empty, so the former value is replaced, not kept.
  current = CashDiscountConfig::fromUser(user);
  const CashDiscountConfig loaded = current;  // a copy: `current` stays as it is
  co_return loaded;
}
