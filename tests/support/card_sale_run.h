#pragma once
#include <QTest>
#include <functional>
#include <variant>

#include "core/clock.h"
#include "features/payment_methods/bloc/valor_cloud_bloc.h"

// Follows a terminal sale on the fake clock, one status poll at a time, until it has ended. Time
// moves only once the first poll is armed (the sale is processing): a move made while the sale is
// still starting is lost, and the wait for the next status check would run out its whole time.
inline void runCardSale(FakeClock& clock, ValorCloudBloc* bloc, int maxPolls = 60) {
  (void)QTest::qWaitFor([&] { return std::holds_alternative<ValorSaleProcessing>(bloc->state()) || !bloc->saleLive(); }, 10000);
  for (int i = 0; i < maxPolls && bloc->saleLive(); ++i) {
    const int before = bloc->statusChecks();
    clock.advance(ValorCloudBloc::kPollMs);
    (void)QTest::qWaitFor([&] { return bloc->statusChecks() > before || !bloc->saleLive(); }, 10000);
  }
}

// Whether a terminal sale's next status poll is on the clock.
inline bool pollArmed(const FakeClock& clock) { return clock.hasTimerDueAt(clock.nowMs() + ValorCloudBloc::kPollMs); }

// The same for a sale whose holder the test does not reach (the open checks' charge): the clock
// moves to the next status poll once it is armed, until `done`. What a poll's answer shows is
// there before time moves again, and a request on its way is never cut short by time moved
// meanwhile. The caller then waits for `done`.
inline void runPollsUntil(FakeClock& clock, const std::function<bool()>& done, int maxPolls = 200) {
  for (int i = 0; i < maxPolls && !done(); ++i) {
    if (!QTest::qWaitFor([&] { return done() || pollArmed(clock); }, 10000) || done()) return;
    clock.advance(ValorCloudBloc::kPollMs);
  }
}

// An approval as the terminal reports it: `amount` taken under `transactionId`.
inline ValorSaleResult terminalApproval(const QString& transactionId, double amount) {
  ValorSaleResult approval;
  approval.state = QStringLiteral("approved");
  approval.approved = true;
  approval.transactionId = transactionId;
  approval.approvedAmount = amount;
  return approval;
}
