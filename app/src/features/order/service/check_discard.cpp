#include "features/order/service/check_discard.h"

#include <QStringList>
#include <algorithm>
#include <exception>
#include <memory>

#include "features/order/repository/card_sale_recorder.h"
#include "features/order/repository/check_due.h"
#include "features/order/repository/check_out_repository.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "features/payment_methods/repository/valor_cloud_repository.h"
#include "services/app_log.h"

namespace CheckDiscard {

QString onTerminal(const std::vector<CardSale>& sales, Door door) {
  const bool unanswered = std::any_of(sales.begin(), sales.end(), [](const CardSale& s) { return s.unanswered; });
  switch (door) {
    case Door::payment:
      return unanswered ? PopUpPayment::kCartUnanswered : PopUpPayment::kCartOnTerminal;
    case Door::table:
      return unanswered ? kTableUnanswered : kTableOnTerminal;
    case Door::register_:
      break;
  }
  return unanswered ? kRegisterUnanswered : kRegisterOnTerminal;
}

namespace {
QCoro::Task<std::optional<CheckDue::Answer>> dueOf(AppDatabase& db, CheckDue::Subject subject) {
  std::optional<CheckDue::Answer> due;
  try {
    const CheckDue checkDue(db);
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(std::move(subject));
    due = co_await std::move(asking);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Discarding a check: the card sales could not be read: ") + QString::fromUtf8(e.what()));
  }
  co_return due;
}
}  // namespace

QCoro::Task<std::optional<QString>> refusal(AppDatabase& db, SaleTypeState check, QString cart, QString cartId, Door door) {
  // the whole check, whichever part the register shows: a discard takes every part with it
  const CheckDue::Subject subject{SaleSource{std::move(check), std::nullopt, std::nullopt}, std::move(cart), std::nullopt,
                                  std::move(cartId)};
  QCoro::Task<std::optional<CheckDue::Answer>> asking = dueOf(db, subject);
  std::optional<CheckDue::Answer> due = co_await std::move(asking);
  if (!due) co_return kUnread;
  // the book learns a sale's end only when the terminal is asked: asked here, or the door would
  // stay shut until a payment screen asks (a start without an answer cannot be asked about; an
  // approval waits for PAY, which records it)
  QStringList askable;
  for (const CardSale& sale : due->cardSales)
    if (!sale.unanswered && !sale.approval) askable << sale.reqTxnId;
  if (!askable.isEmpty()) {
    const CardSaleRecorder recorder(std::make_shared<CardSaleBook>(db), std::make_shared<ValorCloudRepository>(),
                                    std::make_shared<CheckOutRepository>());
    QCoro::Task<CardSaleRecorder::Result> settling = recorder.settle(QString(), askable);
    const CardSaleRecorder::Result settled = co_await std::move(settling);
    // the check took money meanwhile: the cashier looks at it again before throwing it away
    if (!settled.recorded.empty()) co_return kRecorded;
    QCoro::Task<std::optional<CheckDue::Answer>> again = dueOf(db, subject);
    due = co_await std::move(again);
    if (!due) co_return kUnread;
  }
  if (!due->cardSales.empty()) co_return onTerminal(due->cardSales, door);
  if (!due->asideSales.empty()) co_return PopUpPayment::kCartOnOtherAccount;
  co_return std::nullopt;
}

}  // namespace CheckDiscard
