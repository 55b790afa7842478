/*
 * Defines the one shared cart text, which starts out empty.
 */
#include "features/holded_cart/repository/hold_cart.h"

QString holdCartJson;
