// The menu replies: one category's items and the category list.
#include "fuzz_support.h"

#include "features/category/repository/category_repository.h"
#include "features/product/repository/product_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      (void)ProductRepository::readProducts(*reply);
    } catch (const std::exception&) {
    }
    try {
      (void)CategoryRepository::readReply(*reply);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
