/*
 * Moves the register's single cart between a to-go sale, a dine-in check and a phone order. A
 * switch waits for pending cart writes, stores the cart in the row of the sale being left, and
 * then changes the order type and loads the other cart. The global cart text and the current sale
 * type are the shared state, and the parking code reads both only after that wait. Widgets are
 * held through QPointer because a screen can be destroyed while a coroutine is suspended, so the
 * pointer is tested again after waits.
 */
#include "features/sale_type/service/sale_type_switcher.h"

#include <QPointer>
#include <QWidget>
#include <exception>

#include "core/app_scope.h"
#include "core/snack_bar.h"
#include "features/cart_exists/bloc/register_cart_loader.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/home/service/register_cart_write_through.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/service/check_discard.h"
#include "features/phone_order/repository/phone_order_repository.h"
#include "features/phone_order/repository/remembered_caller_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/screen/phone_picker_sheet.h"
#include "features/sale_type/screen/table_picker_sheet.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"

namespace {

// A refusal of the repositories carries the text the staff reads; anything else gets `fallback`.
QString messageOf(const std::exception& e, const QString& fallback) {
  // The pointer form of dynamic_cast gives null for other exception types instead of throwing, so
  // their technical text never reaches the snack bar.
  if (const auto* state = dynamic_cast<const CustomException*>(&e)) return state->message();
  return fallback;
}

// A destroyed widget turns the QPointer null, and the message is then dropped without a word.
void snack(const QPointer<QWidget>& context, const QString& text) {
  if (context) SnackBar::show(context, text, 4000);
}

// Until the register's changes are written and a to-go cart it brings back at its start is on it:
// what it holds is judged only then. False when the screen went meanwhile.
QCoro::Task<bool> registerSettled(QPointer<QWidget> context) {
  QCoro::Task<void> written = RegisterCartWriteThrough::allWritten();
  co_await std::move(written);
  co_return bool(context);
}

// What the switch to a new table or phone order starts it with: "[]" after a park, else the
// lines that were on the register (they stay there as the new sale's first lines).
QCoro::Task<std::optional<QString>> parkForNew(QPointer<QWidget> context) {
  // The result has three meanings: nullopt stops the switch, "[]" starts the new sale empty, and
  // anything else is the text of the lines to carry over.
  QCoro::Task<bool> waiting = registerSettled(context);
  if (!co_await std::move(waiting)) co_return std::nullopt;
  // Taken after the wait, so it includes changes that were still being written when the switch was
  // asked for.
  const QString lines = SaleTypeSwitcher::parkText();
  // Only a to-go cart with lines is checked here. A sale with its own row is stored there by the
  // park and does not hand its lines to the new check.
  if (SaleTypeCubit::current.type == SaleType::toGo && SaleTypeSwitcher::cartHasItems()) {
    // the to-go cart would leave as another check's lines: not while a card sale of it may still
    // be recorded, which would then find no cart of its own and the lines would be sold again
    QCoro::Task<std::optional<QString>> asking =
        CheckDiscard::refusal(DbHelper::instance().database(), SaleTypeCubit::current, lines, registerCartId());
    const std::optional<QString> refusal = co_await std::move(asking);
    if (refusal) {
      snack(context, *refusal);
      co_return std::nullopt;
    }
    if (!context) co_return std::nullopt;
  }
  QCoro::Task<bool> park = SaleTypeSwitcher::_parkCurrentAndClear(context);
  const bool parked = co_await std::move(park);
  // Nothing was parked, so nothing was cleared either: the lines are still on the register and
  // also go into the new row. With an empty to-go cart this returns "[]" just like a park.
  if (!parked) co_return lines;
  // The sale is parked but the screen is gone, so the caller must not open a new check for it.
  if (!context) co_return std::nullopt;
  co_return QStringLiteral("[]");
}

// A to-go cart carried to a new check brings the discount it was given: kept with that check at
// once, as the discount dialog keeps one, so a sign-out or a restart does not price its rest anew.
void keepCarriedDiscount(const QString& carried) {
  // "[]" means no lines were carried, so the discount on the register is not copied to the new
  // check.
  if (carried == QLatin1String("[]")) return;
  // The discount is filed under SaleTypeCubit::current, so callers run setDineIn or setPhone
  // first. Called earlier, it would be filed under the sale that was left.
  if (AppScope* scope = AppScope::instance(); scope && scope->exists<TotalCartBloc>())
    TotalCartBloc::parkDiscount(SaleTypeCubit::current, scope->read<TotalCartBloc>()->discountPercent());
}

// A phone sale without an order id has no row to be parked in, so it counts as unparked here and
// its lines block a resume.
bool parkedPhone() {
  const SaleTypeState& s = SaleTypeCubit::current;
  return s.type == SaleType::phone && s.phoneOrderId.has_value();
}

// Without an app-wide cubit the static value stands in, so the checks below work in both cases.
SaleTypeState holderState() {
  SaleTypeCubit* cubit = SaleTypeSwitcher::holder();
  return cubit ? cubit->state() : SaleTypeCubit::current;
}

}  // namespace

