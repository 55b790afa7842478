#pragma once
#include <QString>

// The result of recording a sale: the local invoice number and the server's order number, each
// as text; empty when unknown (no number came back, nothing was found to settle).
struct CheckoutModel {
  QString invoiceNo;
  QString orderNumber;
  bool operator==(const CheckoutModel&) const = default;
};
