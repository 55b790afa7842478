#include "features/cart_exists/repository/register_cart.h"

QString registerCartJson;
