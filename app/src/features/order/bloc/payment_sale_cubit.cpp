/*
 * Moves one sale through its payment steps by copying the current state, changing the copy and
 * emitting it whole. A card sale goes from due to cardRunning, then through cardApproved to
 * recording, and ends in paid, or falls back to due when the terminal or the checkout fails. Paid
 * is final here: no move leaves it. What the terminal has already taken travels in approvedPending
 * and partlyPaid until the sale is paid.
 */
#include "features/order/bloc/payment_sale_cubit.h"

#include "services/money.h"

PaymentSaleCubit::PaymentSaleCubit(QObject* parent) : Cubit<PaymentSaleState>(PaymentSaleState{}, parent) {}

bool PaymentSaleCubit::cashEntered(double received, double due) {
  if (state().isPaid()) return false;
  PaymentSaleState next = state();
  next.cashReceived = received;
  // Negative while the cash falls short: against 13.37 due, 20 gives 6.63 and 10 gives -3.37.
  next.change = toPrecision(received - due, 2);
  emit(next);
  return true;
}

bool PaymentSaleCubit::checkCards() {
  if (state().busy() || state().isPaid()) return false;
  PaymentSaleState next = state();
  next.step = PaymentStep::checkingCards;
  emit(next);
  return true;
}

void PaymentSaleCubit::cardsChecked() {
  if (state().step != PaymentStep::checkingCards) return;
  PaymentSaleState next = state();
  next.step = PaymentStep::due;
  emit(next);
}

bool PaymentSaleCubit::startCard() {
  // Stricter than checkCards: a pending or partly paid card sale also refuses, so no second charge
  // starts on top of it.
  if (state().moneyMoving() || state().isPaid()) return false;
  PaymentSaleState next = state();
  next.step = PaymentStep::cardRunning;
  emit(next);
  return true;
}

void PaymentSaleCubit::cardEnded() {
  if (state().step != PaymentStep::cardRunning) return;
  PaymentSaleState next = state();
  next.step = PaymentStep::due;
  emit(next);
}

void PaymentSaleCubit::cardPartlyApproved(CardSale sale) {
  if (state().isPaid()) return;
  PaymentSaleState next = state();
  // Only a running sale falls back to due; under another step, such as checkingCards, the step
  // stays and just the part payment is noted.
  if (next.step == PaymentStep::cardRunning) next.step = PaymentStep::due;
  next.partlyPaid = std::move(sale);
  emit(next);
}

void PaymentSaleCubit::partialCancelled() {
  PaymentSaleState next = state();
  next.partlyPaid.reset();
  emit(next);
}

bool PaymentSaleCubit::cardApproved(CheckOutPress press) {
  // Taken even while busy, as from cardRunning, where record would refuse.
  if (state().isPaid()) return false;
  PaymentSaleState next = state();
  next.approvedPending = std::move(press);
  next.step = PaymentStep::recording;
  emit(next);
  return true;
}

bool PaymentSaleCubit::record() {
  if (state().busy() || state().isPaid()) return false;
  PaymentSaleState next = state();
  next.step = PaymentStep::recording;
  emit(next);
  return true;
}

void PaymentSaleCubit::recordFailed(bool recordedElsewhere) {
  if (state().step != PaymentStep::recording) return;
  PaymentSaleState next = state();
  next.step = PaymentStep::due;
  // Otherwise the approved press is kept, and through moneyMoving it keeps startCard refused until
  // the sale is recorded.
  if (recordedElsewhere) next.approvedPending.reset();
  emit(next);
}

bool PaymentSaleCubit::paid(const PaymentAmounts& amounts, QList<CartItem> lines, std::optional<TotalCartModel> totals) {
  if (state().isPaid()) return false;
  PaymentSaleState next = state();
  next.step = PaymentStep::paid;
  next.approvedPending.reset();
  next.partlyPaid.reset();
  next.paidAmounts = amounts;
  next.paidLines = std::move(lines);
  next.paidTotals = std::move(totals);
  emit(next);
  return true;
}

bool PaymentSaleCubit::startOver() {
  if (state().isPaid()) return false;
  // what the terminal already took stays known; only what the cashier keyed in goes
  PaymentSaleState next = state();
  next.cashReceived = 0;
  next.change = 0;
  emit(next);
  return true;
}
