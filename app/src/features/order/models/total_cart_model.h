#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "features/order/models/cart_item.h"

struct OrderTableData;

// The named arguments of TotalCartModel::fromCartItem.
struct TotalCartOptions {
  QString customerName = QString();
  QString customerPhone = QString();
  QString orderSource = QStringLiteral("pos");
  QString orderType = QStringLiteral("takeaway");
  std::optional<QString> tableNo = std::nullopt;
  // The cart of the whole check these lines are a part of, as it stands before the part is paid
  // (a split check). The part then takes its share of the check's figures, so that the parts
  // add up to the whole check.
  std::optional<QString> checkCart = std::nullopt;
  // The order discount's percent; none: the register's stored one.
  std::optional<double> discountPercent = std::nullopt;
  // The sales tax rate in percent; none: the signed-in account's.
  std::optional<double> taxRate = std::nullopt;
};

// What TotalCartModel::copyWith replaces; absent values are kept.
struct TotalCartChanges {
  std::optional<double> discountPercent = std::nullopt;
  std::optional<double> tax = std::nullopt;
  std::optional<double> tip = std::nullopt;
  std::optional<QString> tipMethod = std::nullopt;
  std::optional<double> tipPercent = std::nullopt;
};

// The money of one cart and the order payload built from it. Immutable: a tip, discount or tax
// change makes a changed copy. Every figure follows the rounding rules of the money helpers; the
// server checks these numbers.
class TotalCartModel {
 public:
  using Options = TotalCartOptions;
  using Changes = TotalCartChanges;

  // Totals of the lines, in cart order, with the signed-in account's tax rate and the stored order
  // discount. Fails only when the stored session cannot be read.
  static QCoro::Task<TotalCartModel> fromCartItem(QList<CartItem> lines, Options options);
  static QCoro::Task<TotalCartModel> fromCartItem(QList<CartItem> lines) { return fromCartItem(std::move(lines), Options{}); }
  // The same work, answered at once.
  static TotalCartModel fromCartItemSync(const QList<CartItem>& lines, const Options& options = {});
  // The signed-in account's sales tax rate in percent, as carts are totalled now.
  static double accountTaxRate();
  // The totals a recorded sale was taken at, read back from its order row. The row keeps the
  // discount's percent, not its amount, and a part of a split check took a share of the check's
  // discount that can be a cent off its own subtotal × percent: the amount is read from the
  // figures sent with the sale. A row without them takes subtotal × percent.
  static TotalCartModel ofRecordedSale(const OrderTableData& row);

  // The order payload: 40 members in their fixed order; a new map on each call.
  nlohmann::ordered_json toMap() const;
  QString toJson() const;
  TotalCartModel copyWith(const Changes& changes) const;
  TotalCartModel withoutTax() const;

  // tip + subtotal + service fee + tax - discount, added left to right, to cents.
  double toPay() const;
  double discountAmount() const;
  // What percent tips are reckoned on: the discounted subtotal, without tax and fee.
  double tipBase() const;
  double tipForPercent(double percent) const;

  bool operator==(const TotalCartModel&) const = default;

  QString cart;  // the lines in PHP serialize form, UTF-8, Base64
  qint64 userId = 0;
  qint64 resId = 0;
  qint64 walletAmount = 0;
  qint64 rewardAmount = 0;
  qint64 isCheckoutAsGuest = 0;
  std::optional<QString> password;
  QString customerName;
  QString customerLastname;
  QString customerPhone;
  QString customerEmail;
  QString customerBuildtype;
  QString customerCrossstreet;
  QString customerLandmark;
  QString customerZipcode;
  QString customerState;
  QString customerCity;
  QString instructionsVal;
  QString paymentType = QStringLiteral("cod");
  double totalAmount = 0;
  double subTotal = 0;
  double itemTotal = 0;
  double grossTotal = 0;  // subtotal + tax + service fee, before discount and tip
  bool checkoutAsap = true;
  qint64 token = 0;
  QString customerCardId;
  QString orderTime;  // "9:5"
  QString orderDate;  // "2026-1-7"
  double tip = 0;
  QString tipMethod = QStringLiteral("none");
  double tipPercent = 0;
  double tax = 0;
  // The sales tax rate in percent the lines were counted at: the sale is recorded at it, whatever
  // the account's rate is by then (a Sync may bring another).
  double taxRate = 0;
  double serviceFee = 0;
  qint64 offer = 0;
  qint64 deliveryCharge = 0;
  QString orderType = QStringLiteral("takeaway");
  double discountPercent = 0;
  QString orderSource = QStringLiteral("pos");
  std::optional<QString> tableNo;
  // A part of a split check: its share of the check's discount (or, read back from a recorded
  // sale, the discount it was taken with), and what stays on the check once it is paid
  // (subtotal + tax - discount, no tip), on which the cash price of the rest is taken.
  std::optional<double> discountShare;
  double restOfCheck = 0;
  // A part of a split check: the check's cart its share was taken from.
  std::optional<QString> checkCart;
};

// Base64 of the PHP serialize form of the lines keyed by cartKey (a later line with the same key
// takes the first one's place).
QString serializedCartLines(const QList<CartItem>& lines);
