// Messages from the payment gateway's socket, as the payment tester hears them. Never throws.
#include "fuzz_support.h"

#include "features/payment_methods/bloc/payment_tester_bloc.h"
#include "features/payment_methods/service/socket_pay_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SocketPayService link;
  static PaymentTesterBloc tester(link);
  tester.add(PaymentTesterMessageReceived{fuzz::text(data, size)});
  return 0;
}
