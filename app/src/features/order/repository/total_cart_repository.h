#pragma once
#include <QCoroTask>

#include "features/order/models/total_cart_model.h"
#include "services/big_storage.h"

class AppDatabase;

class TotalCartRepository {
 public:
  // The totals of the stored cart, with the stored discount.
  QCoro::Task<TotalCartModel> totalCart();
  // The cart of the dining check `checkId` as it stands; none when it is gone.
  static QCoro::Task<std::optional<QString>> checkCartOf(qint64 checkId, AppDatabase* database = nullptr);

 private:
  BigStorage bigStorage_;
};
