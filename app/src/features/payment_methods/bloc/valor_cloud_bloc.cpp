#include "features/payment_methods/bloc/valor_cloud_bloc.h"

#include <QUuid>
#include <algorithm>

#include "core/clock.h"
#include "services/custom_exception.h"

QString ValorCloudBloc::earlierOnTerminal(const std::vector<CardSale>& earlier) {
  const bool unanswered = std::any_of(earlier.begin(), earlier.end(), [](const CardSale& s) { return s.unanswered; });
  return unanswered ? kEarlierUnanswered : kStillOpen;
}

ValorCloudBloc::ValorCloudBloc(QObject* parent) : ValorCloudBloc(std::make_shared<ValorCloudRepository>(), parent) {}

ValorCloudBloc::ValorCloudBloc(std::shared_ptr<ValorCloudRepository> repository, QObject* parent)
    : ValorCloudBloc(std::move(repository), std::make_shared<CardSaleBook>(), parent) {}

ValorCloudBloc::ValorCloudBloc(std::shared_ptr<ValorCloudRepository> repository, std::shared_ptr<CardSaleBook> book,
                               QObject* parent)
    : Bloc(ValorCloudInitial{}, parent, EventMode::concurrent), repository_(std::move(repository)), book_(std::move(book)) {}

ValorCloudBloc::~ValorCloudBloc() {
  if (live_ && !terminalId_.isEmpty()) {
    // nobody is left to record an approval: the terminal must not take the card any more
    dd(QStringLiteral("valor: a live card sale is cancelled as its screen closes"));
    StateHolder::launch([](std::shared_ptr<ValorCloudRepository> repository, QString id) -> QCoro::Task<void> {
      QCoro::Task<bool> cancelling = repository->cancel(id);
      co_await std::move(cancelling);
    }(repository_, terminalId_));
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
    QCoro::Task<std::optional<ValorSaleResult>> asking = repository->statusAnswer(reqTxnId);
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
  terminalId_.clear();
  sale_ = CardSale{};
  emit(ValorSaleStarting{});
  const std::shared_ptr<ValorCloudRepository> repository = repository_;
  const std::shared_ptr<CardSaleBook> book = book_;
  const QPointer<QObject> self(this);

  // an earlier sale may still charge, or was charged without its order: it is settled first
  std::vector<CardSale> earlier;
  std::vector<CardSale> aside;
  bool readable = true;
  try {
    QCoro::Task<std::vector<CardSale>> reading = book->all();
    earlier = co_await std::move(reading);
    QCoro::Task<std::vector<CardSale>> readingAside = book->aside();
    aside = co_await std::move(readingAside);
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor: the card-sale book could not be read: ") + QString::fromUtf8(e.what()));
    readable = false;
  }
  if (!self) co_return;
  if (!readable) {
    finish(ValorSaleError{kStillOpen});
    co_return;
  }
  if (!earlier.empty()) {
    finish(ValorSaleError{earlierOnTerminal(earlier)});
    co_return;
  }
  // another account's sale put aside at its sign-in is on the same terminal: one without an
  // approval may still charge, and only that account asks about it
  if (std::any_of(aside.begin(), aside.end(), [](const CardSale& s) { return !s.approval; })) {
    finish(ValorSaleError{kOtherAccountOpen});
    co_return;
  }
  if (cancelRequested_) {
    finish(ValorSaleCancelled{});
    co_return;
  }

  // in the book before the start is sent: from then on the sale may charge, answered or not
  CardSale kept{QStringLiteral("pos-") + QUuid::createUuid().toString(QUuid::WithoutBraces), sale.amount, sale.ebt,
                sale.context, std::nullopt};
  kept.unanswered = true;
  try {
    QCoro::Task<void> keeping = book->keep(kept);
    co_await std::move(keeping);
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor: the card sale could not be kept, it is not started: ") + QString::fromUtf8(e.what()));
    if (self) finish(ValorSaleError{QStringLiteral("Could not start the terminal payment.")});
    co_return;
  }
  if (!self) {
    // its screen closed first: never sent
    QCoro::Task<void> forgetting = book->forget(kept.reqTxnId);
    co_await std::move(forgetting);
    co_return;
  }
  reqTxnId_ = kept.reqTxnId;
  sale_ = kept;

  QString id;
  std::optional<QString> refused;
  QString unanswered;
  try {
    // not guarded: a sale that starts after its holder closed must still be cancelled
    QCoro::Task<QString> starting =
        repository->startSale(sale.amount, sale.tip, sale.terminalTip, sale.ebt, sale.ebtType, sale.invoice);
    id = co_await std::move(starting);
  } catch (const ValorCloudRepository::StartRefused& e) {
    refused = e.message();
  } catch (const ApiProvider::NotSent& e) {
    refused = e.message();  // the server was never reached
  } catch (const std::exception& e) {
    unanswered = messageOf(e);
  }
  if (refused) {
    // the terminal was never asked: nothing can charge
    try {
      QCoro::Task<void> forgetting = book->forget(kept.reqTxnId);
      co_await std::move(forgetting);
    } catch (const std::exception& e) {
      dd(QStringLiteral("valor: a refused card sale could not be cleared: ") + QString::fromUtf8(e.what()));
    }
    if (self) finish(ValorSaleError{*refused});
    co_return;
  }
  if (id.isEmpty()) {
    dd(QStringLiteral("valor: the start of card sale %1 got no answer (%2); it stays as one that may charge")
           .arg(kept.reqTxnId, unanswered));
    if (self) finish(ValorSaleUnanswered{kept.reqTxnId, sale.amount});
    co_return;
  }
  kept.terminalId = id;
  kept.unanswered = false;
  bool named = false;
  try {
    QCoro::Task<void> keeping = book->keep(kept);
    co_await std::move(keeping);
    named = true;
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor: the card sale's request id could not be kept, it is cancelled: ") + QString::fromUtf8(e.what()));
  }
  if (!self || !named) {
    // nobody is left to follow it, or the book cannot say how to ask about it
    dd(QStringLiteral("valor: card sale %1 is cancelled at the terminal").arg(kept.reqTxnId));
    QCoro::Task<bool> cancelling = repository->cancel(id);
    const bool confirmed = co_await std::move(cancelling);
    if (confirmed && named) {
      QCoro::Task<void> dropping = book->drop(kept.reqTxnId);
      co_await std::move(dropping);
    }
    if (self) finish(ValorSaleError{QStringLiteral("Could not start the terminal payment.")});
    co_return;
  }
  terminalId_ = id;
  sale_ = kept;
  if (cancelRequested_) {
    // cancel was pressed before the id was known
    co_await cancelAndSettle(false);
    co_return;
  }
  emit(ValorSaleProcessing{kept.reqTxnId});
  const qint64 deadline = Clock::instance().nowMs() + kLimitMs;
  for (;;) {
    if (Clock::instance().nowMs() >= deadline) {
      co_await cancelAndSettle(true);
      co_return;
    }
    co_await delay(kPollMs);
    if (cancelRequested_) co_return;  // the cancel settles the sale
    const std::optional<ValorSaleResult> status = co_await guarded(statusOnce(repository, id));
    ++statusChecks_;
    if (cancelRequested_) co_return;
    // the screen tells the cashier while the terminal's server cannot be reached
    emit(ValorSaleProcessing{kept.reqTxnId, !status});
    if (!status) continue;  // no reply: still pending
    if (status->approved) {
      QCoro::Task<void> recording = approved(*status);
      co_await std::move(recording);
      co_return;
    }
    // the end state is built first and handed over by name (GCC 12 destroys a temporary
    // converted into a coroutine argument twice)
    std::optional<ValorCloudState> end;
    if (status->state == QLatin1String("cancelled") || status->message.toLower().contains(QLatin1String("cancel"))) {
      end.emplace(ValorSaleTerminalCancelled{*status});
    } else if (status->state == QLatin1String("declined")) {
      end.emplace(ValorSaleDeclined{*status});
    } else if (status->state == QLatin1String("error")) {
      end.emplace(ValorSaleError{status->message.isEmpty() ? QStringLiteral("Terminal error.") : status->message});
    }
    if (end) {
      QCoro::Task<void> ending = endedWithoutCharge(std::move(*end));
      co_await std::move(ending);
      co_return;
    }
  }
}

QCoro::Task<void> ValorCloudBloc::onCancel() {
  if (!live_ || cancelRequested_) co_return;
  cancelRequested_ = true;
  if (terminalId_.isEmpty()) co_return;  // still starting: sent as soon as the id arrives
  co_await cancelAndSettle(false);
}

QCoro::Task<void> ValorCloudBloc::cancelAndSettle(bool timedOut) {
  const std::shared_ptr<ValorCloudRepository> repository = repository_;
  const QString reqTxnId = terminalId_;
  const bool confirmed = co_await guarded(repository->cancel(reqTxnId));
  const std::optional<ValorSaleResult> last = co_await guarded(statusOnce(repository, reqTxnId));
  if (last && last->approved) {
    QCoro::Task<void> recording = approved(*last);
    co_await std::move(recording);
    co_return;
  }
  const ValorCloudState end = timedOut ? ValorCloudState(ValorSaleTimeout{reqTxnId_}) : ValorCloudState(ValorSaleCancelled{});
  if (confirmed || (last && last->isFinal())) {
    QCoro::Task<void> ending = endedWithoutCharge(end);
    co_await std::move(ending);
    co_return;
  }
  // no final word: the sale stays in the book until the recorder settles it
  finish(end);
}

QCoro::Task<void> ValorCloudBloc::approved(ValorSaleResult result) {
  sale_.approval = result;
  const CardSale sale = sale_;
  const std::shared_ptr<CardSaleBook> book = book_;
  try {
    // a sale recorded meanwhile by another door stays recorded once: its row is not put back
    co_await guarded(book->keepApproval(sale));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor: the approval could not be kept: ") + QString::fromUtf8(e.what()));
  }
  finish(ValorSaleApproved{std::move(result), sale});
}

QCoro::Task<void> ValorCloudBloc::endedWithoutCharge(ValorCloudState end) {
  const std::shared_ptr<CardSaleBook> book = book_;
  try {
    co_await guarded(book->drop(reqTxnId_));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    dd(QStringLiteral("valor: an ended card sale could not be cleared: ") + QString::fromUtf8(e.what()));
  }
  finish(std::move(end));
}
