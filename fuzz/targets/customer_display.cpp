// Customer-display messages both ways: the till hearing the display's tip choice, and the display
// reading the invoice and tip prompt the till sends. Never throws.
#include "fuzz_support.h"

#include "core/outside_json.h"
#include "main/secondary_screen.h"
#include "services/customer_display_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CustomerDisplayService::receive(fuzz::text(data, size));
  const nlohmann::ordered_json json = outside_json::tryParse(fuzz::bytes(data, size));
  if (json.is_discarded() || !json.is_object()) return 0;
  (void)customer_display::InvoiceData::fromJson(json);
  (void)customer_display::TipPromptData::fromJson(json);
  return 0;
}
