#include "features/orders_history/bloc/orders_history_cubit.h"

#include "core/clock.h"
#include "core/local_day.h"
#include "services/custom_exception.h"

namespace {
const QString kRefunded = QStringLiteral("refunded");
const QString kVoidedStatus = QStringLiteral("voided");

QString shownFailure(const std::exception& e) {
  if (const auto* custom = dynamic_cast<const CustomException*>(&e)) return QStringLiteral("Exception: ") + custom->message();
  return QString::fromUtf8(e.what());
}
}  // namespace

OrdersHistoryCubit::OrdersHistoryCubit(std::optional<OrdersHistoryFilter> initialFilter, QObject* parent)
    : Cubit(OrdersHistoryLoading{}, parent), repository_(std::make_shared<OrdersHistoryRepository>()) {
  applyFilter(initialFilter);
}

OrdersHistoryCubit::OrdersHistoryCubit(AppDatabase& db, std::optional<OrdersHistoryFilter> initialFilter,
                                       QObject* parent)
    : Cubit(OrdersHistoryLoading{}, parent), repository_(std::make_shared<OrdersHistoryRepository>(db)) {
  applyFilter(initialFilter);
}

void OrdersHistoryCubit::applyFilter(const std::optional<OrdersHistoryFilter>& filter) {
  if (!filter) return;
  preset_ = filter->preset;
  if (filter->range) customRange_ = wholeDays(*filter->range);
}

DateRange OrdersHistoryCubit::wholeDays(const DateRange& range) {
  return DateRange{range.start, LocalDay::end(range.end.toLocalTime().date())};
}

std::optional<DateRange> OrdersHistoryCubit::effectiveRange(DatePreset preset, const std::optional<DateRange>& custom) {
  const QDateTime now = Clock::instance().now().toLocalTime();
  switch (preset) {
    case DatePreset::today:
      return DateRange{LocalDay::start(now.date()), now};
    case DatePreset::week:
      return DateRange{now.addSecs(-604800), now};
    case DatePreset::month:
      return DateRange{LocalDay::start(QDate(now.date().year(), now.date().month(), 1)), now};
    case DatePreset::all:
      return std::nullopt;
    case DatePreset::custom:
      return custom;
  }
  return std::nullopt;
}

void OrdersHistoryCubit::emitLoaded() {
  const std::optional<DateRange> range = effectiveRange(preset_, customRange_);
  // a custom range ends at the next day's start, which it leaves out; a preset ends now, which it keeps
  const bool endKept = preset_ != DatePreset::custom;
  std::vector<UnifiedOrder> kept;
  for (const UnifiedOrder& o : all_) {
    if (range && (o.date < range->start || o.date > range->end || (o.date == range->end && !endKept))) continue;
    if (status_ != QStringLiteral("all") && o.posStatus != status_) continue;
    kept.push_back(o);
  }
  OrdersHistoryLoaded loaded;
  loaded.summary = OrdersSummary::of(kept);
  loaded.orders = std::move(kept);
  loaded.preset = preset_;
  loaded.range = range;
  loaded.status = status_;
  emit(std::move(loaded));
}

QCoro::Task<void> OrdersHistoryCubit::load() { return read(true); }

QCoro::Task<void> OrdersHistoryCubit::read(bool loading) {
  if (loading) emit(OrdersHistoryLoading{});
  const std::shared_ptr<OrdersHistoryRepository> repository = repository_;
  const int asked = ++serverAsks_;
  try {
    // the server's list first: the till's rows read after it are the newest when the list shows
    std::vector<UnifiedOrder> server = co_await guarded(repository->fetchServerOrdersOrNone());
    // answers come in any order: one asked for before the list shown, or before an undo ended, is older
    if (asked > serverShown_ && asked > undoneAt_) {
      serverShown_ = asked;
      server_ = std::move(server);
    }
    QCoro::Task<void> showing = showTill();
    co_await std::move(showing);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    emit(OrdersHistoryError{shownFailure(e)});
  }
  ++serverReads_;
}