SaleTypeCubit* SaleTypeSwitcher::holder() {
  AppScope* scope = AppScope::instance();
  return scope ? scope->read<SaleTypeCubit>() : nullptr;
}

// An empty register may hold an empty string or "[]"; rows are given the second form in both
// cases.
QString SaleTypeSwitcher::parkText() { return registerCartJson.isEmpty() ? QStringLiteral("[]") : registerCartJson; }

// A plain text comparison without parsing: exactly the empty string and "[]" count as no items.
bool SaleTypeSwitcher::cartHasItems() { return !registerCartJson.isEmpty() && registerCartJson != QLatin1String("[]"); }

// An empty string clears the register. A sale being resumed is not loaded through here, because
// resumeParked has to hand over that sale's own discount with the cart.
void SaleTypeSwitcher::_loadCart(const QString& cart) {
  registerCartJson = cart;
  newRegisterCart();
  loadCartOnRegister(cart);
}

QCoro::Task<bool> SaleTypeSwitcher::_parkCurrent() {
  // the register's changes still on their way to the check go first: parked before them, the check
  // would take a change its card sale refuses, or be overwritten by an older one after the park
  QCoro::Task<void> written = RegisterCartWriteThrough::allWritten();
  co_await std::move(written);
  // Type and cart are copied together with no wait between them, so the text goes to the row it
  // belongs to even if the register changes while the write is awaited.
  const SaleTypeState state = SaleTypeCubit::current;
  const QString text = parkText();
  // the check's discount goes with it and comes back when it is resumed
  if (AppScope* scope = AppScope::instance(); scope && scope->exists<TotalCartBloc>())
    TotalCartBloc::parkDiscount(state, scope->read<TotalCartBloc>()->discountPercent());
  if (state.type == SaleType::dineIn) {
    if (state.diningCheckId) {
      DiningTableRepository checks;
      QCoro::Task<void> write = checks.updateTableCart(*state.diningCheckId, text);
      co_await std::move(write);
    }
    co_return true;
  }
  if (state.type == SaleType::phone && state.phoneOrderId) {
    PhoneOrderRepository orders;
    QCoro::Task<void> write = orders.updateCart(text, *state.phoneOrderId);
    co_await std::move(write);
    co_return true;
  }
  // A to-go sale, or a phone sale without an order id, has no row. The cart was not written
  // anywhere, and the caller must decide what happens to its lines.
  co_return false;
}

QCoro::Task<bool> SaleTypeSwitcher::_parkCurrentAndClear(QWidget* contextWidget) {
  // A QCoro task starts running when it is called, so the raw pointer is put into a QPointer
  // before the first suspension can let the widget die.
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<bool> park = _parkCurrent();
  // A failed write throws here, before anything is cleared, so the sale stays on the register.
  const bool parked = co_await std::move(park);
  if (!parked) co_return false;
  if (context) {
    // To go is set before the empty cart is loaded. In the other order the empty cart would be
    // loaded while the register still belongs to the row just parked.
    if (SaleTypeCubit* cubit = holder()) cubit->setToGo();
    _loadCart(QString());
  }
  // True even when the screen went and the register was not cleared; callers that go on must test
  // their context themselves.
  co_return true;
}

