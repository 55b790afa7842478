#pragma once
#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "features/order/models/checkout_model.h"
#include "features/order/models/order_tenders.h"
#include "features/sale_type/models/sale_source.h"
#include "services/custom_exception.h"
#include "tables/app_database.h"

#include "features/staff/service/staff_identity.h"

class SyncEngine;
class PosDeviceIdentity;

// The one sale to record, as the payment screen settled it. Texts left empty are absent.
struct CheckOutPress {
  QString paymentType;  // "cash", "reward", "valor" or "ebt"
  QString cart;         // the cart text to record
  QString transactionId;
  QString tranNo;
  double tip = 0;
  QString tipMethod = QStringLiteral("none");
  double tipPercent = 0;
  double cardDifferential = 0;
  double cashDiscount = 0;
  bool ebt = false;
  // The order's client id; empty: the sub-check's, else a new one.
  QString clientOrderId;
  // What the cart came from; none: the register's now. Closed with the record.
  std::optional<SaleSource> source;
  // Request id of the card sale this records: it leaves the card-sale book with the record, and
  // a sale no longer in the book is not recorded again.
  QString cardSale;
  // Paid, when less than the total (a card sale approved for less than asked).
  std::optional<double> paid;
  // Such a card sale paid up in another tender ("cash" or "reward"): that tender and what it took.
  // The order then records what each tender took.
  QString restTender;
  double restPaid = 0;
  // What the cart was asked at: its order discount, and who rang it and gets its tip. None: the
  // register's and the till's now (a sale recorded the moment it is taken).
  std::optional<double> discountPercent;
  std::optional<SaleStaff> rungBy;
  // The sales tax rate it was asked at; none: the account's now.
  std::optional<double> taxRate;
  // A part of a split check: the check's cart its share was asked from; none: the check as it
  // stands now.
  std::optional<QString> checkCart;
  bool operator==(const CheckOutPress&) const = default;
};

// Turns carts into order records. The order row is the record of the sale: it is written, with
// its invoice number, in one transaction before anything is sent, so a sale is kept whether or
// not the server is reached, and its client order id lets the server take it only once.
class CheckOutRepository {
 public:
  static constexpr qint64 kPushLimitMs = 4000;

  CheckOutRepository();  // DbHelper's database, the program's sync engine and device identity
  CheckOutRepository(AppDatabase& db, SyncEngine& engine, PosDeviceIdentity& device)
      : db_(db), engine_(engine), device_(device) {}

  static inline const QString kAlreadyRecorded = QStringLiteral("This card sale is already recorded.");
  // A phone order held again whose open check took as much as its new cart comes to, or more.
  static inline const QString kPaidBeyondCart =
      QStringLiteral("Part of this order is paid already: its cart must come to more than was paid.");
  // a check paid in part whose order the server holds at a larger cart: held smaller, it would be
  // paid as a sale of its own beside that order, which keeps the part
  static inline const QString kHeldBelowPaidCopy =
      QStringLiteral("Part of this order is paid already: it cannot be held for less than it was sent. Settle the rest on Open Checks, then refund what the customer does not take.");

  // Records a paid sale and pushes it, waiting for the server at most 4 s. The dining check, its
  // paid part or the phone order the cart came from is closed in the same transaction: what the
  // sale paid leaves the check, an emptied check is removed with its fired rounds and split; a
  // phone order held for pickup has its open check settled with this payment instead of a second
  // order being recorded.
  QCoro::Task<CheckoutModel> checkOut(CheckOutPress sale) const;
  // Records an unpaid open check (payment type "open"); no immediate push. With a phone order,
  // its row takes the cart and the link to the check in the same transaction. A phone order has
  // one open check: held again while its check is unpaid, that check takes the cart instead,
  // keeping what it took already (kPaidBeyondCart when that covers the new cart).
  QCoro::Task<CheckoutModel> fireOpenCheck(QString cart, std::optional<qint64> phoneOrderId = std::nullopt) const;
  // Cancels a phone order (the register's CANCEL), with its open check when it was held for
  // pickup, in one transaction: the check is voided as OrderRecords::cancelOpenCheck says, and a
  // void the server is owed goes out at once and is kept until the server's word. A check with
  // money taken on it is not cancelled: answers kPaidInPart and changes nothing; nor is one that
  // is not on the till (with another account's rows since that account's sign-in ended): answers
  // kCheckNotHere.
  QCoro::Task<std::optional<QString>> cancelPhoneOrder(qint64 phoneOrderId) const;
  static inline const QString kPaidInPart = QStringLiteral(
      "Part of this order is paid already, so it cannot be cancelled. Settle the rest on Open Checks; once it is "
      "paid, it can be voided or refunded in Orders.");
  static inline const QString kCheckNotHere = QStringLiteral(
      "This order's check belongs to another sign-in and is not on this till, so it cannot be cancelled here. "
      "Sign in with that account to settle or cancel it.");