QCoro::Task<void> OrdersHistoryCubit::showTill() {
  const std::shared_ptr<OrdersHistoryRepository> repository = repository_;
  const std::vector<UnifiedOrder> local = co_await guarded(repository->fetchLocal());
  all_ = OrdersHistoryRepository::merge(local, server_);
  emitLoaded();
}

void OrdersHistoryCubit::setPreset(DatePreset preset) {
  preset_ = preset;
  emitLoaded();
}

void OrdersHistoryCubit::setStatus(QString status) {
  status_ = std::move(status);
  emitLoaded();
}

void OrdersHistoryCubit::setCustomRange(DateRange range) {
  customRange_ = wholeDays(range);
  preset_ = DatePreset::custom;
  emitLoaded();
}

QCoro::Task<std::optional<QString>> OrdersHistoryCubit::voidOrder(UnifiedOrder order) {
  return apply(std::move(order), kVoidedStatus);
}

QCoro::Task<std::optional<QString>> OrdersHistoryCubit::refundOrder(UnifiedOrder order) {
  return apply(std::move(order), kRefunded);
}

QCoro::Task<std::optional<QString>> OrdersHistoryCubit::apply(UnifiedOrder order, QString status) {
  const bool refund = status == kRefunded;
  const std::shared_ptr<OrdersHistoryRepository> repository = repository_;
  // an unpaid check has nothing to give back; it is paid or cancelled where it is open
  if (order.isOpen()) co_return OrdersHistoryRepository::kNotPaid;
  if (!order.isActive()) co_return OrdersHistoryRepository::alreadyText(order.posStatus);
  // what the cashier is told when the undo is not simply done
  std::optional<QString> said;
  bool undone = true;  // false: the sale is as it was
  if (order.localId) {
    // the till's sale: its row says whether it is undone, and holds the undo before any request
    // goes, so the server's word settles it even when this screen is gone by then
    QCoro::Task<std::optional<QString>> undoing = repository->undoLocalSale(*order.localId, status);
    said = co_await guarded(std::move(undoing));
    if (said) {
      // a kept undo, or the server's other one, changed the row; a refusal left the sale as it
      // was, with the server's reason shown on it
      QCoro::Task<std::optional<QString>> reading = repository->localStatus(*order.localId);
      const std::optional<QString> now = co_await guarded(std::move(reading));
      if (!now || *said == OrdersHistoryRepository::alreadyText(*now)) co_return said;
      undone = *now != QStringLiteral("active");
    }
  } else if (order.serverOrderId) {
    // another till's sale: no row here to book it on
    QCoro::Task<OrderStatusResult> request = refund ? repository->refundServer(order.clientOrderId, order.serverOrderId)
                                                    : repository->voidServer(order.clientOrderId, order.serverOrderId);
    const OrderStatusResult result = co_await guarded(std::move(request));
    std::optional<QString> held;
    if (result.unanswered) {
      // the server's list, read again, says
      StateHolder::launch(read(false));
      co_return OrdersHistoryRepository::unansweredText(status, result.answered);
    } else if (result.serverStatus) {
      // the server holds the sale undone (the other undo done elsewhere): only the undo asked for
      // is told as done
      held = *result.serverStatus;
      if (!result.ok) said = result.message;
    } else if (!result.ok) {
      co_return result.message.isEmpty() ? QStringLiteral("Server ") + status + QStringLiteral(" failed") : result.message;
    } else {
      held = status;
    }
    // the server's list last read holds it as it was
    for (UnifiedOrder& listed : server_) {
      if (listed.serverOrderId == order.serverOrderId) listed.posStatus = *held;
    }
  }
  if (undone) undoneAt_ = serverAsks_;
  try {
    // at once, whatever the server's list says or how long it takes to read
    QCoro::Task<void> showing = showTill();
    co_await std::move(showing);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    emit(OrdersHistoryError{shownFailure(e)});
  }
  // then the server's list again, as it stands after the undo
  if (undone) StateHolder::launch(read(false));
  co_return said;
}
