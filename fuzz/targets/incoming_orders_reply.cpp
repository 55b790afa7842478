// One poll of the incoming (kiosk and online) orders.
#include "fuzz_support.h"

#include "features/kiosk_orders/repository/incoming_orders_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      (void)IncomingOrdersRepository::readResult(*reply);
    } catch (const std::exception&) {
      // the poll fails and the list stays as it was
    }
  }
  return 0;
}
