#include "features/orders_history/models/unified_order.h"

#include "core/clock.h"
#include "core/outside_number.h"
#include "services/format_exception.h"
#include "services/data_util.h"
#include "core/outside_json.h"

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

// Null counts as absent, as for any optional member.
std::optional<QString> optionalText(const Json& object, const char* key) {
  const Json* v = DataUtil::present(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw FormatException(QStringLiteral("\"%1\" is not a text").arg(QString::fromLatin1(key)));
  return QString::fromStdString(v->get<std::string>());
}

// A number, or a text holding a decimal number; anything else is 0.
double money(const Json& object, const char* key) {
  const Json* v = DataUtil::present(object, key);
  if (!v) return 0;
  return outside_number::decimal(*v).value_or(0);
}

// A money member of a server order that must hold a sum: a number or a text of one, finite and
// within what a till takes. Absent: none.
std::optional<double> amountIn(const Json& object, const char* key) {
  const Json* v = DataUtil::present(object, key);
  if (!v) return std::nullopt;
  const std::optional<double> amount = outside_number::decimal(*v);
  if (!amount || std::abs(*amount) > 1e12)
    throw FormatException(QStringLiteral("\"%1\" is not an amount").arg(QString::fromLatin1(key)));
  return amount;
}

// What each tender of a server order took; a list that cannot be read fails the order.
std::vector<OrderTender> tendersIn(const Json& object) {
  std::vector<OrderTender> out;
  const Json* list = DataUtil::present(object, OrderTenders::kKey);
  if (!list) return out;
  if (!list->is_array()) throw FormatException(QStringLiteral("\"tenders\" is not a list"));
  if (list->size() > UnifiedOrder::kMaxTenders) throw FormatException(QStringLiteral("\"tenders\" is too long"));
  for (const Json& one : *list) {
    if (!one.is_object()) throw FormatException(QStringLiteral("A tender is not an object"));
    const std::optional<QString> type = optionalText(one, "payment_type");
    const std::optional<double> amount = amountIn(one, "amount");
    if (!type || !amount || *amount < 0) throw FormatException(QStringLiteral("A tender has no payment type or amount"));
    out.push_back({*type, *amount});
  }
  return out;
}

QString asText(const Json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  if (v.is_number_integer()) return QString::number(v.get<qint64>());
  return QString::fromStdString(v.dump());
}

QDateTime orderDate(const Json& object) {
  const auto it = object.find("order_date");
  if (it == object.end()) return Clock::instance().now();
  QString text = asText(*it).trimmed();
  if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return Clock::instance().now();
  return parsed.toLocalTime();
}

// Counts the elements of a top-level list without building the document: the history reads
// thousands of carts at each load. Anything but a readable list counts 0.
class TopLevelCount : public nlohmann::json_sax<Json> {
 public:
  int count() const { return list_ && done_ ? count_ : 0; }
  bool null() override { return element(); }
  bool boolean(bool) override { return element(); }
  bool number_integer(number_integer_t) override { return element(); }
  bool number_unsigned(number_unsigned_t) override { return element(); }
  bool number_float(number_float_t, const string_t&) override { return element(); }
  bool string(string_t&) override { return element(); }
  bool binary(binary_t&) override { return element(); }
  bool start_object(std::size_t) override {
    element();
    return open();
  }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (depth_ == 0) list_ = true;
    else element();
    return open();
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    done_ = false;
    return false;
  }
  void finish(bool parsed) { done_ = parsed; }

 private:
  bool element() {
    if (depth_ == 1) ++count_;
    return true;
  }
  // Refuses what no other reader of the program would hold.
  bool open() { return ++depth_ <= outside_json::kMaxDepth; }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  int count_ = 0;
  bool list_ = false;
  bool done_ = false;
};

int itemsIn(const QString& cart) {
  TopLevelCount counter;
  const std::string text = cart.toStdString();
  counter.finish(Json::sax_parse(text, &counter));
  return counter.count();
}

}  // namespace

