#include "features/order/service/late_card_sales.h"

#include <QPointer>

#include "core/app_scope.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_due.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tables/models/split_cart_math.h"

namespace LateCardSales {

RegisterHolders RegisterHolders::app() {
  AppScope* scope = AppScope::instance();
  if (!scope) return {};
  return RegisterHolders{scope->read<TotalCartBloc>(), scope->read<GetCartBloc>(), scope->read<CartExistsBloc>(),
                         scope->read<SaleTypeCubit>()};
}

namespace {
void putOnRegister(const QString& cart, const RegisterHolders& holders) {
  registerCartJson = cart;
  newRegisterCart();
  if (holders.cart) holders.cart->add(CartExistsStarted{cart});
  if (holders.lines) holders.lines->add(GetCartPress{cart});
  if (holders.totals) holders.totals->add(TotalCartPress{cart});
}
}  // namespace

bool sameCheck(const SaleSource& on, const SaleSource& paidFrom) {
  const auto checkOf = [](const SaleSource& s) -> std::optional<qint64> {
    if (s.subCheck) return s.subCheckTableId;
    if (s.saleType.type == SaleType::dineIn) return s.saleType.diningCheckId;
    return std::nullopt;
  };
  const std::optional<qint64> mine = checkOf(on);
  if (mine && mine == checkOf(paidFrom)) {
    // two different parts of one check do not touch each other's units
    return !(on.subCheck && paidFrom.subCheck && on.subCheck->id != paidFrom.subCheck->id);
  }
  return on.saleType.type == SaleType::phone && paidFrom.saleType.type == SaleType::phone && !paidFrom.subCheck &&
         on.saleType.phoneOrderId && on.saleType.phoneOrderId == paidFrom.saleType.phoneOrderId;
}

bool takeCheckRest(const SaleSource& on, const SaleSource& paidFrom, const CheckoutModel& model,
                   const RegisterHolders& holders) {
  if (!sameCheck(on, paidFrom)) return false;
  const bool gone = !model.checkRest || TotalCartBloc::isEmptyCart(*model.checkRest);
  // the part went with the whole check: what is left is the table's, not the part's
  if (on.subCheck && activeSubCheck && activeSubCheck->id == on.subCheck->id) {
    activeSubCheck.reset();
    activeSubCheckTableId.reset();
  }
  if (gone && holders.saleType) holders.saleType->setToGo();
  putOnRegister(gone ? QString() : *model.checkRest, holders);
  return true;
}

namespace {
bool checkless(const SaleSource& s) { return !s.subCheck && !s.saleType.diningCheckId && !s.saleType.phoneOrderId; }

// What stays of the register's to-go cart `cart` (identity `cartId`) once the sale `asked` (of
// context `c`) is recorded: the cart less the lines the sale was asked for, as they were asked, so
// lines added since stay due, a line changed since is not taken for paid, and none it paid is sold
// again ("" once nothing is left). None when the sale was for another cart.
std::optional<QString> toGoRest(const CardSale& asked, const CardSaleContext& c, const SaleSource& on, const QString& cart,
                                const QString& cartId) {
  if (!checkless(on) || !checkless(c.source) || TotalCartBloc::isEmptyCart(cart)) return std::nullopt;
  if (!CheckDue::sameCart(asked, CheckDue::Subject{on, cart, std::nullopt, cartId})) return std::nullopt;
  try {
    const QString rest = SplitCartMath::subtractAsked(cart, c.cart);
    return TotalCartBloc::isEmptyCart(rest) ? QString() : rest;
  } catch (const std::exception&) {
    // a cart text that cannot be read line by line: only the very cart asked is let go
    return CheckDue::sameCart(asked, CheckDue::Subject{on, cart, std::nullopt, QString()}) ? std::optional<QString>(QString())
                                                                                           : std::nullopt;
  }
}
}  // namespace

bool takeRest(const SaleSource& on, const CardSaleRecorder::Recorded& recorded, const RegisterHolders& holders) {
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(recorded.sale.context);
  if (!c) return false;
  if (takeCheckRest(on, c->source, recorded.model, holders)) return true;
  // a to-go cart has no check that the record closes: the register lets go of what the sale paid
  // of it, or that would be charged again
  const std::optional<QString> rest = toGoRest(recorded.sale, *c, on, registerCartJson, registerCartId());
  if (!rest) return false;
  putOnRegister(*rest, holders);
  return true;
}

bool paidWhole(const SaleSource& on, const QString& cart, const QString& cartId, const CardSaleRecorder::Recorded& recorded) {
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(recorded.sale.context);
  if (!c) return false;
  if (checkless(on) && checkless(c->source)) {
    const std::optional<QString> rest = toGoRest(recorded.sale, *c, on, cart, cartId);
    return rest && rest->isEmpty();
  }
  return CheckDue::sameCart(recorded.sale, CheckDue::Subject{on, cart, std::nullopt, cartId});
}

bool letGoOfPaidPhoneOrder(const CheckoutModel& model, const RegisterHolders& holders) {
  const SaleTypeState& on = SaleTypeCubit::current;
  if (!model.closedPhoneOrder || on.type != SaleType::phone || on.phoneOrderId != model.closedPhoneOrder) return false;
  if (holders.saleType) holders.saleType->setToGo();
  putOnRegister(QString(), holders);
  return true;
}

namespace {
struct Following {
  QPointer<QObject> screen;
  Follower follower;
};
Following& following() {
  static Following f;
  return f;
}
}  // namespace

void setFollower(QObject* screen, Follower follower) { following() = Following{screen, std::move(follower)}; }

bool follow(const CardSaleRecorder::Recorded& r) {
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(r.sale.context);
  // an open check's sale: the register may hold its phone order
  if (!c) return letGoOfPaidPhoneOrder(r.model, RegisterHolders::app());
  // a copy: the follower may end its screen, and with it this slot
  const Following open = following();
  if (open.screen && open.follower && open.follower(r)) return true;
  return takeRest(SaleSource::current(), r, RegisterHolders::app());
}

}  // namespace LateCardSales
