#pragma once
#include <QCoroTask>

#include "features/order/models/total_cart_model.h"
#include "services/big_storage.h"

class TotalCartRepository {
 public:
  // The totals of the stored cart, with the stored discount.
  QCoro::Task<TotalCartModel> totalCart();

 private:
  BigStorage bigStorage_;
};
