#pragma once
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "features/order/models/checkout_model.h"
#include "features/payment_methods/models/card_sale.h"

class CardSaleBook;
class CheckOutRepository;
class ValorCloudRepository;

// Settles the card sales in the book that have no order yet: each one without a final status
// is asked to cancel and then for its status; an approval is recorded as the sale it was
// started for (its own cart, tip and source, or its open check), and a sale the terminal took
// nothing for is forgotten. Run at launch, by the payment screen and before a new card sale, one
// run at a time. The register, or its open payment screen, follows each sale as it is recorded
// (LateCardSales). Nothing is recorded while the outboxes still hold another account's rows.
class CardSaleRecorder {
 public:
  struct Recorded {
    CardSale sale;
    CheckoutModel model;
  };
  struct Result {
    std::vector<Recorded> recorded;
    std::vector<CardSale> open;  // still without a final status, or not recordable now
  };

  CardSaleRecorder(std::shared_ptr<CardSaleBook> book, std::shared_ptr<ValorCloudRepository> valor,
                   std::shared_ptr<CheckOutRepository> checkout);

  // `except` is a sale its screen is still completing (a partial approval): left as it is.
  // `only`: the keys of the sales to settle (a door asking about its own check's); none: all.
  // Never throws; what fails stays in the book for the next run.
  QCoro::Task<Result> settle(QString except = QString(), QStringList only = QStringList()) const;
  // The longest a run asks the terminal about one sale without a final status: a cancel, then
  // its status, each at most as long as a server call may take.
  static qint64 longestAskMs();
  // At launch, on the program's database and server, before anything charges; and at sign-in,
  // once the account's own card sales are back in the book.
  static QCoro::Task<void> settleAtLaunch();
  // Records one approved sale of the book; it leaves the book in the same transaction.
  static QCoro::Task<CheckoutModel> record(std::shared_ptr<CheckOutRepository> checkout, CardSale sale);

 private:
  std::shared_ptr<CardSaleBook> book_;
  std::shared_ptr<ValorCloudRepository> valor_;
  std::shared_ptr<CheckOutRepository> checkout_;
};
