#pragma once
#include <QString>
#include <optional>

// The result of recording a sale: the local invoice number and the server's order number, each
// as text; empty when unknown (no number came back, nothing was found to settle).
struct CheckoutModel {
  QString invoiceNo;
  QString orderNumber;
  // The cart left on the dining check the sale paid from ("[]" once the check is closed); none
  // when the sale came from no dining check or that check was gone.
  std::optional<QString> checkRest;
  // The phone order that ended with this payment (its open check is paid): a screen still
  // holding its cart lets it go.
  std::optional<qint64> closedPhoneOrder;
  bool operator==(const CheckoutModel&) const = default;
};
