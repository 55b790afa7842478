// The PHP-serialized form of outside data: cart lines read from a cart text, and any JSON value.
#include "fuzz_support.h"

#include "core/outside_json.h"
#include "features/order/models/cart_item.h"
#include "features/order/models/total_cart_model.h"
#include "services/php_serialize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::ordered_json value = outside_json::tryParse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value.is_discarded()) (void)phpSerialize(value);
  try {
    (void)serializedCartLines(readCartText(fuzz::text(data, size)));
  } catch (const std::exception&) {
  }
  return 0;
}
