/*
 * Sends a print job and tells its outcome on the window that asked. receipt and kitchenTicket wait
 * for the printer holder's answer and hand it to tell, which turns anything but a success into a
 * snack bar.
 */
#include "features/find_printer/screen/print_feedback.h"

#include <QWidget>

#include "core/snack_bar.h"
#include "core/snack_bar_action.h"
#include "features/find_printer/screen/find_printer.h"

void PrintFeedback::tell(QWidget* where, const PrintOutcome& outcome, const QString& what) {
  if (!where || outcome.printed()) return;
  if (outcome.kind == PrintOutcome::Kind::noPrinter) {
    // The action can be tapped after `where` is gone, so the callback keeps a guarded pointer and
    // checks it.
    QPointer<QWidget> from(where);
    showSnackBarWithAction(where, kNoPrinter, kSetUp, [from] {
      if (from) FindPrinter::openOver(from);
    });
    return;
  }
  QString text = what + QStringLiteral(" not printed");
  // An empty printer or reason drops its part, so the text ranges from "Receipt not printed" to
  // "Receipt not printed on Bar: offline".
  if (!outcome.printer.isEmpty()) text += QStringLiteral(" on ") + outcome.printer;
  if (!outcome.reason.isEmpty()) text += QStringLiteral(": ") + outcome.reason;
  SnackBar::showError(where, text, 6000);
}

QCoro::Task<void> PrintFeedback::receipt(QPointer<QWidget> where, QPointer<FindPrinterBloc> printers, FindPrinterPrint job) {
  if (!printers) co_return;
  QCoro::Task<PrintOutcome> printing = printers->printReceipt(std::move(job));
  const PrintOutcome outcome = co_await std::move(printing);
  // Checked only after the wait, since the widget may be destroyed while the job runs.
  if (where) tell(where, outcome, QStringLiteral("Receipt"));
}

QCoro::Task<void> PrintFeedback::kitchenTicket(QPointer<QWidget> where, QPointer<FindPrinterBloc> printers,
                                               FindPrinterKitchenPrint job) {
  if (!printers) co_return;
  QCoro::Task<PrintOutcome> printing = printers->printKitchenTicket(std::move(job));
  const PrintOutcome outcome = co_await std::move(printing);
  if (where) tell(where, outcome, QStringLiteral("Kitchen ticket"));
}
