#pragma once
#include <QString>

// Puts `cart` on the register the one way every screen does: CartExistsStarted, GetCartPress and
// TotalCartPress, in that order, to the app-wide holders (those not provided are skipped).
void loadCartOnRegister(const QString& cart);