QCoro::Task<void> SaleTypeSwitcher::toToGo(QWidget* contextWidget) {
  QPointer<QWidget> context(contextWidget);
  if (holderState().type == SaleType::toGo) co_return;
  try {
    QCoro::Task<bool> park = _parkCurrentAndClear(context);
    const bool parked = co_await std::move(park);
    // The sale had no row, for example a phone sale without an order id. Only the type changes,
    // and its lines stay on the register as a to-go sale.
    if (!parked) {
      if (SaleTypeCubit* cubit = holder()) cubit->setToGo();
    }
  } catch (const std::exception& e) {
    dd(QStringLiteral("Parking the sale failed: ") + QString::fromUtf8(e.what()));
    snack(context, messageOf(e, QStringLiteral("Could not park the sale")));
  }
}

namespace {

// Resumes a parked check or phone order: the register's sale is written into its own row, then
// the target's row is read afresh and only then put on the register under its own type. No
// empty load runs in between, so the target's row is never written with an empty cart.
template <class ReadTarget, class SetType>
QCoro::Task<bool> resumeParked(QPointer<QWidget> context, ReadTarget readTarget, SetType setType, QString goneText) {
  // The result can be ignored: both callers have already turned away a cart with lines that has no
  // row, so a false here means there was nothing to lose.
  QCoro::Task<bool> park = SaleTypeSwitcher::_parkCurrent();
  co_await std::move(park);
  if (!context) co_return false;
  // The read lambda is a coroutine that uses its captured id, so the lambda object must outlive
  // it. As a parameter it lives in this function's frame until the read has finished.
  auto read = readTarget();
  const auto row = co_await std::move(read);
  if (!context) co_return false;
  if (!row) {
    // the target went away meanwhile: the parked sale is safe in its row
    if (SaleTypeCubit* cubit = SaleTypeSwitcher::holder()) cubit->setToGo();
    SaleTypeSwitcher::_loadCart(QString());
    snack(context, goneText);
    co_return false;
  }
  // The type goes first because the parked discount below is looked up by SaleTypeCubit::current.
  // There is no co_await from here to the load, so other code on the event loop cannot run while
  // the new type stands beside the old cart.
  setType(*row);
  // another cart takes the register's place, with its own discount
  registerCartJson = row->cart;
  loadCartOnRegister(row->cart, CartLoad::anotherCart, TotalCartBloc::parkedDiscount(SaleTypeCubit::current));
  co_return true;
}

}  // namespace

QCoro::Task<void> SaleTypeSwitcher::toDineIn(QWidget* contextWidget) {
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<std::optional<TablePick>> picking = TablePickerSheet::show(context);
  const std::optional<TablePick> pick = co_await std::move(picking);
  if (!pick || !context) co_return;

  // No row means a typed number: the old sale is parked, a check row is created, and the register
  // becomes that check only once the row exists.
  if (!pick->row) {
    const QString tableNo = pick->tableNo;
    try {
      QCoro::Task<std::optional<QString>> parking = parkForNew(context);
      const std::optional<QString> cart = co_await std::move(parking);
      if (!cart) co_return;
      // Linked by exact text: a typed "12" finds the floor table "12", while "012" finds none and
      // the check is opened without a table id.
      std::optional<qint64> tableId;
      try {
        RestaurantTableRepository tables;
        QCoro::Task<std::vector<RestaurantTableData>> all = tables.allTables();
        const std::vector<RestaurantTableData> floorTables = co_await std::move(all);
        for (const RestaurantTableData& t : floorTables) {
          if (t.tableNo == tableNo) {
            tableId = t.id;
            break;
          }
        }
        // Opened before the type changes, so if the number is refused, carried to-go lines are
        // still on the register as a to-go sale. A sale parked before this point stays in its own
        // row.
        DiningTableRepository checks;
        QCoro::Task<void> open = checks.openTable(tableNo, *cart, tableId);
        co_await std::move(open);
      } catch (const std::exception& e) {
        snack(context, messageOf(e, QStringLiteral("Could not open Table ") + tableNo));
        co_return;
      }
      DiningTableRepository checks;
      // openTable gives back no id, so the new row is found again by its number. The register
      // needs that id to write later changes into the row.
      QCoro::Task<std::optional<DiningTableTableData>> lookup = checks.getByTableNo(tableNo);
      const std::optional<DiningTableTableData> opened = co_await std::move(lookup);
      if (SaleTypeCubit* cubit = holder())
        cubit->setDineIn(opened ? std::optional<qint64>(opened->id) : std::nullopt, tableNo);
      if (opened) keepCarriedDiscount(*cart);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Opening a table failed: ") + QString::fromUtf8(e.what()));
      snack(context, messageOf(e, QStringLiteral("Could not open Table ") + tableNo));
    }
    co_return;
  }

  // The picked row dates from when the sheet read its list; only its id and number are used, and
  // the cart is read again.
  QCoro::Task<bool> resuming = resumeCheck(context, *pick->row);
  co_await std::move(resuming);
}

