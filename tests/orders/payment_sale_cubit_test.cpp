/*
 * Checks the state machine behind the payment screen without a window, database or terminal. A
 * table of named starting states, each reached through the holder's own moves, is crossed with a
 * table of moves to show which are taken and which are refused. The remaining tests follow longer
 * runs: cash and change while keys are typed, and a recording that ends paid or falls back to due.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

#include "features/order/bloc/payment_sale_cubit.h"

namespace {

using Step = PaymentStep;

// A sale of 20 approved for less. With 5 approved, 15 is still owed, which is what makes it a
// partial payment.
CardSale partSale(double approved) {
  CardSale sale;
  sale.reqTxnId = QStringLiteral("req-1");
  sale.amount = 20;
  ValorSaleResult result;
  result.approved = true;
  result.approvedAmount = approved;
  sale.approval = result;
  return sale;
}

// Carries the same request id as partSale(), and gives equal values on each call, so a state can
// be compared with a freshly built press.
CheckOutPress cardPress() {
  CheckOutPress press;
  press.paymentType = QStringLiteral("valor");
  press.cart = QStringLiteral("[]");
  press.cardSale = QStringLiteral("req-1");
  return press;
}

// Brings a fresh holder to a named state through its own moves.
struct Start {
  const char* name;
  std::function<void(PaymentSaleCubit&)> reach;
};

// Built once and shared. The names are the keys that the transition table below uses, so the two
// have to match.
const std::vector<Start>& starts() {
  static const std::vector<Start> all = {
      {"due", [](PaymentSaleCubit&) {}},
      {"checking", [](PaymentSaleCubit& c) { c.checkCards(); }},
      {"card running", [](PaymentSaleCubit& c) { c.startCard(); }},
      {"recording", [](PaymentSaleCubit& c) { c.record(); }},
      {"approved pending", [](PaymentSaleCubit& c) { c.cardApproved(cardPress()); c.recordFailed(false); }},
      {"partly paid", [](PaymentSaleCubit& c) { c.startCard(); c.cardPartlyApproved(partSale(5)); }},
      {"paid", [](PaymentSaleCubit& c) { c.record(); c.paid(PaymentAmounts{.total = 10, .cashDue = 10}); }},
  };
  return all;
}

// The parent owns the holder. A name that is not in the list runs no move and hands back a holder
// that is still due.
PaymentSaleCubit* reached(const char* name, QObject* parent) {
  auto* c = new PaymentSaleCubit(parent);
  for (const Start& s : starts())
    if (QLatin1String(s.name) == QLatin1String(name)) s.reach(*c);
  return c;
}

TEST(PaymentSaleCubitTest, TheNamedStatesAreReachedByTheirMoves) {
  QObject owner;
  EXPECT_EQ(reached("due", &owner)->state(), PaymentSaleState{});
  EXPECT_EQ(reached("checking", &owner)->state().step, Step::checkingCards);
  EXPECT_EQ(reached("card running", &owner)->state().step, Step::cardRunning);
  EXPECT_EQ(reached("recording", &owner)->state().step, Step::recording);
  const PaymentSaleState pending = reached("approved pending", &owner)->state();
  EXPECT_EQ(pending.step, Step::due);
  EXPECT_EQ(pending.approvedPending, cardPress());
  const PaymentSaleState partial = reached("partly paid", &owner)->state();
  EXPECT_EQ(partial.step, Step::due);
  ASSERT_TRUE(partial.partlyPaid);
  EXPECT_EQ(partial.partlyPaid->reqTxnId, QStringLiteral("req-1"));
  const PaymentSaleState paid = reached("paid", &owner)->state();
  EXPECT_TRUE(paid.isPaid());
  EXPECT_EQ(paid.paidAmounts->cashDue, 10.0);
  for (const char* busy : {"checking", "card running", "recording"}) EXPECT_TRUE(reached(busy, &owner)->state().busy()) << busy;
  for (const char* idle : {"due", "approved pending", "partly paid", "paid"}) EXPECT_FALSE(reached(idle, &owner)->state().busy()) << idle;
}

// Which moves each state takes: money moves once.
TEST(PaymentSaleCubitTest, EachStateTakesOnlyItsOwnMoves) {
  struct Move {
    const char* name;
    std::function<bool(PaymentSaleCubit&)> run;
  };
  // The order here is the order of the letters in the table below: a new move needs a letter at
  // the same place in every row.
  const std::vector<Move> moves = {
      {"checkCards", [](PaymentSaleCubit& c) { return c.checkCards(); }},
      {"startCard", [](PaymentSaleCubit& c) { return c.startCard(); }},
      {"record", [](PaymentSaleCubit& c) { return c.record(); }},
      {"cardApproved", [](PaymentSaleCubit& c) { return c.cardApproved(cardPress()); }},
      {"paid", [](PaymentSaleCubit& c) { return c.paid(PaymentAmounts{}); }},
      {"cashEntered", [](PaymentSaleCubit& c) { return c.cashEntered(20, 12.5); }},
      {"startOver", [](PaymentSaleCubit& c) { return c.startOver(); }},
  };
  // taken: one letter per move above, in order (y taken, n refused)
  const std::vector<std::pair<const char*, const char*>> table = {
      {"due", "yyyyyyy"},
      {"checking", "nnnyyyy"},
      {"card running", "nnnyyyy"},
      {"recording", "nnnyyyy"},
      {"approved pending", "ynyyyyy"},
      {"partly paid", "ynyyyyy"},
      {"paid", "nnnnnnn"},
  };
  QObject owner;
  // Each pair gets a fresh holder, since a taken move changes the state. Read "approved pending"
  // with "ynyyyyy": checking the cards and recording are taken, but a second card sale is refused
  // while an approved one waits for its order. "paid" refuses all seven.
  for (const auto& [start, taken] : table) {
    for (size_t i = 0; i < moves.size(); ++i) {
      SCOPED_TRACE(std::string(start) + " / " + moves[i].name);
      PaymentSaleCubit* c = reached(start, &owner);
      const PaymentSaleState before = c->state();
      QSignalSpy changed(c, &StateHolder::stateChanged);
      const bool took = moves[i].run(*c);
      EXPECT_EQ(took, taken[i] == 'y');
      // A refusal must be silent as well: the state stays equal and listeners hear no change.
      if (!took) {
        EXPECT_EQ(c->state(), before);
        EXPECT_EQ(changed.count(), 0);
      }
    }
  }
}

TEST(PaymentSaleCubitTest, CashAndChangeFollowTheKeysAndStartOverClearsThem) {
  PaymentSaleCubit c;
  c.cashEntered(30, 28.03);
  EXPECT_EQ(c.state().cashReceived, 30.0);
  // Compared exactly, so the change has to be rounded to cents: plain 30 - 28.03 in doubles falls
  // just short of 1.97.
  EXPECT_EQ(c.state().change, 1.97);
  c.cashEntered(20, 28.03);
  // Too little cash gives a negative change, not zero.
  EXPECT_EQ(c.state().change, -8.03);
  c.startCard();
  c.cardPartlyApproved(partSale(5));
  ASSERT_TRUE(c.startOver());
  EXPECT_EQ(c.state().cashReceived, 0.0);
  EXPECT_EQ(c.state().change, 0.0);
  EXPECT_TRUE(c.state().partlyPaid);  // what the card took stays known

  // once paid, the keys change nothing and the figures stay the sale's
  c.record();
  // Cash is still taken while the sale is being recorded. It is the paid state that freezes the
  // figures.
  c.cashEntered(30, 28.03);
  c.paid(PaymentAmounts{.total = 28.03, .cashDue = 28.03});
  c.cashEntered(50, 22.67);
  EXPECT_EQ(c.state().cashReceived, 30.0);
  EXPECT_EQ(c.state().change, 1.97);
  // Being paid settles the part that the card took, so it is no longer carried.
  EXPECT_FALSE(c.state().partlyPaid);
}

TEST(PaymentSaleCubitTest, ARecordingEndsPaidOrBackToDue) {
  PaymentSaleCubit c;
  ASSERT_TRUE(c.cardApproved(cardPress()));
  EXPECT_EQ(c.state().step, Step::recording);
  EXPECT_TRUE(c.state().moneyMoving());
  // With false the approval is kept and the step falls back to due; with true, below, the approval
  // is dropped, since the sale has its order already.
  c.recordFailed(false);  // the retry records the same card sale
  EXPECT_EQ(c.state().step, Step::due);
  EXPECT_EQ(c.state().approvedPending, cardPress());
  ASSERT_TRUE(c.record());
  c.recordFailed(true);  // another run recorded it
  EXPECT_FALSE(c.state().approvedPending);
  EXPECT_FALSE(c.state().moneyMoving());
  // the card ends without approval, or a check of the book ends
  c.startCard();
  c.cardEnded();
  EXPECT_EQ(c.state(), PaymentSaleState{});
  c.checkCards();
  c.cardsChecked();
  EXPECT_EQ(c.state(), PaymentSaleState{});
  c.startCard();
  c.cardPartlyApproved(partSale(5));
  // Cancelling the part leaves a state equal to a fresh one, with nothing left over from the card.
  c.partialCancelled();
  EXPECT_EQ(c.state(), PaymentSaleState{});
}

}  // namespace
