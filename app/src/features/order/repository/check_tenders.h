#pragma once
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "features/order/models/order_tenders.h"
#include "tables/app_database.h"

// What a check took is its list of tenders; this is the one place that writes it. Every door
// that records money on an order row (checkout, a phone order paid on the register, Open Checks,
// a card sale recorded late or at launch) appends its tenders here, inside the transaction that
// takes the card sale out of its book; from the list alone the row's paid amount, its pay status
// (paid once the tenders cover the total, else open with the rest due) and the settlement to send
// are set. CheckDue reads what this writes.
namespace CheckTenders {

// The row's tenders: its payload's list, or the one tender its payment type and paid amount give.
std::vector<OrderTender> of(const OrderTableData& row);
double sum(const std::vector<OrderTender>& tenders);
// What the row's cart comes to, without the tips and surcharges its tenders added to its total.
double cartTotal(const OrderTableData& row);
double extrasOf(const OrderTableData& row);

// A row copied from a check made an order of its own: a new invoice number and client order id,
// nothing sent yet. Worker side.
void asNewOrder(AppDatabase& db, tables::Session& s, OrderTableCompanion& row, const QString& clientOrderId);

// What the server's copy of an open check asks for its cart: the total it was first sent with,
// less the tip sent with it; none when its payload holds no readable total.
std::optional<double> serverCopyCart(const OrderTableData& check);
// Whether `check` at its cart now (its total less its tips) comes to less than the server's copy
// of `sent` asks (by default its own): a settlement cannot lower that copy, so such a check, once
// paid, is a sale of its own.
bool belowServerCopy(const OrderTableData& check);
bool belowServerCopy(const OrderTableData& check, const OrderTableData& sent);

struct Written {
  qint64 orderId = 0;
  qint64 invoiceNo = 0;
  bool covered = false;
  std::optional<qint64> closedPhoneOrder;  // the phone order that ended with its check
};

// Worker side. Appends `taken` to the open check `check` and writes, with `change` (its other
// columns: cart, figures, tip, payload), the paid amount, pay status and payment type the whole
// list gives. `settlement`, when an object, is kept for the server with the amount this write
// took whenever the check is paid in more than one write; a paid check's phone order ends.
// `discount` is what a cash price took off the total: the tenders cover the rest.
Written record(AppDatabase& db, tables::Session& s, const OrderTableData& check, OrderTableCompanion change,
               const std::vector<OrderTender>& taken, const nlohmann::ordered_json& settlement, const QDateTime& now,
               double discount = 0);

// A new row's paid amount and pay status from its tenders, before it is inserted; its payload
// keeps the list when there is more than one tender. `discount` is what a cash price took off.
bool fill(OrderTableCompanion& row, const std::vector<OrderTender>& tenders, double discount = 0);

}  // namespace CheckTenders