UnifiedOrder UnifiedOrder::fromLocal(const OrderTableData& row) {
  UnifiedOrder o;
  o.localId = row.id;
  o.serverOrderId = row.serverOrderId;
  o.clientOrderId = row.clientOrderId;
  o.invoiceLabel = QStringLiteral("#") + QString::number(row.invoiceNo);
  o.date = row.createdAt.toLocalTime();
  o.total = row.total;
  o.subtotal = row.subtotal;
  o.tax = row.tax;
  o.serviceFee = row.serviceFee;
  o.paid = row.paid;
  o.change = row.change;
  o.discountPercent = row.discountPercent;
  o.paymentType = row.paymentType;
  o.posStatus = row.orderStatus;
  o.withdrawn = row.payStatus == OrderPay::withdrawn;
  o.payStatus = o.withdrawn ? OrderPay::open : row.payStatus;
  o.syncStatus = row.syncStatus;
  // a transport failure after the post may have gone out; an HTTP status is an answer
  o.unanswered = row.syncStatus == OrderSync::failed && row.mayBeOnServer &&
                 row.lastError.value_or(QString()).contains(QLatin1String("No Internet connection"));
  o.orderJson = row.order;
  o.itemCount = itemsIn(row.order);
  o.tenders = OrderTenders::ofPayload(row.payloadJson);
  o.tipAmount = row.tipAmount;
  o.tipStaffId = row.tipStaffId;
  o.tipStaffName = row.tipStaffName;
  o.source = QStringLiteral("local");
  if (const auto refused = OrderRecords::undoRefusalOf(row)) {
    const QString reason = refused->second.isEmpty() ? QStringLiteral("no reason given") : refused->second;
    o.undoRefusal = (refused->first == QStringLiteral("refunded") ? QStringLiteral("Refund") : QStringLiteral("Void")) +
                    QStringLiteral(" refused by the server: ") + reason;
  }
  if (row.syncStatus == QStringLiteral("rejected")) {
    QString reason = row.lastError.value_or(QString()).trimmed();
    if (reason.startsWith(QStringLiteral("rejected:"))) reason = reason.mid(9).trimmed();
    o.refusal = reason.isEmpty() ? QStringLiteral("refused by the server") : reason;
  }
  return o;
}

UnifiedOrder UnifiedOrder::fromServer(const Json& object) {
  UnifiedOrder o;
  if (const Json* id = DataUtil::present(object, "orderid")) {
    if (!id->is_number()) throw FormatException(QStringLiteral("\"orderid\" is not a number"));
    if (id->is_number_float()) {
      const std::optional<qint64> whole = outside_json::truncatedInt64(id->get<double>());
      if (!whole) throw FormatException(QStringLiteral("\"orderid\" is out of range"));
      o.serverOrderId = *whole;
    } else {
      o.serverOrderId = id->get<qint64>();
    }
  }
  o.clientOrderId = optionalText(object, "client_order_id");
  const Json* invoice = DataUtil::present(object, "invoice");
  const QString invoiceText = invoice ? asText(*invoice).trimmed() : QString();
  if (!invoiceText.isEmpty()) {
    o.invoiceLabel = QStringLiteral("#") + invoiceText;
  } else if (o.serverOrderId) {
    o.invoiceLabel = QStringLiteral("#") + QString::number(*o.serverOrderId);
  } else {
    o.invoiceLabel = QStringLiteral("#");
  }
  o.date = orderDate(object);
  o.total = money(object, "total");
  o.subtotal = money(object, "subtotal");
  o.tax = money(object, "tax");
  o.serviceFee = money(object, "service_fee");
  o.paymentType = optionalText(object, "payment_type");
  // a phone order held for pickup is listed with the payment type it was sent with, or as still
  // owing; it took what its settlements took so far
  const std::optional<QString> payStatus = optionalText(object, "pay_status");
  const std::optional<double> paid = amountIn(object, "paid");
  o.tenders = tendersIn(object);
  if ((o.paymentType && o.paymentType->trimmed().compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0) ||
      (payStatus && payStatus->trimmed().compare(QStringLiteral("open"), Qt::CaseInsensitive) == 0)) {
    o.payStatus = QStringLiteral("open");
    double taken = 0;
    for (const OrderTender& t : o.tenders) taken += t.amount;
    o.paid = std::max(0.0, paid.value_or(taken));
  } else {
    // a sale at the cash price took its total less the cash discount, as the till's row records it
    const double cashDiscount = std::max(0.0, amountIn(object, "cash_discount").value_or(0));
    o.paid = std::max(0.0, o.total - cashDiscount);
  }
  o.tipAmount = std::max(0.0, amountIn(object, "staff_tip").value_or(0));
  if (const Json* payee = DataUtil::present(object, "tip_staff_id")) {
    const std::optional<double> id = outside_number::decimal(*payee);
    const std::optional<qint64> whole = id ? outside_json::truncatedInt64(*id) : std::nullopt;
    if (!whole) throw FormatException(QStringLiteral("\"tip_staff_id\" is not a number"));
    o.tipStaffId = *whole;
  }
  o.tipStaffName = optionalText(object, "tip_staff_name");
  const std::optional<QString> status = optionalText(object, "pos_status");
  o.posStatus = status && (*status == QStringLiteral("voided") || *status == QStringLiteral("refunded"))
                    ? *status
                    : QStringLiteral("active");
  o.syncStatus = QStringLiteral("synced");
  o.source = QStringLiteral("server");
  o.posStatusRef = optionalText(object, "pos_status_ref");
  return o;
}

