// The answer to a sale's checkout post: the server's order number and id.
#include "fuzz_support.h"

#include "core/outside_json.h"
#include "tables/checkout_reply.h"
#include "tables/order_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes run twice, since the declared type decides whether they are decoded as JSON or
  // kept as text.
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    (void)OrderOutbox::parseOrderNumber(reply->data);
    nlohmann::ordered_json body = reply->data;
    // Text holding {"id":5} is parsed here into an object; text that does not parse stays a
    // string.
    if (body.is_string()) {
      const nlohmann::ordered_json decoded = outside_json::tryParse(body.get<std::string>());
      if (!decoded.is_discarded()) body = decoded;
    }
    (void)checkoutReplyServerId(body);
  }
  return 0;
}
