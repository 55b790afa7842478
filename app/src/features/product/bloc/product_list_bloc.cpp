/*
 * Passes each saved product on as a new numbered state; an event without a product changes
 * nothing.
 */
#include "features/product/bloc/product_list_bloc.h"

#include "core/clock.h"

ProductListBloc::ProductListBloc(QObject* parent) : Bloc(ProductListInitial{}, parent) {}

QCoro::Task<void> ProductListBloc::onEvent(ProductListEvent event) {
  const ProductListChanging& change = std::get<ProductListChanging>(event);
  if (change.product) emit(ProductListUpdated{Clock::instance().now(), change.product, ++serial_});
  co_return;
}
