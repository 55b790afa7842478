// The card terminal's cloud replies: a sale started, its status, a cancel.
#include "fuzz_support.h"

#include "features/payment_methods/models/valor_sale_result.h"
#include "features/payment_methods/repository/valor_cloud_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A body refused under one content type skips only that pass; the other is still tried.
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    // This step and the success check sit outside the try, so an exception from either ends the
    // run; one from fromMap is tolerated.
    const nlohmann::ordered_json map = ValorCloudRepository::_asMap(reply->data);
    (void)ValorCloudRepository::_isSuccess(map);
    try {
      (void)ValorSaleResult::fromMap(map);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
