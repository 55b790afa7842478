#include "features/order/repository/card_sale_recorder.h"

#include <QCoreApplication>
#include <coroutine>

#include "core/move_only_awaiter.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/service/late_card_sales.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/valor_cloud_repository.h"
#include "services/api_provider.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/session_cleanup.h"
#include "services/session_identifier.h"

CardSaleRecorder::CardSaleRecorder(std::shared_ptr<CardSaleBook> book, std::shared_ptr<ValorCloudRepository> valor,
                                   std::shared_ptr<CheckOutRepository> checkout)
    : book_(std::move(book)), valor_(std::move(valor)), checkout_(std::move(checkout)) {}

QCoro::Task<CheckoutModel> CardSaleRecorder::record(std::shared_ptr<CheckOutRepository> checkout, CardSale sale) {
  if (!sale.approval) throw CustomException(QStringLiteral("The card sale is not approved."));
  const ValorSaleResult& result = *sale.approval;
  // never more than the terminal approved is recorded as paid, whatever the check came to since
  const std::optional<double> paid = result.approvedAmount;
  if (const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context)) {
    CheckOutPress press = c->approvedSale(result);
    press.cardSale = sale.reqTxnId;
    press.paid = paid;
    QCoro::Task<CheckoutModel> recording = checkout->checkOut(press);
    co_return co_await std::move(recording);
  }
  if (const std::optional<OpenCheckCardSale> c = OpenCheckCardSale::fromJson(sale.context)) {
    const auto [tip, method] = OpenCheckCardSale::cardTip(c->tip, result.tipAmount, c->tipsEnabled, c->terminalTip);
    // what the card took, whatever the check owes by now: it stays open for what it did not cover
    QCoro::Task<CheckoutModel> settling =
        checkout->settleOpenCheck(c->orderId, QStringLiteral("valor"), method, tip, result.surchargeAmount.value_or(0.0),
                                  result.tranNo.value_or(QString()), result.transactionId.value_or(QString()),
                                  sale.reqTxnId, result.approvedAmount ? result.approvedAmount : paid);
    co_return co_await std::move(settling);
  }
  throw CustomException(QStringLiteral("The card sale does not say what it paid for."));
}

namespace {
// One settling at a time, whoever runs it: two would both ask the terminal about a sale and race
// to record it, and the one that lost would take the sale for one still open.
bool runUnderWay = false;
std::vector<std::coroutine_handle<>> waitingTurn;

struct Turn {
  MoveOnlyAwaiter moveOnly{};
  bool await_ready() const noexcept { return !runUnderWay; }
  void await_suspend(std::coroutine_handle<> h) { waitingTurn.push_back(h); }
  void await_resume() const noexcept {}
};

// Held for a run: at its end the runs that waited go on, from the event loop.
struct TurnHeld {
  TurnHeld() { runUnderWay = true; }
  TurnHeld(const TurnHeld&) = delete;
  TurnHeld& operator=(const TurnHeld&) = delete;
  ~TurnHeld() {
    runUnderWay = false;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(waitingTurn);
    for (auto h : waiters) QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
  }
};
}  // namespace

QCoro::Task<void> CardSaleRecorder::settleAtLaunch() {
  const CardSaleRecorder recorder(std::make_shared<CardSaleBook>(DbHelper::instance().database()),
                                  std::make_shared<ValorCloudRepository>(), std::make_shared<CheckOutRepository>());
  QCoro::Task<Result> settling = recorder.settle();
  const Result result = co_await std::move(settling);
  if (!result.recorded.empty() || !result.open.empty())
    dd(QStringLiteral("Card sales at launch: %1 recorded, %2 without a final status")
           .arg(result.recorded.size())
           .arg(result.open.size()));
}

qint64 CardSaleRecorder::longestAskMs() { return 2 * ApiProvider::kDeadlineMs; }

