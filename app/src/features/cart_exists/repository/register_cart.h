#pragma once
#include <QString>

// The JSON text of the cart now on the register, shared by the cart, checkout and order-type code.
extern QString registerCartJson;
