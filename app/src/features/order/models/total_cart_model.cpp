/*
 * Turns cart lines and checkout options into the money figures of a sale and the payload sent with
 * it. The lines are summed, a part of a split check swaps its own sums for its share of the check,
 * and the results are stored as plain fields. Discount, amount to pay and tip base are worked out
 * from those fields on each call, so a changed copy needs no recount of the lines. A recorded sale
 * comes in another way, from its row and the payload it was sent with. The cart serializer keeps
 * one memo for the whole process, under a mutex.
 */
#include "features/order/models/total_cart_model.h"

#include <QByteArray>
#include <QSet>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/outside_json.h"
#include "core/outside_number.h"
#include "features/tables/models/split_cart_math.h"
#include "services/data_util.h"
#include "services/money.h"
#include "services/php_serialize.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/order_table.h"

using Json = nlohmann::ordered_json;

namespace {

std::optional<double> decimalOf(const QString& text) { return outside_number::decimal(text); }

qint64 integerOr0(const QString& text) { return outside_number::integer(text).value_or(0); }

// The account's "userid" as the account record reads it: its text, "null" when missing or null.
QString userIdText(const Json& account) {
  const auto it = account.find("userid");
  if (it == account.end() || it->is_null()) return QStringLiteral("null");
  return DataUtil::textOf(*it);
}

// The lines' subtotal and tax, each summed and cut to cents.
struct CartReckoning {
  double subtotal = 0;
  double tax = 0;
};

// The cut comes once, after summing. Two taxable lines of 1.99 at 8.875 percent give 0.353225, so
// 0.35; cutting each line first would give 0.17 + 0.17 = 0.34.
CartReckoning reckonCartLines(const QList<CartItem>& lines, double rate) {
  double subtotalSum = 0;
  double taxSum = 0;
  for (const CartItem& line : lines) {
    subtotalSum += line.subtotal;
    if (line.taxAble) taxSum += (rate / 100) * line.subtotal;
  }
  return CartReckoning{roundDownToCents(subtotalSum), roundDownToCents(taxSum)};
}

}  // namespace

QString serializedCartLines(const QList<CartItem>& lines) {
  // The totals are taken again on every tap and a tap changes one line: each line's serialized
  // member is kept with the line and reused while the line is the same.
  struct Memo {
    std::mutex mutex;
    QList<CartItem> lines;
    std::vector<std::string> members;
  };
  // Holds the last memoized cart only, shared by all callers; another cart replaces it.
  static Memo memo;
  QSet<QString> keys;
  for (const CartItem& line : lines) keys.insert(line.cartKey);
  std::string php;
  // Fewer keys than lines means a repeated key. Joining members one by one would then write that
  // key twice, so this case goes through a map and leaves the memo alone.
  if (keys.size() != lines.size()) {
    // A repeated key keeps its first place and takes the last line, as the map does.
    Json map = Json::object();
    for (const CartItem& line : lines) map[line.cartKey.toStdString()] = line.toEncodable(true);
    php = phpSerialize(map);
  } else {
    // Held until the new lines and members are both stored: members are looked up by line
    // position, so the two lists must always match.
    std::lock_guard lock(memo.mutex);
    std::vector<std::string> members;
    members.reserve(size_t(lines.size()));
    size_t bytes = 16;
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Compared by position: removing the first line shifts the rest, and they are serialized
      // again unless equal to the line that stood there. The comparison must cover whatever
      // toEncodable writes, or an old member would be reused.
      if (i < memo.lines.size() && memo.lines[i] == lines[i]) {
        members.push_back(memo.members[size_t(i)]);
      } else {
        std::string member;
        // In a PHP serialized array each key is directly followed by its value, so both go into
        // one member.
        phpSerializeTo(member, Json(lines[i].cartKey.toStdString()));
        phpSerializeTo(member, lines[i].toEncodable(true));
        members.push_back(std::move(member));
      }
      bytes += members.back().size();
    }
    php.reserve(bytes);
    php += "a:" + std::to_string(lines.size()) + ":{";
    for (const std::string& m : members) php += m;
    php += '}';
    memo.lines = lines;
    memo.members = std::move(members);
  }
  // fromRawData borrows the buffer of php without copying it; php outlives the encoding. Base64 is
  // plain ASCII, so Latin-1 loses nothing.
  return QString::fromLatin1(QByteArray::fromRawData(php.data(), qsizetype(php.size())).toBase64());
}

