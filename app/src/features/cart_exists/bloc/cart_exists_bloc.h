/*
 * Carries the register's cart text as events and states for one bloc. CartExistsStarted brings a
 * text in, FetchedCartExists carries one out, and the other event and state carry no data. The
 * bloc owns the repository it can save through.
 */
#pragma once
#include <QString>
#include <variant>

#include "core/bloc.h"
#include "features/cart_exists/repository/cart_exists_repository.h"

struct CheckingCartExistsStarted {
  bool operator==(const CheckingCartExistsStarted&) const = default;
};
struct CartExistsStarted {
  QString cart;
  bool operator==(const CartExistsStarted&) const = default;
};
using CartExistsEvent = std::variant<CheckingCartExistsStarted, CartExistsStarted>;

struct FetchingCartExists {
  bool operator==(const FetchingCartExists&) const = default;
};
struct FetchedCartExists {
  QString cartExists;
  QString cart;  // the same text
  bool operator==(const FetchedCartExists&) const = default;
};
using CartExistsState = std::variant<FetchingCartExists, FetchedCartExists>;

// Announces the cart text now on the register and keeps registerCartJson and holdCartJson equal to it.
class CartExistsBloc : public Bloc<CartExistsEvent, CartExistsState> {
  Q_OBJECT
 public:
  explicit CartExistsBloc(QObject* parent = nullptr);

 protected:
  // Taken by value, so the coroutine's frame keeps its own event while it is suspended.
  QCoro::Task<void> onEvent(CartExistsEvent event) override;

 private:
  CartExistsRepository repository_;
};
