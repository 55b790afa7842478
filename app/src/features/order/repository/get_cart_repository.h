#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>

#include "features/order/models/cart_item.h"
#include "services/big_storage.h"

class GetCartRepository {
 public:
  // Stores the text under "cart" ("[]" for the empty text) and reads it back as lines; throws when
  // the stored text does not read as a cart (it stays stored).
  QCoro::Task<QList<CartItem>> getCart(QString text);

 private:
  BigStorage bigStorage_;
};
