#pragma once
#include <QCoroTask>
#include <QString>
#include <functional>

#include "tables/app_database.h"

class QDialog;
class QWidget;

// What the tables list and the floor plan do with an open dine-in check.
namespace TableCheckActions {

// "<count> · $<amount>" of the check's cart (SaleTypeStyle::summarize), the line the floor plan
// shows under an occupied table.
QString checkLine(const QString& cart);

// Waits until the register's totals holder has worked off every total it was asked for, so a
// screen opened next shows the totals of the cart just loaded.
QCoro::Task<void> totalsSettled();

// Puts the check on the register (the register's own sale is parked first, an unparked to-go
// sale refuses), waits for its totals and opens the payment screen over the window of
// `context`; `onPaid` runs once the sale is recorded. The payment screen, or none when the
// check could not be put on the register.
QCoro::Task<QDialog*> pay(QWidget* context, DiningTableTableData check, std::function<void()> onPaid = {});

// Sends the whole check to the kitchen printer (when the root provides one) and says so.
void printKitchen(QWidget* context, const DiningTableTableData& check);

// Deletes the check with its per-check rows; a register working on it is emptied and goes back
// to to go. Refused, with the reason shown over `context`, while a card sale for the check or any
// of its parts has no final status (CheckDiscard). Answers whether the check went.
QCoro::Task<bool> discard(QWidget* context, DiningTableTableData check);

}  // namespace TableCheckActions
