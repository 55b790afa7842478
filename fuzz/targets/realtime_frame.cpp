// Frames from the real-time broadcaster. Reading a frame never throws.
#include "fuzz_support.h"

#include "features/kiosk_orders/service/pos_realtime_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)PosRealtimeService::readFrame(fuzz::text(data, size));
  return 0;
}
