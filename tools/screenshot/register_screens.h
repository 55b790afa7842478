#pragma once
#include <QWidget>

// The register with a real menu (photos drawn for the fixture) and a cart of several lines.
enum class RegisterShot {
  wide,
  compact,
  cartSheet,
  search,
  floatingPanel,
  settingsMenu,
  addToCart,
  addToCartWeight,
  customItem,
  discount,
  heldCarts,
  dineIn,         // on table 12's check: bar, banner and the dine-in action bar
  phone,          // on a caller's phone order
  tablePicker,
  phonePicker,
  phoneCustomer,
  splitBill,
  lockHighlighted,  // a till with a passcode, its lock pressed
};
QWidget* registerScreen(RegisterShot shot);

// The payment screen over the register's cart.
enum class PaymentShot {
  cashTyped,
  cardWaiting,
  declined,
  customTip,
  done,            // paid in cash, the owner at the till: every footer button and the owner's icons
  receiptPreview,  // the receipt preview over the screen
  paidPart,        // one part of table 12's split check paid in cash: no tender is offered
  terminalWait,    // asking the terminal about an earlier card sale, its answer not in yet
  paidLateCard,    // an earlier card sale of this very cart, approved late, recorded as the screen opens
  lateCardForLess,  // the same sale approved late for less: the words on what is still due, and where
  otherCartStart,  // table 5's card start got no answer: this to-go cart's screen names table 5
  ownCartStart,    // this very to-go cart's card start got no answer: it takes no other payment
  cardServerUnreachable,  // a card sale under way whose status question got a server error
};
QWidget* paymentScreen(PaymentShot shot);
