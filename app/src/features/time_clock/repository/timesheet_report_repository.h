#pragma once
// The timesheet report's rows (staff member and pay period) and its two CSV exports.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "features/schedule/models/schedule_config.h"
#include "features/time_clock/models/pay_period.h"
#include "features/time_clock/models/shift_projection.h"
#include "tables/scheduled_shift_table.h"

struct TimesheetRow {
  qint64 staffId = 0;
  QString staffName;
  PayPeriod period;
  std::vector<Shift> shifts;  // earliest start first

  qint64 netSeconds() const;
  qint64 paidBreakSeconds() const;
  qint64 unpaidBreakSeconds() const;
  std::vector<Shift> needsReview() const;
};

class TimesheetReportRepository {
 public:
  using StaffLookup = std::function<PayPeriodAssignment(qint64 staffId)>;

  // Shifts whose restaurant-local start date lies from `from`'s date to `to`'s date, grouped by
  // staff member and pay period; rows by lower-case name, then period start.
  static std::vector<TimesheetRow> summarise(const std::vector<Shift>& shifts, const QDateTime& from,
                                             const StaffLookup& forStaff, const QDateTime& to,
                                             const UtcOffset& tzOffset);
  // One line per shift.
  static QString toCsv(const std::vector<TimesheetRow>& rows,
                       const QHash<QString, ScheduledShiftTableData>& scheduledById, const UtcOffset& tzOffset);
  // One line per row.
  static QString toSummaryCsv(const std::vector<TimesheetRow>& rows);
  // Quotes a cell with a comma, a double quote, a line feed or a carriage return; a cell a spreadsheet would run
  // as a formula (one of "=+-@" at its start, after leading tabs, or after a CR or LF) gets a
  // leading apostrophe.
  static QString _escape(const QString& text);
};
