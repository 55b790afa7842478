/*
 * Awaits the removal of one cart line and publishes its progress as states, ending in the
 * remaining cart text or an error.
 */
#include "features/dailog_subcategory/bloc/remove_cart_bloc.h"

#include <QPointer>

RemoveCartBloc::RemoveCartBloc(QObject* parent) : Bloc(InitialRemoveCart{}, parent) {}

QCoro::Task<void> RemoveCartBloc::onEvent(RemoveCartPress event) {
  QPointer<RemoveCartBloc> self(this);
  emit(FetchingRemoveCart{});
  std::optional<RemoveCartModel> result;
  try {
    auto task = repository_.removeCart(event.cartKey);
    result = co_await std::move(task);
  } catch (...) {
    // Logged by the repository.
  }
  // The dialog owning this holder may be gone by now.
  if (!self) co_return;
  if (result) emit(FetchedRemoveCart{*result});
  else emit(ErrorRemoveCart{});
}
