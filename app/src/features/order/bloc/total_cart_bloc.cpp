/*
 * Keeps the register's totals, joining what the repository computes with the discount held in
 * discountPercent_. A cart press settles the discount first, brings the stored copy in line, then
 * reads the totals and publishes them; discount and tip events only alter totals already held.
 * Parked discounts lie under keys of their own, apart from the register's, and are handled by
 * static methods that need no bloc.
 */
#include "features/order/bloc/total_cart_bloc.h"

#include <QPointer>
#include <QCoroTimer>
#include <chrono>

#include "core/clock.h"
#include "services/big_storage.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "services/atomic_file_store.h"
#include <cmath>

namespace {
// One key per owner: check 12 gets the discount key followed by "_check_12". Other sales, or a
// missing id, have no key; parking then does nothing and reading gives 0.
std::optional<QString> discountKeyOf(const SaleTypeState& owner) {
  if (owner.type == SaleType::dineIn && owner.diningCheckId)
    return StorageKeys::discountPercent + QStringLiteral("_check_") + QString::number(*owner.diningCheckId);
  if (owner.type == SaleType::phone && owner.phoneOrderId)
    return StorageKeys::discountPercent + QStringLiteral("_phone_") + QString::number(*owner.phoneOrderId);
  return std::nullopt;
}
}  // namespace

// The register starts without a discount: a stored one belonged to a cart of the last run.
TotalCartBloc::TotalCartBloc(QObject* parent) : Bloc(InitialTotalCart{}, parent) {
  if (AtomicFileStore* data = QmStorage::data()) {
    if (data->contains(StorageKeys::discountPercent)) data->set(StorageKeys::discountPercent, BigStorage::textForm(0.0));
  }
}

double TotalCartBloc::parkedDiscount(const SaleTypeState& owner) {
  const std::optional<QString> key = discountKeyOf(owner);
  AtomicFileStore* data = QmStorage::data();
  if (!key || !data) return 0.0;
  bool ok = false;
  const double percent = data->get(*key).value_or(QString()).toDouble(&ok);
  // Text that is no number, a NaN or a value outside the range counts as no discount: 150 gives 0,
  // while 100 is kept.
  return ok && std::isfinite(percent) && percent > 0 && percent <= 100 ? percent : 0.0;
}

void TotalCartBloc::parkDiscount(const SaleTypeState& owner, double percent) {
  const std::optional<QString> key = discountKeyOf(owner);
  AtomicFileStore* data = QmStorage::data();
  if (!key || !data) return;
  if (percent > 0) data->set(*key, BigStorage::textForm(percent));
  else data->remove(*key);
}

void TotalCartBloc::publish() { emit(FetchedTotalCart{model_, Clock::instance().now(), ++serial_}); }

void TotalCartBloc::forget() {
  model_.reset();
  discountPercent_ = 0.0;
  emit(InitialTotalCart{});
}

bool TotalCartBloc::isEmptyCart(const QString& cart) {
  // Judged by the text alone, without parsing: "[ ]" is empty, "[1]" is not, and other text such
  // as "{}" counts as filled.
  const QStringView text = QStringView(cart).trimmed();
  if (text.isEmpty()) return true;
  return text.size() >= 2 && text.front() == QLatin1Char('[') && text.back() == QLatin1Char(']') &&
         text.mid(1, text.size() - 2).trimmed().isEmpty();
}

QCoro::Task<void> TotalCartBloc::onEvent(TotalCartEvent event) {
  QPointer<TotalCartBloc> self(this);
  if (const auto* press = std::get_if<TotalCartPress>(&event)) {
    emit(FetchingTotalCart{});
    std::optional<TotalCartModel> model;
    try {
      // The discount ends with its cart: emptied (the last line removed, held, paid) or replaced,
      // when the replacing cart brings its own.
      if (press->replacesCart || isEmptyCart(press->cart))
        discountPercent_ = isEmptyCart(press->cart) ? 0.0 : press->discountPercent;
      // Stored once when it changes (a save on every tap would wait on the disk): the checkout
      // reads it from there.
      const std::optional<QString> stored = co_await bigStorage_.query(StorageKeys::discountPercent);
      // Compared as text: a missing entry with a discount of 0 needs no write, while a stored 10
      // with a discount now 0 is overwritten.
      if (stored != BigStorage::textForm(discountPercent_) && (stored || discountPercent_ > 0))
        co_await bigStorage_.save(StorageKeys::discountPercent, discountPercent_);
      auto total = repository_.totalCart();
      model = co_await std::move(total);
      model = model->copyWith({.discountPercent = discountPercent_});
    } catch (const std::exception& e) {
      dd(QStringLiteral("total_cart: ") + QString::fromUtf8(e.what()));
      // Leads to the error state below; model_ itself keeps the earlier totals.
      model.reset();
    }
    if (!self) co_return;
    if (!model) {
      emit(ErrorTotalCart{});
      co_return;
    }
    model_ = std::move(model);
    publish();
  } else if (const auto* discount = std::get_if<ApplyDiscountEvent>(&event)) {
    discountPercent_ = discount->discountPercent;
    // Without totals the percentage is only remembered; the next cart press applies it unless that
    // press empties or replaces the cart.
    if (!model_) co_return;
    // Set before the save, so model() already shows the discount while the store is being written.
    model_ = model_->copyWith({.discountPercent = discountPercent_});
    try {
      co_await bigStorage_.save(StorageKeys::discountPercent, discountPercent_);
    } catch (const std::exception& e) {
      // The register still shows the discount; the next totals store it again.
      dd(QStringLiteral("total_cart: discount not stored: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    publish();
  } else if (const auto* tip = std::get_if<ApplyTipEvent>(&event)) {
    // A tip needs totals to sit on; without them it is dropped, not remembered.
    if (!model_) co_return;
    model_ = model_->copyWith({.tip = tip->tip, .tipMethod = tip->tipMethod, .tipPercent = tip->tipPercent});
    publish();
  }
}

// Static and holding a QPointer, so the loop also ends when the bloc is destroyed between two
// turns.
QCoro::Task<void> TotalCartBloc::settled(QPointer<TotalCartBloc> totals) {
  while (totals && totals->runningHandlers() > 0) {
    // A zero sleep hands control back to the event loop; without it the running handlers could not
    // go on and the loop would never end.
    QCoro::Task<void> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turn);
  }
}
