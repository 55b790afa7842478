#pragma once
#include <QTest>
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

// An approval as the terminal reports it: `amount` taken under `transactionId`.
inline ValorSaleResult terminalApproval(const QString& transactionId, double amount) {
  ValorSaleResult approval;
  approval.state = QStringLiteral("approved");
  approval.approved = true;
  approval.transactionId = transactionId;
  approval.approvedAmount = amount;
  return approval;
}
