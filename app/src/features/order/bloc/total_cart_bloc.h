#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

#include "core/bloc.h"
#include "features/order/repository/total_cart_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"

struct TotalCartPress {
  QString cart;  // only tells whether the register is being emptied; the totals read "cart"
  // Another cart takes the register's place (a held cart restored, a check resumed): the order
  // discount belonged to the cart before and ends with it, as when the register is emptied.
  bool replacesCart = false;
  // The discount the replacing cart brings along (a parked check's own); none: no discount.
  double discountPercent = 0;
  bool operator==(const TotalCartPress&) const = default;
};
struct ApplyDiscountEvent {
  double discountPercent = 0;
  bool operator==(const ApplyDiscountEvent&) const = default;
};
struct ApplyTipEvent {
  double tip = 0;
  QString tipMethod;
  double tipPercent = 0;
  bool operator==(const ApplyTipEvent&) const = default;
};
using TotalCartEvent = std::variant<TotalCartPress, ApplyDiscountEvent, ApplyTipEvent>;

struct InitialTotalCart {
  bool operator==(const InitialTotalCart&) const = default;
};
struct FetchingTotalCart {
  bool operator==(const FetchingTotalCart&) const = default;
};
struct FetchedTotalCart {
  std::optional<TotalCartModel> model;
  QDateTime time;
  quint64 serial = 0;  // every result is a new state, even within one clock tick
  bool operator==(const FetchedTotalCart&) const = default;
};
struct ErrorTotalCart {
  bool operator==(const ErrorTotalCart&) const = default;
};
using TotalCartState = std::variant<InitialTotalCart, FetchingTotalCart, FetchedTotalCart, ErrorTotalCart>;

// Holds the totals of the register's cart with the order discount and the tip.
class TotalCartBloc : public Bloc<TotalCartEvent, TotalCartState> {
  Q_OBJECT
 public:
  explicit TotalCartBloc(QObject* parent = nullptr);
  const std::optional<TotalCartModel>& model() const { return model_; }
  double discountPercent() const { return discountPercent_; }
  // Sign-out: the holder lets go of the totals and the discount (the stores are cleared apart).
  void forget();
  // A cart text without lines: empty, blanks, or an empty list.
  static bool isEmptyCart(const QString& cart);

  // The discount of a parked dining check or phone order, kept with it while another cart is on
  // the register; 0 for a to-go sale or none kept.
  static double parkedDiscount(const SaleTypeState& owner);
  // Keeps `percent` with the check or phone order `owner` (0 forgets it); a to-go sale keeps none.
  static void parkDiscount(const SaleTypeState& owner, double percent);
  // Ends once the holder has worked off every cart it was given (at once if it is idle or gone),
  // so what follows reads the totals of the cart now on the register.
  static QCoro::Task<void> settled(QPointer<TotalCartBloc> totals);

 protected:
  QCoro::Task<void> onEvent(TotalCartEvent event) override;

 private:
  void publish();
  TotalCartRepository repository_;
  BigStorage bigStorage_;
  std::optional<TotalCartModel> model_;
  double discountPercent_ = 0;
  quint64 serial_ = 0;
};
