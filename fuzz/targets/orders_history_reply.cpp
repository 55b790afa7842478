// The server's recent orders for the history screen.
#include "fuzz_support.h"

#include "features/orders_history/repository/orders_history_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      const std::vector<UnifiedOrder> orders = OrdersHistoryRepository::readServerOrders(reply->data);
      (void)OrdersSummary::of(orders);
    } catch (const std::exception&) {
      // the history shows the local orders alone
    }
  }
  return 0;
}
