#include "features/home/service/register_cart_write_through.h"

#include <QCoroTimer>

#include <QPointer>
#include <QWidget>

#include "core/snack_bar.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_due.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/sale_type/models/sale_source.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/app_log.h"
#include "services/db_helper.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"
#include "tables/app_database.h"
#include "tables/phone_order_table.h"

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

QString cartText(const QString& cart) { return cart.isEmpty() ? QStringLiteral("[]") : cart; }

bool written(const SaleTypeState& order) {
  return (order.type == SaleType::dineIn && order.diningCheckId) || (order.type == SaleType::phone && order.phoneOrderId);
}

// The cart written into the order's check or phone order; nothing for a to-go order.
QCoro::Task<void> write(AppDatabase* db, SaleTypeState order, QString cart) {
  if (order.type == SaleType::dineIn && order.diningCheckId) {
    QCoro::Task<void> writing = writeCheck(db, *order.diningCheckId, cartText(cart));
    co_await std::move(writing);
  } else if (order.type == SaleType::phone && order.phoneOrderId) {
    QCoro::Task<void> writing = writePhoneOrder(db, *order.phoneOrderId, cartText(cart));
    co_await std::move(writing);
  }
}

// The cart the check or phone order holds now; none when its row is gone.
QCoro::Task<std::optional<QString>> storedCart(AppDatabase* db, SaleTypeState order) {
  if (order.type == SaleType::dineIn) {
    DiningTableRepository repository(*db);
    QCoro::Task<std::optional<DiningTableTableData>> reading = repository.getById(*order.diningCheckId);
    const std::optional<DiningTableTableData> row = co_await std::move(reading);
    if (!row) co_return std::nullopt;
    co_return row->cart;
  }
  const PhoneOrderTableTable& t = db->phoneOrderTable;
  QCoro::Task<std::optional<PhoneOrderTableData>> reading = db->select(t).where(t.id.equals(*order.phoneOrderId)).getSingleOrNull();
  const std::optional<PhoneOrderTableData> row = co_await std::move(reading);
  if (!row) co_return std::nullopt;
  co_return row->cart;
}
}  // namespace

RegisterCartWriteThrough::RegisterCartWriteThrough(CartExistsBloc* cartExists, GetCartBloc* lines, QObject* parent,
                                                   AppDatabase* db)
    : QObject(parent), cartExists_(cartExists), lines_(lines), db_(db) {
  if (cartExists) {
    connect(cartExists, &StateHolder::stateChanged, this, [this] {
      if (!cartExists_) return;
      if (const auto* s = std::get_if<FetchedCartExists>(&cartExists_->state())) follow(s->cart);
    });
  }
  if (lines) {
    // Quick adds and custom items set registerCartJson and reload the lines without a
    // cart-exists state; the lines' reload is their one sign.
    connect(lines, &StateHolder::stateChanged, this, [this] {
      if (!lines_) return;
      if (std::holds_alternative<FetchedGetCart>(lines_->state())) follow(registerCartJson);
    });
  }
  if (cartExists) {
    // counted as a change on its way: a switch of order type or a payment asked meanwhile waits
    // for that cart, or it would find the register empty and leave the cart behind
    ++queued_;
    ++writing_;
    StateHolder::launch(bringBack(QPointer<RegisterCartWriteThrough>(this), db ? *db : DbHelper::instance().database()));
  }
}

QCoro::Task<void> RegisterCartWriteThrough::bringBack(QPointer<RegisterCartWriteThrough> self, AppDatabase& db) {
  try {
    QCoro::Task<void> bringing = bringBackHeldCart(self, db);
    co_await std::move(bringing);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Register cart: the to-go cart of a card sale could not be brought back: ") + QString::fromUtf8(e.what()));
  }
  if (!self) co_return;
  --self->queued_;
  --writing_;
}

RegisterCartWriteThrough::~RegisterCartWriteThrough() { writing_ -= queued_; }

void RegisterCartWriteThrough::writeThrough(const QString& cart, AppDatabase& db) {
  if (activeSubCheck) return;
  StateHolder::launch(write(&db, SaleTypeCubit::current, cart));
}

void RegisterCartWriteThrough::follow(const QString& cart) {
  if (activeSubCheck) return;
  // the check is taken as it is now: a switch of tables meanwhile does not move the change
  pending_.push_back(Change{SaleTypeCubit::current, cart, written(SaleTypeCubit::current) ? QString() : registerCartId()});
  ++queued_;
  ++writing_;
  if (!draining_) StateHolder::launch(drain());
}