TotalCartModel TotalCartModel::fromCartItemSync(const QList<CartItem>& lines, const Options& options) {
  const auto account = Storage().loginUserRecord();

  double discount = options.discountPercent.value_or(0.0);
  // The stored percent is read only when the caller gave none; no store, no entry or unreadable
  // text leaves 0.
  if (AtomicFileStore* data = options.discountPercent ? nullptr : QmStorage::data()) {
    if (const auto stored = data->get(StorageKeys::discountPercent)) discount = decimalOf(*stored).value_or(0.0);
  }

  const double rate = options.taxRate ? *options.taxRate : account ? DataUtil::getDouble(*account, "tax") : 0.0;
  const CartReckoning own = reckonCartLines(lines, rate);
  double tax = own.tax;
  double subtotal = own.subtotal;
  const double serviceFee = 0;
  std::optional<double> discountShare;
  double restOfCheck = 0;
  std::optional<QString> shareOf;
  if (options.checkCart) {
    // A part of a check: the check is reckoned before and after the part leaves it, and the part
    // takes the difference. Paid in any order, the parts then add up to the whole check and the
    // last one takes what remains.
    SplitCartMath::Units units;
    // Adds up, so lines sharing a cartKey ask for their quantities together.
    for (const CartItem& line : lines) units[line.cartKey] += line.quantity;
    // When clamping to the check changes the units, the lines are not wholly a part of it: they
    // keep their own sums and no share is set.
    if (!units.isEmpty() && SplitCartMath::clampUnits(*options.checkCart, units) == units) {
      const CartReckoning before = reckonCartLines(readCartText(*options.checkCart), rate);
      const CartReckoning after = reckonCartLines(readCartText(SplitCartMath::subtractUnits(*options.checkCart, units)), rate);
      const auto discountOf = [discount](const CartReckoning& r) { return toPrecision(r.subtotal * discount / 100, 2); };
      subtotal = toPrecision(before.subtotal - after.subtotal, 2);
      // With two taxable lines of 1.99 at 8.875 percent the check's tax is 0.35 and the rest's
      // 0.17: the first part takes 0.18, the last 0.17. Rounding the difference removes
      // floating-point residue.
      tax = toPrecision(before.tax - after.tax, 2);
      discountShare = toPrecision(discountOf(before) - discountOf(after), 2);
      restOfCheck = toPrecision(after.subtotal + serviceFee + after.tax - discountOf(after), 2);
      shareOf = options.checkCart;
    }
  }

  TotalCartModel m;
  m.cart = serializedCartLines(lines);
  m.userId = account ? integerOr0(userIdText(*account)) : 0;
  m.resId = m.userId;
  m.customerName = options.customerName;
  m.customerPhone = options.customerPhone;
  m.totalAmount = subtotal;
  m.subTotal = subtotal;
  m.itemTotal = subtotal;
  m.grossTotal = (subtotal + tax) + serviceFee;
  // Read once, so that time and date cannot fall on different sides of midnight.
  const QDateTime now = Clock::instance().now().toLocalTime();
  m.orderTime = QStringLiteral("%1:%2").arg(now.time().hour()).arg(now.time().minute());
  m.orderDate = QStringLiteral("%1-%2-%3").arg(now.date().year()).arg(now.date().month()).arg(now.date().day());
  m.tax = tax;
  m.taxRate = rate;
  m.serviceFee = serviceFee;
  m.orderType = options.orderType;
  m.discountPercent = discount;
  m.orderSource = options.orderSource;
  m.tableNo = options.tableNo;
  m.discountShare = discountShare;
  m.restOfCheck = restOfCheck;
  m.checkCart = std::move(shareOf);
  return m;
}

// Same key and fallback as fromCartItemSync uses when no rate is passed; the two must stay alike.
double TotalCartModel::accountTaxRate() {
  const auto account = Storage().loginUserRecord();
  return account ? DataUtil::getDouble(*account, "tax") : 0.0;
}

// The arguments are taken by value so that the coroutine owns them; there is nothing to wait for
// inside.
QCoro::Task<TotalCartModel> TotalCartModel::fromCartItem(QList<CartItem> lines, Options options) {
  co_return fromCartItemSync(lines, options);
}

