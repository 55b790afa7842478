/*
 * Reads a cart's lines through the repository and keeps them in cart_, announcing the outcome as a
 * state that carries no lines itself.
 */
#include "features/order/bloc/get_cart_bloc.h"

#include <QPointer>

#include "core/clock.h"

GetCartBloc::GetCartBloc(QObject* parent) : Bloc(InitialGetCart{}, parent) {}

void GetCartBloc::forget() {
  cart_.clear();
  emit(InitialGetCart{});
}

QCoro::Task<void> GetCartBloc::onEvent(GetCartPress event) {
  QPointer<GetCartBloc> self(this);
  emit(FetchingGetCart{});
  std::optional<QList<CartItem>> lines;
  try {
    auto read = repository_.getCart(event.cart);
    lines = co_await std::move(read);
  } catch (const std::exception& e) {
    dd(QStringLiteral("get_cart: ") + QString::fromUtf8(e.what()));
  }
  // The bloc may be destroyed during the await, so no member is touched before this check.
  if (!self) co_return;
  if (!lines) {
    // cart_ is left alone, so the lines of the last good read stay visible.
    emit(ErrorGetCart{});
    co_return;
  }
  cart_ = std::move(*lines);
  emit(FetchedGetCart{Clock::instance().now(), ++serial_});
}