QCoro::Task<void> RegisterCartWriteThrough::drain() {
  QPointer<RegisterCartWriteThrough> self(this);
  draining_ = true;
  // one change at a time, so the rows are written in the order the register changed
  while (self && !pending_.empty()) {
    const Change change = pending_.front();
    pending_.pop_front();
    AppDatabase& db = db_ ? *db_ : DbHelper::instance().database();
    if (!written(change.order)) {
      QCoro::Task<void> holding = holdToGoLines(self, db, change);
      co_await std::move(holding);
      if (!self) co_return;
      --queued_;
      --writing_;
      continue;
    }
    std::optional<QString> stored;
    std::optional<QString> refusal;
    try {
      QCoro::Task<std::optional<QString>> reading = storedCart(&db, change.order);
      stored = co_await std::move(reading);
      // a card sale without a final status was asked for the check as stored: its lines wait
      // for the terminal's word, or a part's share would be reckoned against other lines
      if (stored && cartText(*stored) != cartText(change.cart)) {
        const CheckDue checkDue(db);
        QCoro::Task<CheckDue::Answer> asking =
            checkDue.ask(CheckDue::Subject{SaleSource{change.order, std::nullopt, std::nullopt}, *stored, std::nullopt});
        const CheckDue::Answer due = co_await std::move(asking);
        if (!due.cardSales.empty()) refusal = CheckDiscard::onTerminal(due.cardSales, CheckDiscard::Door::register_);
        else if (!due.asideSales.empty()) refusal = PopUpPayment::kCartOnOtherAccount;
      }
    } catch (const std::exception& e) {
      dd(QStringLiteral("Register cart: the check or its card sales could not be read: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    if (!refusal) {
      // awaited: a change counts as written once its row is
      try {
        QCoro::Task<void> writing = write(&db, change.order, change.cart);
        co_await std::move(writing);
        // an emptied check's discount ended with its cart on the register: the check does not
        // keep it for the lines rung next, nor bring it back at a sign-out or a restart (a write
        // that failed leaves the check its lines, and their discount)
        if (cartText(change.cart) == QLatin1String("[]")) TotalCartBloc::parkDiscount(change.order, 0);
      } catch (const std::exception& e) {
        dd(QStringLiteral("Register cart: the check could not be written: ") + QString::fromUtf8(e.what()));
      }
      if (!self) co_return;
    }
    --queued_;
    --writing_;
    if (!refusal) continue;
    const SaleTypeState& now = SaleTypeCubit::current;
    const bool sameCheck = !activeSubCheck && now.type == change.order.type && now.diningCheckId == change.order.diningCheckId &&
                           now.phoneOrderId == change.order.phoneOrderId;
    if (sameCheck && registerCartJson == change.cart) {
      registerCartJson = *stored;
      holdCartJson = *stored;
      // with the discount it keeps: an emptied cart on the register had ended it there
      loadCartOnRegister(*stored, CartLoad::anotherCart, TotalCartBloc::parkedDiscount(change.order));
    }
    if (auto* screen = qobject_cast<QWidget*>(parent())) errorSnackBar(screen, *refusal);
  }
  if (self) draining_ = false;
}

// A to-go cart's change: the lines a card sale of it that may still charge was asked for stay on
// it. Taken off, they come back (what was added stays); an approval found later would otherwise
// be for lines the cart no longer holds, and they could be sold again elsewhere.
QCoro::Task<void> RegisterCartWriteThrough::holdToGoLines(QPointer<RegisterCartWriteThrough> self, AppDatabase& db,
                                                          Change change) {
  std::vector<CardSale> holding;
  QString kept = change.cart;
  try {
    const CardSaleBook book(db);
    QCoro::Task<std::vector<CardSale>> reading = book.all();
    const std::vector<CardSale> sales = co_await std::move(reading);
    for (const CardSale& sale : sales) {
      const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
      if (!c || c->cartId.isEmpty() || c->cartId != change.cartId || c->source.subCheck || c->source.saleType.diningCheckId ||
          c->source.saleType.phoneOrderId)
        continue;
      bool raised = false;
      kept = SplitCartMath::keepUnits(kept, c->cart, &raised);
      if (raised) holding.push_back(sale);
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Register cart: the card sales of the cart could not be read: ") + QString::fromUtf8(e.what()));
  }
  if (!self || holding.empty()) co_return;
  // only while the register still holds that very change and no other cart is on its way to it:
  // a later one is looked at in its turn (put back on this one, it would undo that one)
  const bool later = cartExists_ && cartExists_->runningHandlers() > 0;
  if (later || activeSubCheck || written(SaleTypeCubit::current) || registerCartJson != change.cart ||
      registerCartId() != change.cartId)
    co_return;
  registerCartJson = kept;
  holdCartJson = kept;
  if (TotalCartBloc::isEmptyCart(change.cart)) {
    // the emptied cart ended its discount: it comes back at the one its sale was asked at, under
    // its own identity, so it is still held
    const std::optional<CardSaleContext> asked = CardSaleContext::fromJson(holding.front().context);
    loadCartOnRegister(kept, CartLoad::anotherCart, asked ? asked->discountPercent.value_or(0.0) : 0.0);
    adoptRegisterCart(change.cartId);
  } else {
    loadCartOnRegister(kept);
  }
  if (auto* screen = qobject_cast<QWidget*>(parent())) errorSnackBar(screen, CheckDiscard::onTerminal(holding, CheckDiscard::Door::register_));
}

// The register's start: a to-go cart whose card sale this account may still be charged for is no
// longer on it after a sign-out or a restart, while the sale's record still holds it. Put back as
// the sale was asked (under its identity, so it is held as before), it is that sale's again: its
// approval lets it go, "Terminal shows no sale" lets it be paid; rung anew, it would be paid twice.
QCoro::Task<void> RegisterCartWriteThrough::bringBackHeldCart(QPointer<RegisterCartWriteThrough> self, AppDatabase& db) {
  std::vector<CardSale> sales;
  try {
    // another account's rows not yet moved aside: their sales are not this account's to hold
    QCoro::Task<bool> checking = SessionCleanup::outboxesBelongTo(db, SessionCleanup::accountOf(sessionIdentifier));
    if (!co_await std::move(checking)) co_return;
    const CardSaleBook book(db);
    QCoro::Task<std::vector<CardSale>> reading = book.all();
    sales = co_await std::move(reading);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Register cart: the card sales of a to-go cart could not be read: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  // a cart on its way to the register is looked at once it is there
  while (self && cartExists_ && cartExists_->runningHandlers() > 0) {
    QCoro::Task<void> pause = QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await std::move(pause);
  }
  if (!self || activeSubCheck || SaleTypeCubit::current.type != SaleType::toGo) co_return;
  const auto toGo = [](const CardSale& sale) -> std::optional<CardSaleContext> {
    std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
    if (!c || c->source.subCheck || c->source.saleType.diningCheckId || c->source.saleType.phoneOrderId ||
        TotalCartBloc::isEmptyCart(c->cart))
      return std::nullopt;
    return c;
  };
  std::optional<CardSaleContext> first;
  for (const CardSale& sale : sales) {
    const std::optional<CardSaleContext> c = toGo(sale);
    if (!c) continue;
    // the register holds a sale's cart already: it stays as it is
    if (!c->cartId.isEmpty() && c->cartId == registerCartId()) co_return;
    if (!first) first = c;
  }
  if (!first) co_return;
  // as it was asked; every other sale of that cart keeps its units too, and lines rung meanwhile stay
  QString cart = TotalCartBloc::isEmptyCart(registerCartJson) ? first->cart : registerCartJson;
  for (const CardSale& sale : sales) {
    const std::optional<CardSaleContext> c = toGo(sale);
    if (!c || (first->cartId.isEmpty() ? c->cart != first->cart : c->cartId != first->cartId)) continue;
    try {
      cart = SplitCartMath::keepUnits(cart, c->cart);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Register cart: a card sale's cart could not be read: ") + QString::fromUtf8(e.what()));
    }
  }
  dd(QStringLiteral("Register cart: the to-go cart of a card sale without a final status is back on the register"));
  registerCartJson = cart;
  holdCartJson = cart;
  loadCartOnRegister(cart, CartLoad::anotherCart, first->discountPercent.value_or(0.0));
  adoptRegisterCart(first->cartId);
}

QCoro::Task<void> RegisterCartWriteThrough::allWritten() {
  while (writing_ > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}
