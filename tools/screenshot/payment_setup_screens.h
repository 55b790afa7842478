#pragma once
#include <QWidget>

// The payment setup with fixture data: a signed-in account with tax and a cash discount, and two
// card gateways (one active).
enum class PaymentSetupShot {
  setup,              // the screen itself
  gatewayForm,        // the gateway form over it, editing the active gateway
  paymentTester,      // the form after a test sale that could not reach its gateway
  notificationSound,  // the alert-sound dialog over the screen
};
// The stores must be open (a private home) before it is called.
QWidget* paymentSetupScreen(PaymentSetupShot shot);
