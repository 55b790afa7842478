#pragma once
#include <QString>

// The JSON text of the cart now on the register, shared by the cart, checkout and order-type code.
extern QString registerCartJson;

// Who the register's cart is, whatever lines it holds: a card sale records it, so the sale knows
// its to-go cart through every line added or taken off. Drawn when first asked for; a new one is
// drawn once another cart takes the register's place (newRegisterCart).
QString registerCartId();
void newRegisterCart();
// The register takes back a cart it held before (`id` its identity then): a to-go cart that a card
// sale kept through a sign-out or a restart is that sale's cart again.
void adoptRegisterCart(const QString& id);
