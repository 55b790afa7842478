/*
 * Holds the register's cart text and identity for the whole process; an empty identity means the
 * next registerCartId() call draws one.
 */
#include "features/cart_exists/repository/register_cart.h"

#include <QUuid>

QString registerCartJson;

namespace {
QString registerCartIdentity;
}

QString registerCartId() {
  if (registerCartIdentity.isEmpty()) registerCartIdentity = QUuid::createUuid().toString(QUuid::WithoutBraces);
  return registerCartIdentity;
}

void newRegisterCart() { registerCartIdentity.clear(); }

void adoptRegisterCart(const QString& id) { registerCartIdentity = id; }
