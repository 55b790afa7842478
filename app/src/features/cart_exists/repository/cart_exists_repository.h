/*
 * Owns the storage object that the cart text is saved through.
 */
#pragma once
#include <QCoroTask>
#include <QString>

#include "services/storage_cart_exists.h"

class CartExistsRepository {
 public:
  QCoro::Task<void> saveCartExists(QString text);

 private:
  StorageCartExists storage_;
};
