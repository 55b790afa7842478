// Cart texts as the till keeps them (the register's cart, held carts, open checks): read as cart
// lines, as the check and split views read them, as the printer reads them, and written back.
#include "fuzz_support.h"

#include "features/find_printer/models/ticket_line.h"
#include "features/order/models/cart_item.h"
#include "features/tables/models/cart_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString cart = fuzz::text(data, size);
  try {
    const QList<CartItem> lines = readCartText(cart);
    (void)readCartText(writeCartText(lines));
  } catch (const std::exception&) {
    // the cart does not read: the screens show it empty
  }
  try {
    const std::vector<CartLineView> lines = decodeCartLines(cart);
    (void)encodeCartLines(lines);
  } catch (const std::exception&) {
  }
  try {
    (void)TicketLine::fromCartText(cart);
  } catch (const std::exception&) {
  }
  return 0;
}
