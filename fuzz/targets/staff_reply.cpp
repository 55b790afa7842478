// The employee and role lists of the back office's replies.
#include "fuzz_support.h"

#include "features/staff/repository/staff_repository.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool declaredJson : {true, false}) {
    const std::optional<ApiReply> reply = fuzz::reply(fuzz::bytes(data, size), 200, declaredJson);
    if (!reply) continue;
    try {
      const nlohmann::ordered_json body = StaffRepository::bodyObject(reply->data);
      StaffListing listing;
      StaffRepository::readStaffListing(body, listing);
      StaffRolesReply roles;
      StaffRepository::readRoles(body, roles);
      (void)StaffRepository::isWriteSuccess(body);
    } catch (const std::exception&) {
      // the screens show the failure
    }
  }
  return 0;
}
