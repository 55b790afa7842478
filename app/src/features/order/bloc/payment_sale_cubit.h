#pragma once
#include <optional>

#include "core/bloc.h"
#include "features/order/models/total_cart_model.h"
#include "features/order/repository/check_out_repository.h"
#include "features/payment_methods/models/card_sale.h"

// The amounts the payment screen shows and charges.
struct PaymentAmounts {
  double total = 0;
  double totalsTip = 0;
  double tax = 0;
  double ebtDue = 0;
  double base = 0;
  double cashDue = 0;
  double cardDue = 0;
  double restOfCheck = 0;  // a part of a split check: what stays on the check after it
  bool operator==(const PaymentAmounts&) const = default;
};

// Where one sale on the payment screen stands.
enum class PaymentStep {
  due,             // tenders are offered
  checkingCards,   // the book's card sales are being asked about, or a partial one cancelled
  cardRunning,     // the terminal works on a card sale
  recording,       // a checkout runs (or the book is read just before it)
  paid,            // recorded: DONE closes
};

struct PaymentSaleState {
  PaymentStep step = PaymentStep::due;
  // A card sale approved in full whose order is not recorded yet: a retry records it, never charges.
  std::optional<CheckOutPress> approvedPending;
  // A card sale approved for less than asked: the rest is due in another tender.
  std::optional<CardSale> partlyPaid;
  double cashReceived = 0;
  double change = 0;
  // Once paid, the sale's own figures, lines and totals, whatever the register holds next.
  std::optional<PaymentAmounts> paidAmounts;
  QList<CartItem> paidLines;
  std::optional<TotalCartModel> paidTotals;

  bool busy() const {
    return step == PaymentStep::checkingCards || step == PaymentStep::cardRunning || step == PaymentStep::recording;
  }
  bool isPaid() const { return step == PaymentStep::paid; }
  // A tender may be chosen and its button tapped: nothing runs and nothing is paid yet.
  bool offersTenders() const { return !busy() && !isPaid(); }
  // No tip, tender amount or new card sale may move under these.
  bool moneyMoving() const { return busy() || approvedPending || partlyPaid; }
  bool operator==(const PaymentSaleState&) const = default;
};

// The payment screen's sale: the steps of one payment and the moves between them. Each move
// answers whether it was taken; a refused move leaves the state as it was. The screen shows the
// state and sends the cashier's taps here; it does the talking to the terminal and the checkout.
class PaymentSaleCubit : public Cubit<PaymentSaleState> {
  Q_OBJECT
 public:
  explicit PaymentSaleCubit(QObject* parent = nullptr);

  // The cash keyed in against the cash due.
  bool cashEntered(double received, double due);
  // The book's card sales are asked about (or a partial card sale cancelled).
  bool checkCards();
  void cardsChecked();
  // A card sale starts at the terminal: only on a due sale with nothing pending or partly paid.
  bool startCard();
  // The terminal ended the sale without approving it in full.
  void cardEnded();
  void cardPartlyApproved(CardSale sale);
  // The partly approved card sale was cancelled at the terminal.
  void partialCancelled();
  // An approved card sale to record; recording starts.
  bool cardApproved(CheckOutPress press);
  // A checkout starts (with the pending card sale when there is one).
  bool record();
  // The checkout failed; a sale recorded elsewhere is no longer pending.
  void recordFailed(bool recordedElsewhere);
  // The sale is recorded, with these figures, lines and totals.
  bool paid(const PaymentAmounts& amounts, QList<CartItem> lines = {}, std::optional<TotalCartModel> totals = std::nullopt);
  // The register took another cart for this screen (what a check still holds): nothing received,
  // no change, not paid.
  bool startOver();
};
