/*
 * Makes a given cart JSON the current one: it is written to the secure store, copied to
 * registerCartJson and holdCartJson, and announced as FetchedCartExists.
 */
#include "features/cart_exists/bloc/cart_exists_bloc.h"

#include <QPointer>
#include <exception>

#include "core/method_channel.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "services/app_log.h"

CartExistsBloc::CartExistsBloc(QObject* parent) : Bloc(FetchingCartExists{}, parent) {}

QCoro::Task<void> CartExistsBloc::onEvent(CartExistsEvent event) {
  // The bloc can be destroyed while the write is awaited; this is tested before anything is
  // emitted afterwards.
  QPointer<CartExistsBloc> self(this);
  emit(FetchingCartExists{});
  const auto* started = std::get_if<CartExistsStarted>(&event);
  if (!started) co_return;
  const QString cart = started->cart;
  QString failure;
  try {
    auto write = repository_.saveCartExists(cart);
    co_await std::move(write);
  } catch (const PlatformException& e) {
    failure = e.code + QStringLiteral(": ") + e.message;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  // Nothing reads the secure copy back: a failed write must not leave the register on a stale cart.
  if (!failure.isEmpty()) dd(QStringLiteral("cart_exists: secure store write failed: ") + failure);
  if (!self) co_return;
  // Both copies are set before the emit, so a listener that reads them already finds the new cart.
  registerCartJson = cart;
  holdCartJson = cart;
  emit(FetchedCartExists{cart, cart});
}
