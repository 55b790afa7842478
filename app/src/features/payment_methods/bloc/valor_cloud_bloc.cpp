#include "features/payment_methods/bloc/valor_cloud_bloc.h"

#include "core/clock.h"
#include "services/custom_exception.h"

ValorCloudBloc::ValorCloudBloc(QObject* parent) : ValorCloudBloc(std::make_shared<ValorCloudRepository>(), parent) {}

ValorCloudBloc::ValorCloudBloc(std::shared_ptr<ValorCloudRepository> repository, QObject* parent)
    : Bloc(ValorCloudInitial{}, parent, EventMode::concurrent), repository_(std::move(repository)) {}

ValorCloudBloc::~ValorCloudBloc() {
  if (live_ && !reqTxnId_.isEmpty()) {
    // nobody is left to record an approval: the terminal must not take the card any more
    dd(QStringLiteral("valor: a live card sale is cancelled as its screen closes"));
    StateHolder::launch([](std::shared_ptr<ValorCloudRepository> repository, QString id) -> QCoro::Task<void> {
      QCoro::Task<bool> cancelling = repository->cancel(id);
      co_await std::move(cancelling);
    }(repository_, reqTxnId_));
  }
}

QCoro::Task<void> ValorCloudBloc::onEvent(ValorCloudEvent event) {
  if (auto* start = std::get_if<StartValorSale>(&event)) {
    QCoro::Task<void> running = onStart(*start);
    co_await std::move(running);
  } else {
    QCoro::Task<void> cancelling = onCancel();
    co_await std::move(cancelling);
  }
}

void ValorCloudBloc::finish(ValorCloudState end) {
  live_ = false;
  emit(std::move(end));
}

QCoro::Task<std::optional<ValorSaleResult>> ValorCloudBloc::statusOnce(std::shared_ptr<ValorCloudRepository> repository,
                                                                       QString reqTxnId) {
  try {
    QCoro::Task<ValorSaleResult> asking = repository->checkStatus(reqTxnId);
    co_return co_await std::move(asking);
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor status failed: ") + QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

QCoro::Task<void> ValorCloudBloc::onStart(StartValorSale sale) {
  if (live_) {
    dd(QStringLiteral("valor: a card sale is still on the terminal; the new one is refused"));
    co_return;
  }
  live_ = true;
  cancelRequested_ = false;
  reqTxnId_.clear();
  emit(ValorSaleStarting{});
  const std::shared_ptr<ValorCloudRepository> repository = repository_;

  if (unresolved_) {
    // the earlier sale first: it may have been approved after all
    const QString earlier = *unresolved_;
    const bool confirmed = co_await guarded(repository->cancel(earlier));
    const std::optional<ValorSaleResult> last = co_await guarded(statusOnce(repository, earlier));
    if (last && last->approved) {
      unresolved_.reset();
      finish(ValorSaleApproved{*last});
      co_return;
    }
    if (!confirmed && !(last && last->isFinal())) {
      finish(ValorSaleError{kStillOpen});
      co_return;
    }
    unresolved_.reset();
  }
  if (cancelRequested_) {
    finish(ValorSaleCancelled{});
    co_return;
  }

  QString id;
  QString error;
  const QPointer<QObject> self(this);
  try {
    // not guarded: a sale that starts after its holder closed must still be cancelled
    QCoro::Task<QString> starting =
        repository->startSale(sale.amount, sale.tip, sale.terminalTip, sale.ebt, sale.ebtType, sale.invoice);
    id = co_await std::move(starting);
  } catch (const CustomException& e) {
    error = e.message();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!self) {
    if (!id.isEmpty()) {
      dd(QStringLiteral("valor: a card sale started after its screen closed is cancelled"));
      QCoro::Task<bool> cancelling = repository->cancel(id);
      co_await std::move(cancelling);
    }
    co_return;
  }
  if (id.isEmpty()) {
    finish(ValorSaleError{error.isEmpty() ? QStringLiteral("Could not start the terminal payment.") : error});
    co_return;
  }
  reqTxnId_ = id;
  if (cancelRequested_) {
    // cancel was pressed before the id was known
    co_await cancelAndSettle(id, false);
    co_return;
  }
  emit(ValorSaleProcessing{id});
  const qint64 deadline = Clock::instance().nowMs() + kLimitMs;
  for (;;) {
    if (Clock::instance().nowMs() >= deadline) {
      co_await cancelAndSettle(id, true);
      co_return;
    }
    co_await delay(kPollMs);
    if (cancelRequested_) co_return;  // the cancel settles the sale
    const std::optional<ValorSaleResult> status = co_await guarded(statusOnce(repository, id));
    ++statusChecks_;
    if (cancelRequested_) co_return;
    if (!status) continue;  // no reply: still pending
    if (status->approved) {
      finish(ValorSaleApproved{*status});
      co_return;
    }
    if (status->state == QLatin1String("cancelled") || status->message.toLower().contains(QLatin1String("cancel"))) {
      finish(ValorSaleTerminalCancelled{*status});
      co_return;
    }
    if (status->state == QLatin1String("declined")) {
      finish(ValorSaleDeclined{*status});
      co_return;
    }
    if (status->state == QLatin1String("error")) {
      finish(ValorSaleError{status->message.isEmpty() ? QStringLiteral("Terminal error.") : status->message});
      co_return;
    }
  }
}

QCoro::Task<void> ValorCloudBloc::onCancel() {
  if (!live_ || cancelRequested_) co_return;
  cancelRequested_ = true;
  if (reqTxnId_.isEmpty()) co_return;  // still starting: sent as soon as the id arrives
  co_await cancelAndSettle(reqTxnId_, false);
}

QCoro::Task<void> ValorCloudBloc::cancelAndSettle(QString reqTxnId, bool timedOut) {
  const std::shared_ptr<ValorCloudRepository> repository = repository_;
  const bool confirmed = co_await guarded(repository->cancel(reqTxnId));
  const std::optional<ValorSaleResult> last = co_await guarded(statusOnce(repository, reqTxnId));
  if (last && last->approved) {
    unresolved_.reset();
    finish(ValorSaleApproved{*last});
    co_return;
  }
  if (confirmed || (last && last->isFinal())) unresolved_.reset();
  else unresolved_ = reqTxnId;
  if (timedOut) finish(ValorSaleTimeout{reqTxnId});
  else finish(ValorSaleCancelled{});
}
