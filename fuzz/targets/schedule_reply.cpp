// The schedule pull: shifts and weeks of a date range.
#include "fuzz_support.h"

#include "features/schedule/repository/schedule_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      (void)ScheduleRepository::_readPull(reply->data);
    } catch (const std::exception&) {
      // the pull fails whole and merges nothing
    }
  }
  return 0;
}
