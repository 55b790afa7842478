// The stored account record (and the sign-in reply it is made from): read as Storage reads it, then
// built with UserModel::fromJson and written back as the store keeps it.
#include "fuzz_support.h"

#include "core/outside_json.h"
#include "features/auth/models/user_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const nlohmann::ordered_json record = outside_json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!record.is_object()) return 0;  // Storage refuses it
    const UserModel user = UserModel::fromJson(record);
    (void)UserModel::fromJson(user.toEncodable());
  } catch (const std::exception&) {
    // a record that does not read: the program signs out
  }
  return 0;
}