TotalCartModel TotalCartModel::ofRecordedSale(const OrderTableData& row) {
  TotalCartModel t;
  t.subTotal = row.subtotal;
  t.tax = row.tax;
  t.serviceFee = row.serviceFee;
  t.discountPercent = row.discountPercent;
  t.tip = row.tipAmount;
  if (!(row.discountPercent > 0)) return t;
  // The amount taken is what the sent total leaves out; that total is never changed afterwards
  // (the row's takes a settled check's tip and card difference). It holds only while the sent
  // figures are still the row's: a held order paid after a change keeps subtotal × percent.
  const Json sent = outside_json::tryParse(row.payloadJson.value_or(QString()));
  const auto number = [&sent](const char* key) -> std::optional<double> {
    if (!sent.is_object()) return std::nullopt;
    const auto it = sent.find(key);
    if (it == sent.end() || !it->is_number()) return std::nullopt;
    return outside_number::decimal(*it);
  };
  const auto same = [&number](const char* key, double value) {
    const std::optional<double> v = number(key);
    // Whole cents are compared, so floating-point noise does not count as a change; a missing
    // figure never matches.
    return v && wholeCents(*v) == wholeCents(value);
  };
  const std::optional<double> tip = number("staff_tip");
  const std::optional<double> total = number("total");
  if (!tip || !total || !same("sub_total", row.subtotal) || !same("service_fee", row.serviceFee) ||
      !same("tax", row.tax) || number("discountPercent") != row.discountPercent) {
    return t;
  }
  // Solves toPay for the discount, with the tip that was sent, not the row's: 2 + 20 + 0 + 1.77 -
  // 21.77 = 2.00.
  t.discountShare = toPrecision(*tip + row.subtotal + row.serviceFee + row.tax - *total, 2);
  return t;
}

double TotalCartModel::discountAmount() const {
  // Presence decides, not value: a share of 0 is still the share.
  if (discountShare) return *discountShare;
  return toPrecision(subTotal * discountPercent / 100, 2);
}

double TotalCartModel::toPay() const {
  return toPrecision(tip + subTotal + serviceFee + tax - discountAmount(), 2);
}

double TotalCartModel::tipBase() const { return toPrecision(subTotal - discountAmount(), 2); }

// A subtotal of 20 with 10 percent off has a base of 18, so 15 percent gives 2.70.
double TotalCartModel::tipForPercent(double percent) const { return toPrecision(tipBase() * percent / 100, 2); }

TotalCartModel TotalCartModel::copyWith(const Changes& c) const {
  TotalCartModel m = *this;
  if (c.discountPercent) {
    // another percent: a part's share of the old one no longer holds
    if (*c.discountPercent != discountPercent) m.discountShare.reset();
    m.discountPercent = *c.discountPercent;
  }
  if (c.tax) m.tax = *c.tax;
  if (c.tip) m.tip = *c.tip;
  if (c.tipMethod) m.tipMethod = *c.tipMethod;
  // Only noted: a new percent does not recount the tip, which the caller passes beside it.
  if (c.tipPercent) m.tipPercent = *c.tipPercent;
  return m;
}

TotalCartModel TotalCartModel::withoutTax() const { return copyWith({.tax = 0.0}); }

// Member order is insertion order, so moving a line here changes the payload. ofRecordedSale reads
// staff_tip, total, sub_total, service_fee, tax and discountPercent back by these names.
Json TotalCartModel::toMap() const {
  const auto text = [](const QString& s) { return Json(s.toStdString()); };
  Json map = Json::object();
  map["cart"] = text(cart);
  map["user_id"] = userId;
  map["res_id"] = resId;
  map["walletAmount"] = walletAmount;
  map["rewardAmount"] = rewardAmount;
  map["isCheckoutAsGuest"] = isCheckoutAsGuest;
  map["password"] = password ? text(*password) : Json(nullptr);
  map["customer_name"] = text(customerName);
  map["customer_lastname"] = text(customerLastname);
  map["customer_phone"] = text(customerPhone);
  map["customer_email"] = text(customerEmail);
  map["customer_buildtype"] = text(customerBuildtype);
  map["customer_crossstreet"] = text(customerCrossstreet);
  map["customer_landmark"] = text(customerLandmark);
  map["customer_zipcode"] = text(customerZipcode);
  map["customer_state"] = text(customerState);
  map["customer_city"] = text(customerCity);
  map["instructionsVal"] = text(instructionsVal);
  map["payment_type"] = text(paymentType);
  map["totalAmount"] = totalAmount;
  map["sub_total"] = subTotal;
  map["item_total"] = itemTotal;
  map["total"] = toPay();
  map["checkout_asap"] = checkoutAsap;
  map["token"] = token;
  map["customerCardId"] = text(customerCardId);
  map["order_time"] = text(orderTime);
  map["order_date"] = text(orderDate);
  // Stays 0; the tip itself travels as staff_tip and is already inside total.
  map["tip"] = 0;
  map["staff_tip"] = tip;
  map["tip_method"] = text(tipMethod);
  map["tip_percent"] = tipPercent;
  map["tax"] = tax;
  map["service_fee"] = serviceFee;
  map["offer"] = offer;
  map["DeliveryCharge"] = deliveryCharge;
  map["orderType"] = text(orderType);
  map["discountPercent"] = discountPercent;
  map["order_source"] = text(orderSource);
  map["table_no"] = text(tableNo.value_or(QString()));
  return map;
}

QString TotalCartModel::toJson() const { return QString::fromStdString(toMap().dump()); }
