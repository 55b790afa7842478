#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/bloc.h"
#include "features/order/repository/get_cart_repository.h"

struct GetCartPress {
  QString cart;
  bool operator==(const GetCartPress&) const = default;
};

struct InitialGetCart {
  bool operator==(const InitialGetCart&) const = default;
};
struct FetchingGetCart {
  bool operator==(const FetchingGetCart&) const = default;
};
struct FetchedGetCart {
  QDateTime time;
  quint64 serial = 0;  // tells apart two results within one clock tick
  bool operator==(const FetchedGetCart&) const = default;
};
struct ErrorGetCart {
  bool operator==(const ErrorGetCart&) const = default;
};
using GetCartState = std::variant<InitialGetCart, FetchingGetCart, FetchedGetCart, ErrorGetCart>;

// Holds the lines of the register's cart; screens read `cart()` directly.
class GetCartBloc : public Bloc<GetCartPress, GetCartState> {
  Q_OBJECT
 public:
  explicit GetCartBloc(QObject* parent = nullptr);
  const QList<CartItem>& cart() const { return cart_; }
  // Sign-out: the holder lets go of the lines (the stores are cleared apart).
  void forget();

 protected:
  QCoro::Task<void> onEvent(GetCartPress event) override;

 private:
  GetCartRepository repository_;
  QList<CartItem> cart_;
  quint64 serial_ = 0;
};