UnifiedOrder UnifiedOrder::mergeWithServer(const UnifiedOrder& server) const {
  UnifiedOrder m = *this;
  m.serverOrderId = server.serverOrderId ? server.serverOrderId : serverOrderId;
  m.clientOrderId = clientOrderId ? clientOrderId : server.clientOrderId;
  // the server's copy of an open check keeps the cart it was held with; the till's holds the cart
  // held again since, the one that is paid
  const bool serverFigures = !server.isOpen();
  m.total = serverFigures && server.total != 0 ? server.total : total;
  m.subtotal = serverFigures && server.subtotal != 0 ? server.subtotal : subtotal;
  m.tax = serverFigures && server.tax != 0 ? server.tax : tax;
  m.serviceFee = serverFigures && server.serviceFee != 0 ? server.serviceFee : serviceFee;
  m.paymentType = paymentType ? paymentType : server.paymentType;
  m.posStatus = server.posStatus == QStringLiteral("active") ? posStatus : server.posStatus;
  // an undo the till still owes the server stays shown unconfirmed, whatever the list says
  const bool owesUndo = posStatus != QStringLiteral("active") && syncStatus != QStringLiteral("synced") && !isRejected();
  if (!owesUndo) {
    m.syncStatus = QStringLiteral("synced");
    m.unanswered = false;
  }
  m.refusal.reset();
  // undone at the server since: the refusal is no longer the news
  if (m.posStatus != QStringLiteral("active")) m.undoRefusal.reset();
  m.source = QStringLiteral("both");
  m.posStatusRef = server.posStatusRef ? server.posStatusRef : posStatusRef;
  return m;
}

QString UnifiedOrder::bucketOf(const QString& paymentType) {
  const QString type = paymentType.toLower();
  if (type == QStringLiteral("cash") || type == QStringLiteral("cod")) return QStringLiteral("cash");
  if (type == QStringLiteral("card") || type == QStringLiteral("valor") || type == QStringLiteral("cc") ||
      type == QStringLiteral("stripe")) {
    return QStringLiteral("card");
  }
  return QStringLiteral("other");
}

bool UnifiedOrder::isSameDay() const { return date.toLocalTime().date() == Clock::instance().now().toLocalTime().date(); }

OrdersSummary OrdersSummary::of(const std::vector<UnifiedOrder>& orders) {
  OrdersSummary s;
  s.count = int(orders.size());
  for (const UnifiedOrder& o : orders) {
    if (o.posStatus == QStringLiteral("voided")) {
      ++s.voided;
    } else if (o.posStatus == QStringLiteral("refunded")) {
      ++s.refunded;
      s.refundedTotal += o.refundable();
    } else {
      // a sale paid in more than one tender counts what each took in its own; a card approved
      // for less counts what it took; an open check what its tenders took so far
      std::vector<OrderTender> parts = o.tenders;
      if (!o.isOpen()) {
        s.netSales += o.total;
        if (parts.empty())
          parts.push_back({o.paymentType.value_or(QString()), o.paid > 0 ? std::min(o.total, o.paid) : o.total});
      } else {
        if (parts.empty() && o.paid > 0) parts.push_back({o.paymentType.value_or(QString()), o.paid});
        for (const OrderTender& part : parts) s.netSales += part.amount;
      }
      for (const OrderTender& part : parts) {
        const QString bucket = UnifiedOrder::bucketOf(part.paymentType);
        if (bucket == QStringLiteral("cash")) s.cash += part.amount;
        else if (bucket == QStringLiteral("card")) s.card += part.amount;
        else s.other += part.amount;
      }
    }
  }
  return s;
}
