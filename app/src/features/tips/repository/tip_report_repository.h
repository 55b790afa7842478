#pragma once
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <vector>

#include "features/tips/models/tip_report_row.h"
#include "tables/order_table.h"

class AppDatabase;

// Tips per payee from the paid, active sales: the till's own, and the server's it no longer holds.
class TipReportRepository {
 public:
  enum class Range { today, yesterday, last7, thisMonth };
  struct Period {
    QDateTime start;
    QDateTime end;  // exclusive
    bool operator==(const Period&) const = default;
  };

  TipReportRepository();  // on DbHelper's database
  explicit TipReportRepository(AppDatabase& db) : db_(db) {}

  // The rows of [from, to), sorted.
  QCoro::Task<std::vector<TipReportRow>> byStaff(QDateTime from, QDateTime to) const;
  // Named staff first, then staff id 0, then the unattributed group; each by total, highest first.
  static std::vector<TipReportRow> summarise(const std::vector<OrderTableData>& orders);
  static QString toCsv(const std::vector<TipReportRow>& rows, const QDateTime& from, const QDateTime& to);
  // The bounds of `range` at `now`: steps of 86,400 seconds from local midnight.
  static Period periodOf(Range range, const QDateTime& now);
  // "tips_" + the start date + ".csv".
  static QString csvFileName(const QDateTime& from);
  // Writes `csv` to csvFileName(from) in `folder`, replacing a file of that name; the full path.
  // Throws CustomException when the file cannot be written.
  static QString writeCsv(const QString& folder, const QDateTime& from, const QString& csv);

 private:
  AppDatabase& db_;
};