QCoro::Task<CardSaleRecorder::Result> CardSaleRecorder::settle(QString except, QStringList only) const {
  Result result;
  // taken before the first wait: the recorder may go (its screen closed) while this runs
  const std::shared_ptr<CardSaleBook> book = book_;
  const std::shared_ptr<ValorCloudRepository> valor = valor_;
  const std::shared_ptr<CheckOutRepository> checkout = checkout_;
  while (runUnderWay) {
    Turn turn;
    co_await std::move(turn);
  }
  const TurnHeld held;
  // a sale is recorded for the account that owns the outboxes: while another account's rows are
  // still there (their hand-over is due), its card sales may be among them
  bool ours = false;
  try {
    QCoro::Task<bool> checking =
        SessionCleanup::outboxesBelongTo(checkout->database(), SessionCleanup::accountOf(sessionIdentifier));
    ours = co_await std::move(checking);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Card sales not settled: the outboxes' account is not known: ") + QString::fromUtf8(e.what()));
  }
  if (!ours) {
    try {
      QCoro::Task<std::vector<CardSale>> reading = book->all();
      result.open = co_await std::move(reading);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Card sales could not be read: ") + QString::fromUtf8(e.what()));
    }
    co_return result;
  }
  std::vector<CardSale> sales;
  try {
    sales = co_await book->all();
  } catch (const std::exception& e) {
    dd(QStringLiteral("Card sales could not be read: ") + QString::fromUtf8(e.what()));
    co_return result;
  }
  for (CardSale& sale : sales) {
    if (sale.reqTxnId == except || (!only.isEmpty() && !only.contains(sale.reqTxnId))) {
      result.open.push_back(sale);
      continue;
    }
    if (sale.unanswered) {
      // the terminal cannot be asked about it: it ends with the cashier's word
      result.open.push_back(sale);
      continue;
    }
    try {
      if (!sale.approval) {
        QCoro::Task<bool> cancelling = valor->cancel(sale.serverId());
        const bool confirmed = co_await std::move(cancelling);
        std::optional<ValorSaleResult> last;
        try {
          QCoro::Task<ValorSaleResult> asking = valor->checkStatus(sale.serverId());
          last = co_await std::move(asking);
        } catch (const std::exception& e) {
          dd(QStringLiteral("Card sale status failed: ") + QString::fromUtf8(e.what()));
        }
        if (last && last->approved) {
          sale.approval = *last;
          QCoro::Task<bool> keeping = book->keepApproval(sale);
          if (!co_await std::move(keeping)) continue;  // recorded by another door meanwhile
        } else if (confirmed || (last && last->isFinal())) {
          dd(QStringLiteral("Card sale ") + sale.reqTxnId + QStringLiteral(" ended without a charge"));
          QCoro::Task<void> dropping = book->drop(sale.reqTxnId);
          co_await std::move(dropping);
          continue;
        } else {
          result.open.push_back(sale);
          continue;
        }
      }
      QCoro::Task<CheckoutModel> recording = record(checkout, sale);
      const CheckoutModel model = co_await std::move(recording);
      dd(QStringLiteral("Card sale ") + sale.reqTxnId + QStringLiteral(" recorded as invoice ") + model.invoiceNo);
      result.recorded.push_back({sale, model});
      // at once: until the register (or its payment screen) follows, it may still ask for it
      LateCardSales::follow(result.recorded.back());
    } catch (const CustomException& e) {
      if (e.message() == CheckOutRepository::kAlreadyRecorded) continue;  // recorded by another run
      dd(QStringLiteral("Card sale ") + sale.reqTxnId + QStringLiteral(" not settled: ") + e.message());
      result.open.push_back(sale);
    } catch (const std::exception& e) {
      dd(QStringLiteral("Card sale ") + sale.reqTxnId + QStringLiteral(" not settled: ") + QString::fromUtf8(e.what()));
      result.open.push_back(sale);
    }
  }
  co_return result;
}
