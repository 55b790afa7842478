/*
 * Puts the register's order type and cart into one CheckDue question and turns the open card sales
 * it finds into the message that stops a discard, or into none.
 */
#include "features/order/service/check_discard.h"

#include <exception>

#include "features/order/repository/check_due.h"
#include "features/order/screen/pop_up_payment.h"
#include "services/app_log.h"

namespace CheckDiscard {

QCoro::Task<std::optional<QString>> refusal(AppDatabase& db, SaleTypeState check, QString cart, QString cartId) {
  // the whole check, whichever part the register shows: a discard takes every part with it
  const CheckDue::Subject subject{SaleSource{std::move(check), std::nullopt, std::nullopt}, std::move(cart), std::nullopt,
                                  std::move(cartId)};
  std::optional<CheckDue::Answer> due;
  try {
    const CheckDue checkDue(db);
    QCoro::Task<CheckDue::Answer> asking = checkDue.ask(subject);
    due = co_await std::move(asking);
  } catch (const std::exception& e) {
    dd(QStringLiteral("Discarding a check: the card sales could not be read: ") + QString::fromUtf8(e.what()));
  }
  // A failed read refuses too: unknown is not the same as no open sale. Sales of this account are
  // reported before those put aside.
  if (!due) co_return kUnread;
  if (!due->cardSales.empty()) co_return PopUpPayment::kCartOnTerminal;
  if (!due->asideSales.empty()) co_return PopUpPayment::kCartOnOtherAccount;
  co_return std::nullopt;
}

}  // namespace CheckDiscard
