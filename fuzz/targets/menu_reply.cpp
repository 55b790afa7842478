// The menu replies: one category's items and the category list.
#include "fuzz_support.h"

#include "features/category/repository/category_repository.h"
#include "features/product/repository/product_repository.h"

#include <cmath>

namespace {
// Every price read is a finite number: a NaN or an infinity would fail the cache's NOT NULL.
void checkFinite(const ProductModel& p) {
  bool finite = std::isfinite(p.menuPrice) && std::isfinite(p.showItemPrice) && std::isfinite(p.tax);
  for (const ProductSize& s : p.productSizes) finite = finite && std::isfinite(s.menuSlicePrice);
  for (const ProductAddon& g : p.productAddons)
    for (const Child& c : g.childs.value_or(QList<Child>{})) finite = finite && std::isfinite(c.menuaddonsPrice);
  if (!finite) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      for (const ProductModel& p : ProductRepository::readProducts(*reply)) checkFinite(p);
    } catch (const std::exception&) {
    }
    try {
      (void)CategoryRepository::readReply(*reply);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
