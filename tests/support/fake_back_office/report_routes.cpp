/*
 * Answers the sales report from the order history, worked out afresh for each request unless a
 * test has set figures of its own. The handler passes the listed orders and the history's clock to
 * the reckoning, which walks the orders once and adds an amount to every period it falls in, so
 * one order may count in several. Report and history are held by shared pointer, so what a test
 * changes after installing the route shows in the next answer.
 */
#include "support/fake_back_office/report_routes.h"

#include <cmath>

#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_history_routes.h"

namespace {
using Json = nlohmann::ordered_json;

// An amount may be a number or numeric text: "12.50" gives 12.5. Text that does not parse, null
// and other types count as 0.
double reportNumber(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return QString::fromStdString(v.get<std::string>()).toDouble();
  return 0;
}

// Applied to the finished sums only, so rounding does not build up from order to order.
double cents(double x) { return std::round(x * 100) / 100; }
}  // namespace

Json FakeSalesReport::reckon(const Json& orders, const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QDate today = local.date();
  const QDate monthStart(today.year(), today.month(), 1);
  // Counted from the first of the month, so January steps back to 1 December of the year before.
  const QDate lastMonthStart = monthStart.addMonths(-1);
  qint64 total = 0, todayCount = 0;
  double todaySales = 0, week = 0, month = 0, lastMonth = 0, year = 0, lastYear = 0;
  for (const Json& o : orders) {
    ++total;
    QString text = QString::fromStdString(o.value("order_date", ""));
    // A date such as "2025-03-07 12:00:00" gets its "T" at index 10, right after the ten
    // characters of the day, to be in ISO form for the parser.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    // An order with no readable date is taken as made now, so it falls in today, this week, this
    // month and this year.
    if (!at.isValid()) at = now;
    at = at.toLocalTime();
    const QDate day = at.date();
    if (day == today) ++todayCount;
    // Skipped only after the counts above: a voided or refunded order still raises the number of
    // orders but adds no money.
    if (o.value("pos_status", "active") != "active") continue;
    // an open check is a sale of what its settlements took so far
    const bool open = o.contains("payment_type") && o["payment_type"].is_string() &&
                      QString::fromStdString(o["payment_type"].get<std::string>()).trimmed().compare(
                          QStringLiteral("open"), Qt::CaseInsensitive) == 0;
    const char* taken = open ? "paid" : "total";
    const double amount = o.contains(taken) ? reportNumber(o[taken]) : 0;
    if (day == today) todaySales += amount;
    // A rolling week to the minute, not whole days: at 15:00 on 10 March, an order of 3 March
    // 15:00 is out and one of 15:01 is in.
    if (at > local.addDays(-7) && at <= local) week += amount;
    if (day >= monthStart && day <= today) month += amount;
    if (day >= lastMonthStart && day < monthStart) lastMonth += amount;
    if (day.year() == today.year()) year += amount;
    if (day.year() == today.year() - 1) lastYear += amount;
  }
  return Json{{"total_orders", total}, {"today_orders", todayCount}, {"today", cents(todaySales)},
              {"week", cents(week)},   {"month", cents(month)},       {"last_month", cents(lastMonth)},
              {"year", cents(year)},   {"last_year", cents(lastYear)}};
}

std::shared_ptr<FakeSalesReport> installSalesReportRoute(FakeBackOffice& server, OrderDesk desk,
                                                         std::shared_ptr<FakeOrderHistory> history) {
  auto report = std::make_shared<FakeSalesReport>();
  server.route(QStringLiteral("report/sales"), [report, desk, history](const FakeBackOffice::Request&) {
    const Json figures = report->figures ? *report->figures : FakeSalesReport::reckon(history->list(desk), history->now());
    return FakeBackOffice::Reply::json({{"success", 1}, {"report", figures}});
  });
  return report;
}
