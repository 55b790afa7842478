#include "features/order/repository/check_due.h"

#include <QRegularExpression>

#include "features/cart_exists/repository/register_cart.h"
#include "features/order/models/card_sale_context.h"
#include "features/order/service/late_card_sales.h"
#include "features/payment_methods/repository/card_sale_book.h"
#include "services/money.h"
#include "services/session_cleanup.h"
#include "tables/app_database.h"
#include "tables/dining_table_table.h"
#include "tables/order_table.h"
#include "tables/phone_order_table.h"

double CheckDue::owed(const OrderTableData& check) {
  if (check.payStatus == OrderPay::withdrawn) return 0.0;
  return std::max(0.0, toPrecision(check.total - check.paid, 2));
}

bool CheckDue::covers(double taken, double total) { return coversInCents(taken, total); }

CheckDue::Subject CheckDue::Subject::onRegister(SaleSource source) {
  return Subject{std::move(source), registerCartJson, std::nullopt, registerCartId()};
}

bool CheckDue::sameCart(const CardSale& sale, const Subject& subject) {
  const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
  if (!c) return false;  // an open check's sale: not a register cart
  const SaleSource& a = c->source;
  const SaleSource& b = subject.source;
  if (a.subCheck && b.subCheck) return a.subCheck->id == b.subCheck->id;
  if (!a.subCheck && !b.subCheck && a.saleType.type == b.saleType.type) {
    if (a.saleType.diningCheckId && a.saleType.diningCheckId == b.saleType.diningCheckId) return true;
    if (a.saleType.phoneOrderId && a.saleType.phoneOrderId == b.saleType.phoneOrderId) return true;
  }
  if (!c->cartId.isEmpty() && !subject.cartId.isEmpty()) {
    // a to-go cart is the same cart through its edits; a check or a part is known by its id above
    const auto checkless = [](const SaleSource& s) {
      return !s.subCheck && !s.saleType.diningCheckId && !s.saleType.phoneOrderId;
    };
    return checkless(a) && checkless(b) && c->cartId == subject.cartId;
  }
  if (subject.cart.isEmpty()) return false;
  const auto compact = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
  return compact(c->cart) == compact(subject.cart);
}

QCoro::Task<CheckDue::Answer> CheckDue::ask(Subject subject, QString except) const {
  AppDatabase& db = db_;
  Answer answer;
  // a phone order held for pickup and its open check are one: either side finds the other
  std::optional<qint64> held = subject.openCheck;
  std::optional<qint64> phone;
  const SaleTypeState& type = subject.source.saleType;
  if (!subject.openCheck && !subject.source.subCheck && type.type == SaleType::phone && type.phoneOrderId) {
    phone = type.phoneOrderId;
    const PhoneOrderTableTable& t = db.phoneOrderTable;
    QCoro::Task<std::optional<PhoneOrderTableData>> reading = db.select(t).where(t.id.equals(*phone)).getSingleOrNull();
    const std::optional<PhoneOrderTableData> row = co_await std::move(reading);
    // a phone order's row lives until it is paid or cancelled: gone, it took its money elsewhere
    if (row) held = PhoneOrderQueries::heldOrderOf(*row);
    else answer.closed = true;
  } else if (subject.openCheck) {
    const PhoneOrderTableTable& t = db.phoneOrderTable;
    QCoro::Task<std::optional<PhoneOrderTableData>> reading =
        db.select(t).where(t.status.equals(PhoneOrderQueries::heldStatus(*subject.openCheck))).getSingleOrNull();
    const std::optional<PhoneOrderTableData> row = co_await std::move(reading);
    if (row) phone = row->id;
  }
  // a dining check's row, like a phone order's, lives until it is paid in full or thrown away:
  // gone, its cart is not sold again, whichever screen still holds it (a card sale recorded
  // elsewhere closes it before the register hears of it)
  const std::optional<qint64> dining =
      subject.source.subCheck ? subject.source.subCheckTableId
                              : (type.type == SaleType::dineIn ? type.diningCheckId : std::optional<qint64>());
  if (!subject.openCheck && dining) {
    const auto& t = db.diningTableTable;
    QCoro::Task<std::optional<DiningTableTableData>> reading = db.select(t).where(t.id.equals(*dining)).getSingleOrNull();
    const std::optional<DiningTableTableData> row = co_await std::move(reading);
    if (!row) answer.closed = true;
  }
  if (held) {
    QCoro::Task<std::optional<OrderTableData>> reading = OrderRecords(db).byId(*held);
    const std::optional<OrderTableData> check = co_await std::move(reading);
    if (check && OrderRecords::settleable(*check)) {
      answer.paid = check->paid;
      answer.owed = owed(*check);
      const QString account = SessionCleanup::signedInAccount();
      const qint64 id = check->id;
      std::function<bool(tables::Session&)> theirs = [account, id](tables::Session& s) {
        return SessionCleanup::ordersOf(s, account)(id);
      };
      QCoro::Task<bool> asking = db.transaction<bool>(std::move(theirs));
      answer.othersCheck = !co_await std::move(asking);
    } else if (subject.openCheck || !check || check->payStatus != QLatin1String("open")) {
      // gone (paid, or put aside with its account's other rows when another account signed in),
      // paid (as a sale of its own too) or voided: nothing more is taken for it; a phone order
      // whose check was voided unpaid may still be sold anew
      answer.owed = 0.0;
      answer.closed = !check || check->payStatus != QLatin1String("open");
    }
  }
  const CardSaleBook book(db);
  QCoro::Task<std::vector<CardSale>> listing = book.all();
  const std::vector<CardSale> sales = co_await std::move(listing);
  QCoro::Task<std::vector<CardSale>> listingAside = book.aside();
  const std::vector<CardSale> aside = co_await std::move(listingAside);
  // `byItems`: a to-go cart is known by its items; an aside sale's cart left with its account
  // unless the till keeps it (a check, a part, a phone order), so only that one is concerned
  const auto concerns = [&](const CardSale& sale, bool byItems) {
    if (const std::optional<OpenCheckCardSale> c = OpenCheckCardSale::fromJson(sale.context)) return held && c->orderId == *held;
    const std::optional<CardSaleContext> c = CardSaleContext::fromJson(sale.context);
    if (!c) return false;
    const bool samePhone = phone && c->source.saleType.type == SaleType::phone && !c->source.subCheck &&
                           c->source.saleType.phoneOrderId == phone;
    return samePhone || (!subject.openCheck && ((byItems && sameCart(sale, subject)) ||
                                                LateCardSales::sameCheck(subject.source, c->source)));
  };
  for (const CardSale& sale : sales)
    if (sale.reqTxnId != except && concerns(sale, true)) answer.cardSales.push_back(sale);
  for (const CardSale& sale : aside)
    if (concerns(sale, false)) answer.asideSales.push_back(sale);
  co_return answer;
}
