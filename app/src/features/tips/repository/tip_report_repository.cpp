/*
 * Builds the tip report and its CSV. byStaff() gathers the till's own tipped sales, adds the
 * server's sales the till does not hold, and hands both to summarise(), which groups them by payee
 * and sorts the groups. periodOf() supplies the half-open bounds that byStaff() reads by, and
 * toCsv() and writeCsv() turn finished rows into a file. Everything but byStaff() is static and
 * works on its arguments alone.
 */
#include "features/tips/repository/tip_report_repository.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

#include "core/local_day.h"
#include "features/orders_history/repository/orders_history_repository.h"
#include "services/custom_exception.h"
#include "services/db_helper.h"
#include "services/money.h"
#include "tables/app_database.h"
#include "utils/csv_cell.h"

namespace {

// Named staff, then staff id 0, then the tips without a payee.
int tipTier(const TipReportRow& row) {
  if (!row.staffId) return 2;
  return *row.staffId == 0 ? 1 : 0;
}

QString tipDay(const QDateTime& at) { return at.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")); }
}  // namespace

TipReportRepository::TipReportRepository() : db_(DbHelper::instance().database()) {}

QCoro::Task<std::vector<TipReportRow>> TipReportRepository::byStaff(QDateTime from, QDateTime to) const {
  // Taken before the first await: from here on the coroutine uses no member, so only the database
  // has to outlive it, not this repository.
  AppDatabase& db = db_;
  const OrderRecords records(db);
  QCoro::Task<std::vector<OrderTableData>> reading = records.tipsInPeriod(from, to);
  std::vector<OrderTableData> tipped = co_await std::move(reading);
  // another account's sales left on the till are none of this account's tips
  QCoro::Task<std::vector<OrderTableData>> keeping = OrdersHistoryRepository::signedInAccountsRows(db, std::move(tipped));
  std::vector<OrderTableData> orders = co_await std::move(keeping);
  // the server's sales this till no longer holds (a sign-out emptied its orders) count too;
  // one it holds counts as it holds it
  QCoro::Task<std::vector<OrderTableData>> readingAll = records.allNewestFirst();
  const std::vector<OrderTableData> held = co_await std::move(readingAll);
  QSet<QString> known;
  // Sales without a client order id stay out of the set, so an empty id can never hide a server
  // sale.
  for (const OrderTableData& row : held)
    if (row.clientOrderId && !row.clientOrderId->isEmpty()) known.insert(*row.clientOrderId);
  OrdersHistoryRepository history(db);
  QCoro::Task<std::vector<UnifiedOrder>> listing = history.fetchServerOrdersOrNone();
  const std::vector<UnifiedOrder> server = co_await std::move(listing);
  for (const UnifiedOrder& o : server) {
    if (o.clientOrderId && known.contains(*o.clientOrderId)) continue;
    // The server's list comes without a period, so the bounds are tested here: a sale at exactly
    // `to` belongs to the next period. The negated comparison also drops a tip that is NaN.
    if (o.date < from || o.date >= to || !o.isActive() || o.isOpen() || !(o.tipAmount > 0)) continue;
    // Only the fields summarise() reads are filled; the row is never stored.
    orders.push_back(OrderTableData{.paymentType = o.paymentType,
                                    .tipAmount = o.tipAmount,
                                    .tipStaffId = o.tipStaffId,
                                    .tipStaffName = o.tipStaffName});
  }
  co_return summarise(orders);
}

std::vector<TipReportRow> TipReportRepository::summarise(const std::vector<OrderTableData>& orders) {
  std::vector<TipReportRow> groups;
  // Holds positions, not pointers, because push_back may move the groups in memory.
  QHash<QString, size_t> byKey;
  for (const OrderTableData& order : orders) {
    if (!(order.tipAmount > 0)) continue;
    // Grouped by id, not by name: a renamed staff member keeps one row, under the name on the
    // first sale met. Staff id 0 has the key "0" and so stays apart from the sales without a
    // payee.
    const QString key = order.tipStaffId ? QString::number(*order.tipStaffId) : QStringLiteral("unattributed");
    auto found = byKey.constFind(key);
    if (found == byKey.constEnd()) {
      TipReportRow row;
      row.staffId = order.tipStaffId;
      if (order.tipStaffName) row.staffName = *order.tipStaffName;
      else if (order.tipStaffId == 0) row.staffName = QStringLiteral("Default Staff");
      groups.push_back(row);
      found = byKey.insert(key, groups.size() - 1);
    }
    const QString type = order.paymentType.value_or(QString()).toLower();
    // "Cash" and "COD" count as cash; "Card", any other tender and a missing type go to the card
    // sum.
    const bool cash = type == QStringLiteral("cash") || type == QStringLiteral("cod");
    groups[*found] = groups[*found].add(cash, order.tipAmount);
  }
  // Stable, so payees with equal totals keep the order in which their first sales were met.
  std::stable_sort(groups.begin(), groups.end(), [](const TipReportRow& a, const TipReportRow& b) {
    const int ta = tipTier(a), tb = tipTier(b);
    if (ta != tb) return ta < tb;
    return a.totalTips() > b.totalTips();
  });
  return groups;
}

QString TipReportRepository::toCsv(const std::vector<TipReportRow>& rows, const QDateTime& from, const QDateTime& to) {
  QString out = QStringLiteral("staff_id,staff_name,period_start,period_end,orders,cash_tips,card_tips,total_tips\n");
  const QString start = tipDay(from), end = tipDay(to);
  for (const TipReportRow& row : rows) {
    // The name is the only free text, so it alone goes through Csv::cell. An empty staff_id marks
    // the unattributed row, while staff id 0 is written as 0.
    const QStringList cells{
        row.staffId ? QString::number(*row.staffId) : QString(),
        Csv::cell(row.displayName()),
        start,
        end,
        QString::number(row.orders),
        toFixed(row.cashTips, 2),
        toFixed(row.cardTips, 2),
        toFixed(row.totalTips(), 2),
    };
    out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
  }
  return out;
}

TipReportRepository::Period TipReportRepository::periodOf(Range range, const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QDate today = local.date();
  const QDateTime midnight = LocalDay::start(today);
  const QDateTime tomorrow = LocalDay::end(today);
  switch (range) {
    case Range::today:
      return {midnight, tomorrow};
    case Range::yesterday:
      return {LocalDay::start(today.addDays(-1)), midnight};
    case Range::last7:
      // Today and the six days before it: on the 10th the period starts on the 4th.
      return {LocalDay::start(today.addDays(-6)), tomorrow};
    case Range::thisMonth:
      return {LocalDay::start(QDate(today.year(), today.month(), 1)), tomorrow};
  }
  return {midnight, tomorrow};
}

QString TipReportRepository::csvFileName(const QDateTime& from) { return QStringLiteral("tips_") + tipDay(from) + QStringLiteral(".csv"); }

QString TipReportRepository::writeCsv(const QString& folder, const QDateTime& from, const QString& csv) {
  const QString path = QDir(folder).filePath(csvFileName(from));
  // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed write
  // leaves an earlier export intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw CustomException(file.errorString());
  const QByteArray bytes = csv.toUtf8();
  // Compared in UTF-8 bytes, as a name with accents has more bytes than characters. After a short
  // write commit() is not reached and the temporary file is dropped.
  if (file.write(bytes) != bytes.size() || !file.commit()) throw CustomException(file.errorString());
  return path;
}
