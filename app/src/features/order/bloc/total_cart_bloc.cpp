#include "features/order/bloc/total_cart_bloc.h"

#include <QPointer>

#include "core/clock.h"
#include "services/storage.h"

TotalCartBloc::TotalCartBloc(QObject* parent) : Bloc(InitialTotalCart{}, parent) {}

void TotalCartBloc::publish() { emit(FetchedTotalCart{model_, Clock::instance().now(), ++serial_}); }

void TotalCartBloc::forget() {
  model_.reset();
  discountPercent_ = 0.0;
  emit(InitialTotalCart{});
}

bool TotalCartBloc::isEmptyCart(const QString& cart) {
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
      // The discount ends with its cart: emptied (the last line removed, held, paid) or replaced.
      if (press->replacesCart || isEmptyCart(press->cart)) {
        discountPercent_ = 0.0;
        co_await bigStorage_.save(StorageKeys::discountPercent, 0.0);
      }
      auto total = repository_.totalCart();
      model = co_await std::move(total);
      if (discountPercent_ > 0) {
        model = model->copyWith({.discountPercent = discountPercent_});
        // Stored once when it changes: a save on every tap would wait on the disk.
        const std::optional<QString> stored = co_await bigStorage_.query(StorageKeys::discountPercent);
        if (stored != BigStorage::textForm(discountPercent_))
          co_await bigStorage_.save(StorageKeys::discountPercent, discountPercent_);
      }
    } catch (const std::exception& e) {
      dd(QStringLiteral("total_cart: ") + QString::fromUtf8(e.what()));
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
    if (!model_) co_return;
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
    if (!model_) co_return;
    model_ = model_->copyWith({.tip = tip->tip, .tipMethod = tip->tipMethod, .tipPercent = tip->tipPercent});
    publish();
  }
}
