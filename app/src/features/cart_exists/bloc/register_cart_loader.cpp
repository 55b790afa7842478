/*
 * Hands a cart text to the app-wide holders as events, or tells the holders that exist to let go
 * of theirs.
 */
#include "features/cart_exists/bloc/register_cart_loader.h"

#include "core/app_scope.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"

void loadCartOnRegister(const QString& cart, CartLoad load, double discountPercent) {
  // Comes before the scope check and the events, so the old identity is gone even without a scope,
  // and registerCartId() draws a new one when next asked.
  if (load == CartLoad::anotherCart) newRegisterCart();
  AppScope* scope = AppScope::instance();
  if (!scope) return;
  if (auto* exists = scope->read<CartExistsBloc>()) exists->add(CartExistsStarted{cart});
  if (auto* lines = scope->read<GetCartBloc>()) lines->add(GetCartPress{cart});
  if (auto* totals = scope->read<TotalCartBloc>()) totals->add(TotalCartPress{cart, load == CartLoad::anotherCart, discountPercent});
}

void forgetRegisterCart() {
  AppScope* scope = AppScope::instance();
  if (!scope) return;
  if (scope->exists<CartExistsBloc>()) scope->read<CartExistsBloc>()->add(CheckingCartExistsStarted{});
  if (scope->exists<GetCartBloc>()) scope->read<GetCartBloc>()->forget();
  if (scope->exists<TotalCartBloc>()) scope->read<TotalCartBloc>()->forget();
}