QCoro::Task<bool> SaleTypeSwitcher::resumeCheck(QWidget* contextWidget, DiningTableTableData row) {
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<bool> waiting = registerSettled(context);
  if (!co_await std::move(waiting)) co_return false;
  const SaleTypeState held = holderState();
  // A dine-in check or a phone order with an id will be parked, and an empty cart has nothing to
  // lose. What remains is, for example, a to-go sale with two lines, which the switch would
  // overwrite.
  if (held.type != SaleType::dineIn && !parkedPhone() && cartHasItems()) {
    snack(context, QStringLiteral("Finish, hold, or cancel the current sale before resuming a table."));
    co_return false;
  }
  // The check is already on the register, so it is neither parked nor loaded again. An unset
  // diningCheckId never equals an id, so a dine-in sale without one goes on.
  if (held.type == SaleType::dineIn && held.diningCheckId == row.id) co_return true;
  try {
    const qint64 id = row.id;
    QCoro::Task<bool> switching = resumeParked(
        context,
        [id]() -> QCoro::Task<std::optional<DiningTableTableData>> {
          DiningTableRepository checks;
          QCoro::Task<std::optional<DiningTableTableData>> read = checks.getById(id);
          co_return co_await std::move(read);
        },
        [](const DiningTableTableData& r) {
          if (SaleTypeCubit* cubit = holder()) cubit->setDineIn(r.id, r.tableNo);
        },
        QStringLiteral("Table ") + row.tableNo + QStringLiteral(" is no longer open"));
    // Awaited inside the try, so an exception from the park or the read ends in the catch below
    // rather than with the caller.
    co_return co_await std::move(switching);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Resuming a table failed: ") + QString::fromUtf8(e.what()));
    snack(context, messageOf(e, QStringLiteral("Could not resume Table ") + row.tableNo));
  }
  co_return false;
}

QCoro::Task<bool> SaleTypeSwitcher::makeRoom(QWidget* contextWidget, QString refusal) {
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<bool> waiting = registerSettled(context);
  if (!co_await std::move(waiting)) co_return false;
  if (holderState().type != SaleType::dineIn && !parkedPhone() && cartHasItems()) {
    snack(context, refusal);
    co_return false;
  }
  // Only parks: type and cart stay on the register until the caller puts the new sale there. A
  // false result means an empty cart without a row, which leaves the register just as free.
  QCoro::Task<bool> park = _parkCurrent();
  co_await std::move(park);
  // Also false when the screen went after the park, so the caller does not start a sale without
  // one.
  co_return bool(context);
}

void SaleTypeSwitcher::forgetCheck(qint64 checkId) {
  const SaleTypeState& state = SaleTypeCubit::current;
  // Any other check, or another kind of sale, is left alone: if check 7 is gone while check 9 is
  // on the register, nothing changes.
  if (state.type != SaleType::dineIn || state.diningCheckId != checkId) return;
  // The type is reset before the empty load, so the register no longer points at the missing row.
  // Without a holder the static value is set directly.
  if (SaleTypeCubit* cubit = holder()) cubit->setToGo();
  else SaleTypeCubit::current = SaleTypeState::toGo();
  _loadCart(QString());
}

