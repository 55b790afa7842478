/*
 * Turns the three held-cart events into repository calls and emits the result as a state. Listing
 * passes through a loading state, while adding and removing go straight to their result. The text
 * of a failed call is kept until after the try block and then emitted as an error state.
 */
#include "features/holded_cart/bloc/holded_cart_bloc.h"

#include <exception>

HoldedCartBloc::HoldedCartBloc(HoldedCartRepository repository, QObject* parent)
    : Bloc(HoldedCartListInitial{}, parent), repository_(repository) {}

QCoro::Task<void> HoldedCartBloc::onEvent(HoldedCartEvent event) {
  QString failure;
  try {
    if (std::holds_alternative<HoldedCartListStarted>(event)) {
      emit(HoldedCartListLoading{});
      auto read = guarded(repository_.getHoldedCarts());
      QList<HoldedCartTableData> rows = co_await std::move(read);
      emit(HoldedCartListLoaded{std::move(rows)});
    } else if (const auto* add = std::get_if<HoldedCartAddPressed>(&event)) {
      HoldedCartTableData row = add->row;
      auto insert = guarded(repository_.addHoldedCart(row));
      row.id = co_await std::move(insert);
      emit(HoldedCartAdded{row});
    } else if (const auto* remove = std::get_if<HoldedCartRemovePressed>(&event)) {
      const HoldedCartTableData row = remove->row;
      auto drop = guarded(repository_.removeHoldedCart(row));
      co_await std::move(drop);
      // Read again after the delete, so the state carries the rows the database now holds.
      auto read = guarded(repository_.getHoldedCarts());
      QList<HoldedCartTableData> rows = co_await std::move(read);
      HoldedCartRemoved removed;
      removed.rows = std::move(rows);
      removed.removed = row;
      emit(std::move(removed));
    }
  } catch (const OwnerGone&) {
    // Passed on rather than reported as a failure; this handler has to stay ahead of the general
    // one.
    throw;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!failure.isEmpty()) emit(HoldedCartListError{failure, ++errors_});
}
