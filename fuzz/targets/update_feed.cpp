// The update feed (an RSS appcast): every item, and the newest one. Never throws.
#include "fuzz_support.h"

#include "appcast.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QList<AppcastItem> items = Appcast::parse(fuzz::bytes(data, size));
  (void)Appcast::newest(items);
  return 0;
}