  // A settlement asked at a due the check no longer owes (a card sale was recorded meanwhile):
  // nothing was recorded.
  class DueChanged : public CustomException {
   public:
    DueChanged(double shown, double owed);
    double shown;
    double owed;
  };

  // A tender the cashier took on a check that is not there to take it: nothing was recorded.
  class CheckNotHere : public CustomException {
   public:
    using CustomException::CustomException;
  };
  static inline const QString kCheckGone = QStringLiteral("This check is no longer on this till. Nothing was taken.");
  static inline const QString kCheckClosed = QStringLiteral("This check is no longer open. Nothing was taken.");
  // A phone order held for pickup whose open check is another account's, left on the till when no
  // file could take it at this account's sign-in: the register neither pays, holds nor cancels it.
  // a held order whose check has a card sale without a final status: cancelled, the sale could
  // still be recorded on cancelled goods
  static inline const QString kCheckCardSaleOpen = QStringLiteral(
      "This order's check has a card sale without a final status, so it cannot be cancelled yet. Tap PAY on the "
      "register, then \"Check status\" once the terminal shows it.");
  static inline const QString kOthersHeldOrder = QStringLiteral(
      "This order's check is another account's: it is paid, changed or cancelled when that account signs in here. "
      "Nothing was taken.");
  static inline const QString kOthersCheck = QStringLiteral(
      "This check is another account's: it is settled when that account signs in here. Nothing was taken.");

  // Marks an open check paid and reports it to the server. A check that is gone or no longer
  // open is left alone and gives two empty texts. The report is kept until the server took it.
  // `cardSale` names the card sale it records, which leaves the card-sale book with it; `paid`
  // is what was paid when less than the settled total. `shownDue`: what the cashier was shown
  // due and took; DueChanged when the check owes another amount by now, CheckNotHere when it is
  // gone or no longer open. A tender without a card sale is taken only on a check of the account
  // signed in (SessionCleanup::ordersOf), else CheckNotHere: a sign-in's hand-over moves another
  // account's checks by that rule.
  QCoro::Task<CheckoutModel> settleOpenCheck(qint64 id, QString paymentType, QString tipMethod, double tipAmount,
                                             double cardDifferential = 0.0, QString tranNo = QString(),
                                             QString transactionId = QString(), QString cardSale = QString(),
                                             std::optional<double> paid = std::nullopt,
                                             std::optional<double> shownDue = std::nullopt) const;
  // Rows that can still be paid (pay status "open", not voided or refunded) of the account signed
  // in, by ascending id; watched: read again after every write to the orders or the settings
  // (where the accounts of the rows are kept).
  QCoro::Task<std::vector<OrderTableData>> openChecks() const;
  std::shared_ptr<tables::WatchedQuery<std::vector<OrderTableData>>> watchOpenChecks() const;
  // One of them; none when it is not (any longer) an open check of the account signed in.
  QCoro::Task<std::optional<OrderTableData>> openCheck(qint64 id) const;

  // The keys checkout adds to the totals' map, in their fixed order.
  AppDatabase& database() const { return db_; }

  // What each tender of `sale` took when it was paid in more than one (the card's approval, then
  // the rest); empty for a sale of one tender.
  static std::vector<OrderTender> tendersOf(const CheckOutPress& sale);

  static void addCheckoutKeys(nlohmann::ordered_json& payload, const CheckOutPress& sale,
                              const std::optional<StaffRef>& staff, const StaffRef& tipPayee,
                              const QString& clientOrderId, const QString& deviceUuid);

 private:
  AppDatabase& db_;
  SyncEngine& engine_;
  PosDeviceIdentity& device_;
};
