#pragma once
#include <QCoroTask>
#include <QString>

#include "features/dailog_subcategory/models/remove_cart_model.h"
#include "services/big_storage.h"

// Removes a line from the stored cart by its key.
class RemoveCartRepository {
 public:
  // Every line with the key goes (none is no failure); the rest is stored under "cart" and
  // returned as cart text. A stored cart that does not read is logged and rethrown, and "cart"
  // stays as it was.
  QCoro::Task<RemoveCartModel> removeCart(QString cartKey);

 private:
  BigStorage bigStorage_;
};
