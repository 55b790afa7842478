/*
 * Turns an open dine-in check into a summary line, a payment dialog, a kitchen ticket or a
 * deletion. Paying runs in a fixed order: the check goes onto the register, its totals settle,
 * then the dialog opens. Discarding asks for a refusal before it removes anything. Both hold the
 * calling widget through a QPointer, because it may be destroyed while they are suspended.
 */
#include "features/tables/service/table_check_actions.h"

#include <QCoroTimer>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <exception>

#include "core/app_scope.h"
#include "core/snack_bar.h"
#include "core/window_cover.h"
#include "features/find_printer/bloc/find_printer_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/pop_up_payment.h"
#include "features/order/service/check_discard.h"
#include "features/sale_type/service/sale_type_switcher.h"
#include "features/sale_type/screen/sale_type_style.h"
#include "features/tables/repository/dining_table_repository.h"
#include "services/db_helper.h"
#include "services/money.h"

namespace TableCheckActions {

QString checkLine(const QString& cart) {
  const SaleTypeStyle::CartSummary s = SaleTypeStyle::summarize(cart);
  return QString::number(s.items) + QStringLiteral(" · $") + toFixed(s.total, 2);
}

QCoro::Task<void> totalsSettled() {
  AppScope* scope = AppScope::instance();
  // With no scope or no bloc the pointer is null and the wait ends at once; a bloc destroyed
  // during a sleep ends the loop the same way.
  QPointer<TotalCartBloc> totals = scope ? scope->read<TotalCartBloc>() : nullptr;
  // a handler ends right after its last state; one turn of the loop later it is counted off
  while (totals && totals->runningHandlers() > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QCoro::Task<QDialog*> pay(QWidget* contextWidget, DiningTableTableData check, std::function<void()> onPaid) {
  QPointer<QWidget> context(contextWidget);
  QCoro::Task<bool> resuming = SaleTypeSwitcher::resumeCheck(context, check);
  const bool onRegister = co_await std::move(resuming);
  if (!onRegister || !context) co_return nullptr;
  QCoro::Task<void> settling = totalsSettled();
  co_await std::move(settling);
  if (!context) co_return nullptr;
  QWidget* window = context->window();
  auto* screen = new PopUpPayment(std::move(onPaid), window);
  // The dialog deletes itself when closed, so a caller that keeps the returned pointer has to
  // track its lifetime.
  screen->setAttribute(Qt::WA_DeleteOnClose);
  coverWindow(screen, window);
  screen->show();
  screen->setFocus();
  co_return screen;
}

void printKitchen(QWidget* context, const DiningTableTableData& check) {
  AppScope* scope = AppScope::instance();
  if (FindPrinterBloc* printer = scope ? scope->read<FindPrinterBloc>() : nullptr) {
    printer->add(FindPrinterKitchenPrint{std::nullopt, check.cart, QStringLiteral("Table ") + check.tableNo});
  }
  if (context) SnackBar::show(context, QStringLiteral("Sent Table ") + check.tableNo + QStringLiteral(" to kitchen"));
}

QCoro::Task<bool> discard(QWidget* contextWidget, DiningTableTableData check) {
  QPointer<QWidget> context(contextWidget);
  DiningTableRepository checks;
  const SaleTypeState table{SaleType::dineIn, check.tableNo, check.id, QString(), QString(), std::nullopt};
  QCoro::Task<std::optional<QString>> asking = CheckDiscard::refusal(DbHelper::instance().database(), table, QString(), QString(), CheckDiscard::Door::table);
  const std::optional<QString> refusal = co_await std::move(asking);
  // A refusal leaves the check and the register untouched, and false is returned even when the
  // widget is gone and no reason can be shown.
  if (refusal) {
    if (context) errorSnackBar(context, *refusal);
    co_return false;
  }
  QCoro::Task<void> removing = checks.removeTable(check.id);
  co_await std::move(removing);
  // Comes after the removal, so that a removal that throws leaves the register still working on
  // the check.
  SaleTypeSwitcher::forgetCheck(check.id);
  co_return true;
}

}  // namespace TableCheckActions
