// One page of the photo library's catalogue, first and later pages.
#include "fuzz_support.h"

#include "features/photo_Library/repository/photo_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, true);
  if (!reply) return 0;
  for (const bool firstPage : {true, false}) {
    try {
      (void)PhotoRepository::readPage(*reply, firstPage);
    } catch (const PhotoRepository::UnreadableCatalog&) {
    } catch (const std::exception&) {
      // the refresh ends without a write
    }
  }
  return 0;
}
