#pragma once
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>

#include "features/order/models/order_tenders.h"
#include "tables/order_table.h"

// One row of the order history: a local sale, a server order, or the two merged.
struct UnifiedOrder {
  std::optional<qint64> localId;
  std::optional<qint64> serverOrderId;
  std::optional<QString> clientOrderId;
  QString invoiceLabel;
  QDateTime date;  // local time
  double total = 0;
  double subtotal = 0;
  double tax = 0;
  double serviceFee = 0;
  double paid = 0;
  double change = 0;
  double discountPercent = 0;
  std::optional<QString> paymentType;
  QString posStatus = QStringLiteral("active");
  // "open" for an unpaid check (a dine-in check or a phone order held for pickup), else "paid".
  QString payStatus = QStringLiteral("paid");
  QString syncStatus;
  // The till's last send of the sale got no answer: it may have reached the server, which has not
  // been heard back from (not a send the server answered with an error). Local only.
  bool unanswered = false;
  std::optional<QString> orderJson;
  int itemCount = 0;
  QString source;
  std::optional<QString> posStatusRef;
  // Why the server refused the sale for good ("rejected" in the outbox): it never reached the
  // back office. Local only.
  std::optional<QString> refusal;
  // Why the server refused the settlement of this open check for good: the sale reached it, its
  // payment here did not. Local only.
  std::optional<QString> settlementRefusal;
  // The server refused this sale's void or refund and holds it active: what the history says,
  // with the server's reason. Local only.
  std::optional<QString> undoRefusal;
  // An open check the till withdrew (its order cancelled, or paid as a sale of its own): shown
  // open as the server may keep it, nothing is collected on it. Local only.
  bool withdrawn = false;
  // What each tender took, when the sale was paid in more than one (or an open check in part);
  // empty: all in paymentType.
  std::vector<OrderTender> tenders;
  // The tip and its payee; a tip counts in cash when the sale was paid in cash.
  double tipAmount = 0;
  std::optional<qint64> tipStaffId;
  std::optional<QString> tipStaffName;

  // The most tenders a server order is read with.
  static constexpr size_t kMaxTenders = 64;

  static UnifiedOrder fromLocal(const OrderTableData& row);
  // Throws FormatException when a member has the wrong kind.
  static UnifiedOrder fromServer(const nlohmann::ordered_json& object);
  // This local order merged with the server's copy of it.
  UnifiedOrder mergeWithServer(const UnifiedOrder& server) const;

  // "cash", "card" or "other".
  QString paymentBucket() const { return bucketOf(paymentType.value_or(QString())); }
  static QString bucketOf(const QString& paymentType);
  bool isCard() const { return paymentBucket() == QStringLiteral("card"); }
  bool isActive() const { return posStatus == QStringLiteral("active"); }
  bool isOpen() const { return payStatus == QStringLiteral("open"); }
  bool isSameDay() const;
  // Void and refund undo a payment: only a paid sale that is still active has one.
  bool canUndo() const { return isActive() && !isOpen(); }
  // A card sale only on its own day; other sales any day.
  bool canVoid() const { return canUndo() && (!isCard() || isSameDay()); }
  // What a refund gives back: never more than was paid; an open check paid nothing (a sale with
  // no payment noted is taken at its total).
  double refundable() const {
    if (isOpen()) return 0.0;
    return paid > 0 ? std::min(total, paid) : std::max(0.0, total);
  }
  bool canReprint() const { return orderJson && !orderJson->isEmpty(); }
  bool isRejected() const { return syncStatus == QStringLiteral("rejected"); }

  bool operator==(const UnifiedOrder&) const = default;
};

// Totals of the orders shown.
struct OrdersSummary {
  int count = 0;
  double netSales = 0;  // what the active orders took: an open check what it took so far
  double cash = 0;
  double card = 0;
  double other = 0;
  int voided = 0;
  int refunded = 0;
  double refundedTotal = 0;

  static OrdersSummary of(const std::vector<UnifiedOrder>& orders);
  bool operator==(const OrdersSummary&) const = default;
};

enum class DatePreset { today, week, month, all, custom };

struct DateRange {
  QDateTime start;
  QDateTime end;
  bool operator==(const DateRange&) const = default;
};

struct OrdersHistoryFilter {
  DatePreset preset = DatePreset::all;
  std::optional<DateRange> range;
  bool operator==(const OrdersHistoryFilter&) const = default;
};
