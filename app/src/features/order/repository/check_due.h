#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "features/payment_methods/models/card_sale.h"
#include "features/sale_type/models/sale_source.h"

class AppDatabase;
struct OrderTableData;

// What a check, a part of it or a phone order still owes, whether a card sale for it has no
// final status, and whether a tender may be taken for it now. Every door that takes money for a
// check asks here (the payment screen, Open Checks, the recording of card sales), so a check is
// never paid twice nor closed with money uncollected; the doors that throw a check away ask
// through CheckDiscard.
class CheckDue {
 public:
  // What is asked about: the register's cart (its dining check, part or phone order; a to-go
  // cart by its identity, or by its text for a sale that recorded none), or an open check by its
  // order row id. A phone order held for pickup and its open check are one.
  struct Subject {
    SaleSource source;
    QString cart;
    std::optional<qint64> openCheck;
    QString cartId;  // registerCartId when the cart is the register's

    // The register's cart as it is now, from `source`.
    static Subject onRegister(SaleSource source);
  };
  struct Answer {
    // The open check's (or the held phone order's): what was taken already and what is still owed.
    double paid = 0;
    std::optional<double> owed;
    // Its card sales in the book: without a final status, or approved and not recorded yet.
    std::vector<CardSale> cardSales;
    // Another account's card sales for it, put aside until that account signs in again.
    std::vector<CardSale> asideSales;
    // The dining check, phone order or open check asked about is paid or gone: nothing more is
    // taken for it, nor held, whichever screen still holds its cart.
    bool closed = false;
    // The open check is on the till but another account's (no file could take it at the sign-in
    // of the account signed in): the register neither pays, holds nor cancels it. Open Checks
    // and the settlement refuse it with their own words.
    bool othersCheck = false;
    bool mayTakeTender() const { return cardSales.empty() && asideSales.empty() && !closed && (!owed || *owed > 0); }
  };

  explicit CheckDue(AppDatabase& db) : db_(db) {}

  // `except`: the card sale the asker is completing itself. Throws when the book cannot be read.
  QCoro::Task<Answer> ask(Subject subject, QString except = QString()) const;

  // What an open check still owes.
  static double owed(const OrderTableData& check);
  // Whether `taken` covers `total`, to the cent.
  static bool covers(double taken, double total);
  // Whether the card sale `sale` is for the register cart `subject`: the same part, check or phone
  // order, or the same to-go cart (the same identity, whatever lines were added or taken off).
  static bool sameCart(const CardSale& sale, const Subject& subject);

 private:
  AppDatabase& db_;
};
