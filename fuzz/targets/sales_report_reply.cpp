// The back office's sales report, answered with a good and with an error status.
#include "fuzz_support.h"

#include "features/report/repository/report_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const int status : {200, 500}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), status, true);
    if (!reply) continue;
    try {
      (void)ReportRepository::readReport(*reply);
    } catch (const std::exception&) {
      // the report screen shows the failure
    }
  }
  return 0;
}
