#include "features/home/service/register_cart_write_through.h"

#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/db_helper.h"

namespace {
// Each write owns its repository until the row is written.
QCoro::Task<void> writeCheck(AppDatabase* db, qint64 id, QString cart) {
  DiningTableRepository repository(*db);
  auto write = repository.updateTableCart(id, cart);
  co_await std::move(write);
}
QCoro::Task<void> writePhoneOrder(AppDatabase* db, qint64 id, QString cart) {
  PhoneOrderRepository repository(*db);
  auto write = repository.updateCart(cart, id);
  co_await std::move(write);
}
}  // namespace

RegisterCartWriteThrough::RegisterCartWriteThrough(CartExistsBloc* cartExists, GetCartBloc* lines, QObject* parent,
                                                   AppDatabase* db)
    : QObject(parent), cartExists_(cartExists), lines_(lines), db_(db) {
  if (cartExists) {
    connect(cartExists, &StateHolder::stateChanged, this, [this] {
      if (!cartExists_) return;
      if (const auto* s = std::get_if<FetchedCartExists>(&cartExists_->state()))
        writeThrough(s->cart, db_ ? *db_ : DbHelper::instance().database());
    });
  }
  if (lines) {
    // Quick adds and custom items set registerCartJson and reload the lines without a
    // cart-exists state; the lines' reload is their one sign.
    connect(lines, &StateHolder::stateChanged, this, [this] {
      if (!lines_) return;
      if (std::holds_alternative<FetchedGetCart>(lines_->state()))
        writeThrough(registerCartJson, db_ ? *db_ : DbHelper::instance().database());
    });
  }
}

void RegisterCartWriteThrough::writeThrough(const QString& cart, AppDatabase& db) {
  if (activeSubCheck) return;
  const SaleTypeState order = SaleTypeCubit::current;
  const QString text = cart.isEmpty() ? QStringLiteral("[]") : cart;
  if (order.type == SaleType::dineIn && order.diningCheckId) {
    StateHolder::launch(writeCheck(&db, *order.diningCheckId, text));
    return;
  }
  if (order.type == SaleType::phone && order.phoneOrderId) {
    StateHolder::launch(writePhoneOrder(&db, *order.phoneOrderId, text));
  }
}