QCoro::Task<void> SaleTypeSwitcher::toPhone(QWidget* contextWidget) {
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<std::optional<PhonePick>> picking = PhonePickerSheet::show(context);
  const std::optional<PhonePick> pick = co_await std::move(picking);
  if (!pick || !context) co_return;

  if (!pick->row) {
    try {
      QCoro::Task<std::optional<QString>> parking = parkForNew(context);
      const std::optional<QString> cart = co_await std::move(parking);
      if (!cart) co_return;
      // Unlike openTable, open() returns the new row's id, so no second lookup is needed before
      // setPhone.
      qint64 id = 0;
      try {
        PhoneOrderRepository orders;
        QCoro::Task<qint64> open = orders.open(*cart, pick->customerName, pick->customerPhone);
        id = co_await std::move(open);
      } catch (const std::exception& e) {
        snack(context, messageOf(e, QStringLiteral("Could not start the phone order for ") + pick->customerName));
        co_return;
      }
      if (SaleTypeCubit* cubit = holder()) cubit->setPhone(pick->customerName, pick->customerPhone, id);
      keepCarriedDiscount(*cart);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Starting a phone order failed: ") + QString::fromUtf8(e.what()));
      snack(context, messageOf(e, QStringLiteral("Could not start the phone order for ") + pick->customerName));
    }
    co_return;
  }

  const PhoneOrderTableData row = *pick->row;
  QCoro::Task<bool> waiting = registerSettled(context);
  if (!co_await std::move(waiting)) co_return;
  // Judged after the wait above, by the same rule as in resumeCheck: only lines that have no row
  // of their own stop the switch.
  const SaleTypeState held = holderState();
  if (SaleTypeCubit::current.type == SaleType::phone && held.phoneOrderId == row.id) co_return;
  if (held.type != SaleType::dineIn && !parkedPhone() && cartHasItems()) {
    snack(context, QStringLiteral("Finish, hold, or cancel the current sale before resuming a phone order."));
    co_return;
  }
  try {
    const qint64 id = row.id;
    QCoro::Task<bool> switching = resumeParked(
        context,
        [id]() -> QCoro::Task<std::optional<PhoneOrderTableData>> {
          PhoneOrderRepository orders;
          QCoro::Task<std::vector<PhoneOrderTableData>> all = orders.getOrders();
          const std::vector<PhoneOrderTableData> open = co_await std::move(all);
          // The order is searched for by id in a fresh list. If it has left the list, the empty
          // result makes resumeParked clear the register and show the "no longer open" text.
          for (const PhoneOrderTableData& r : open)
            if (r.id == id) co_return r;
          co_return std::nullopt;
        },
        [](const PhoneOrderTableData& r) {
          if (SaleTypeCubit* cubit = holder()) cubit->setPhone(r.customerName, r.customerPhone, r.id);
        },
        QStringLiteral("The phone order of ") + row.customerName + QStringLiteral(" is no longer open"));
    co_await std::move(switching);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Resuming a phone order failed: ") + QString::fromUtf8(e.what()));
    snack(context, messageOf(e, QStringLiteral("Could not resume the phone order")));
  }
}

QCoro::Task<void> SaleTypeSwitcher::editPhoneCustomer(QWidget* contextWidget) {
  QPointer<QWidget> context(contextWidget);
  // A copy, so the order updated below is the one that was on the register when the dialog opened.
  const SaleTypeState state = holderState();
  if (state.type != SaleType::phone) {
    QCoro::Task<void> phone = toPhone(context);
    co_await std::move(phone);
    co_return;
  }
  QCoro::Task<std::optional<PhoneCustomerResult>> editing =
      PhoneCustomerDialog::show(context, state.customerName, state.customerPhone);
  const std::optional<PhoneCustomerResult> result = co_await std::move(editing);
  if (!result || !context) co_return;
  // The row is written before the register's own state, so a failed update leaves the old caller
  // in both. A phone sale without an id has no row and skips this step.
  if (state.phoneOrderId) {
    try {
      PhoneOrderRepository orders;
      QCoro::Task<void> update = orders.updateCaller(result->customerName, result->customerPhone, *state.phoneOrderId);
      co_await std::move(update);
    } catch (const std::exception& e) {
      snack(context, messageOf(e, QStringLiteral("Could not update the caller")));
      co_return;
    }
  }
  // The order itself is already updated, so a failure here is only logged and does not stop the
  // edit.
  try {
    RememberedCallerRepository callers;
    QCoro::Task<void> rename = callers.renameIfKnown(result->customerName, result->customerPhone);
    co_await std::move(rename);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Renaming the remembered caller failed: ") + QString::fromUtf8(e.what()));
  }
  // The same order id is passed on, so later parking still writes to this order's row.
  if (SaleTypeCubit* cubit = holder()) cubit->setPhone(result->customerName, result->customerPhone, state.phoneOrderId);
}
