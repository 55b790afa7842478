#pragma once
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "features/find_printer/bloc/find_printer_bloc.h"

class QWidget;

// What a print button tells the cashier: nothing once the printer took the job; "No printer is
// set up" with a way to the printer setup; or the printer's name and why the job failed.
namespace PrintFeedback {
inline const QString kNoPrinter = QStringLiteral("No printer is set up");
inline const QString kSetUp = QStringLiteral("Printer setup");

// `what` names the job in the failure ("Receipt", "Kitchen ticket").
void tell(QWidget* where, const PrintOutcome& outcome, const QString& what);
// The job sent now; the outcome is told on the window of `where` while it still exists.
QCoro::Task<void> receipt(QPointer<QWidget> where, QPointer<FindPrinterBloc> printers, FindPrinterPrint job);
QCoro::Task<void> kitchenTicket(QPointer<QWidget> where, QPointer<FindPrinterBloc> printers, FindPrinterKitchenPrint job);
}  // namespace PrintFeedback
