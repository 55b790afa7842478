/*
 * Carries out add and edit events on the register's cart. Each event emits a fetching state,
 * awaits the repository, then emits the new cart text or an error state without a reason.
 */
#include "features/dailog_subcategory/bloc/add_to_cart_bloc.h"

#include <QPointer>

AddToCartBloc::AddToCartBloc(QObject* parent) : Bloc(InitialAddToCart{}, parent) {}

QCoro::Task<void> AddToCartBloc::onEvent(AddToCartEvent event) {
  QPointer<AddToCartBloc> self(this);
  emit(FetchingAddToCart{});
  std::optional<AddToCartModel> result;
  try {
    if (auto* add = std::get_if<AddToCartPress>(&event)) {
      auto task = repository_.addToCart(add->addons, add->cart, add->note, add->product, add->quantity, add->size);
      result = co_await std::move(task);
    } else {
      auto& edit = std::get<EditCartPress>(event);
      auto task = repository_.updateCart(edit.addons, edit.cart, edit.cartKey, edit.note, edit.quantity, edit.size);
      result = co_await std::move(task);
    }
  } catch (...) {
    // The repository has logged the failure; the holder keeps no text of it.
  }
  // The holder may be destroyed during the wait; emitting would then touch a dead object.
  if (!self) co_return;
  if (result) emit(FetchedAddToCart{*result});
  else emit(ErrorAddToCart{});
}
