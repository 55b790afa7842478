/*
 * Turns shifts into timesheet rows and writes those rows as CSV text. summarise groups the shifts
 * and puts the rows in report order; both exports then walk the rows as given, so ordering is
 * settled there. Nothing is kept between calls: offset, staff lookup and plans come in as
 * arguments. Sums stay in whole seconds until a cell is written, where they are rounded to minutes
 * or to hundredths of an hour.
 */
#include "features/time_clock/repository/timesheet_report_repository.h"

#include "core/local_day.h"
#include "utils/csv_cell.h"

#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

// Flags that fill the adherence column; a shift's other flags go to the flags column, so a new
// schedule flag has to be listed here to be told apart.
const QStringList kAdherenceFlags{QStringLiteral("late"), QStringLiteral("early"), QStringLiteral("left_early"),
                                  QStringLiteral("unscheduled")};

QString isoDay(const QDateTime& d) { return d.date().toString(QStringLiteral("yyyy-MM-dd")); }

// Halves round up: 90 s is 1.5 and gives "2", 89 s gives "1".
QString minutes(qint64 seconds) { return QString::number(qint64(std::round(double(seconds) / 60.0))); }
QString hours(qint64 seconds) { return QString::number(double(seconds) / 3600.0, 'f', 2); }

}  // namespace

qint64 TimesheetRow::netSeconds() const {
  qint64 sum = 0;
  for (const auto& s : shifts) sum += s.netSeconds();
  return sum;
}

qint64 TimesheetRow::paidBreakSeconds() const {
  qint64 sum = 0;
  for (const auto& s : shifts) sum += s.paidBreakSeconds;
  return sum;
}

qint64 TimesheetRow::unpaidBreakSeconds() const {
  qint64 sum = 0;
  for (const auto& s : shifts) sum += s.unpaidBreakSeconds;
  return sum;
}

std::vector<Shift> TimesheetRow::needsReview() const {
  std::vector<Shift> out;
  for (const auto& s : shifts) {
    if (s.status == QStringLiteral("needs_review")) out.push_back(s);
  }
  return out;
}

std::vector<TimesheetRow> TimesheetReportRepository::summarise(const std::vector<Shift>& shifts, const QDateTime& from,
                                                               const StaffLookup& forStaff, const QDateTime& to,
                                                               const UtcOffset& tzOffset) {
  // The time of day in `from` and `to` is dropped and both dates are included: with `to` at 09:00
  // on the 7th, a shift begun at 22:00 on the 7th is kept.
  const QDate first = from.date();
  const QDate last = to.date();
  // QHash has no fixed order, so ids are also kept as first seen; the stable sort of the rows
  // falls back on that order for equal names and period starts. The map holds pointers into
  // `shifts`.
  std::vector<qint64> staffOrder;
  QHash<qint64, std::vector<const Shift*>> byStaff;
  for (const auto& s : shifts) {
    if (!byStaff.contains(s.staffId)) staffOrder.push_back(s.staffId);
    byStaff[s.staffId].push_back(&s);
  }
  std::vector<TimesheetRow> rows;
  for (qint64 staffId : staffOrder) {
    const PayPeriodAssignment assignment = forStaff(staffId);
    std::vector<PayPeriod> periodOrder;
    QHash<PayPeriod, std::vector<Shift>> byPeriod;
    for (const Shift* s : byStaff.value(staffId)) {
      // A shift belongs wholly to the day it began on: 22:00 to 02:00 counts for the first day.
      const QDate reportDay = tzOffset.wallClock(s->startedAt).date();
      if (reportDay < first || reportDay > last) continue;
      const PayPeriod period =
          PayPeriodResolver::periodFor(LocalDay::start(reportDay), assignment.anchor, assignment.type);
      if (!byPeriod.contains(period)) periodOrder.push_back(period);
      byPeriod[period].push_back(*s);
    }
    for (const auto& period : periodOrder) {
      TimesheetRow row;
      row.staffId = staffId;
      row.period = period;
      row.shifts = byPeriod.value(period);
      // A period is noted only together with its first shift, so front() below has an element.
      // After this sort it is the earliest shift, and a name changed mid-period shows in its older
      // form.
      std::stable_sort(row.shifts.begin(), row.shifts.end(),
                       [](const Shift& a, const Shift& b) { return a.startedAt < b.startedAt; });
      row.staffName = row.shifts.front().staffName;
      rows.push_back(std::move(row));
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TimesheetRow& a, const TimesheetRow& b) {
    const int byName = a.staffName.toLower().compare(b.staffName.toLower());
    if (byName != 0) return byName < 0;
    return a.period.start < b.period.start;
  });
  return rows;
}

QString TimesheetReportRepository::_escape(const QString& text) { return Csv::cell(text); }

QString TimesheetReportRepository::toCsv(const std::vector<TimesheetRow>& rows,
                                         const QHash<QString, ScheduledShiftTableData>& scheduledById,
                                         const UtcOffset& tzOffset) {
  QString out = QStringLiteral(
      "employee_id,employee_name,pay_period,period_start,period_end,date,clock_in,clock_out,paid_break_minutes,"
      "unpaid_break_minutes,net_hours,status,flags,scheduled_start,scheduled_end,adherence\n");
  for (const auto& row : rows) {
    for (const auto& s : row.shifts) {
      const QDateTime start = tzOffset.wallClock(s.startedAt);
      QStringList exceptionFlags;
      QString adherence;
      for (const auto& f : s.flags) {
        // The first adherence flag in the list takes the single cell: "late" followed by
        // "left_early" gives "late".
        if (kAdherenceFlags.contains(f)) {
          if (adherence.isEmpty()) adherence = f;
        } else {
          exceptionFlags << f;
        }
      }
      // A linked plan without an adherence flag reads as on time; with neither plan nor flag the
      // cell stays empty.
      if (adherence.isEmpty() && s.scheduledShiftId) adherence = QStringLiteral("on_time");
      QString plannedStart;
      QString plannedEnd;
      if (s.scheduledShiftId) {
        auto it = scheduledById.constFind(*s.scheduledShiftId);
        if (it != scheduledById.constEnd()) {
          plannedStart = it->startLocal;
          plannedEnd = it->endLocal;
        }
      }
      // The 16 cells must keep the header's order. The date is the start's, so a clock_out after
      // midnight can read earlier than clock_in; an open shift has an empty clock_out.
      const QStringList cells{
          QString::number(row.staffId),
          _escape(row.staffName),
          payPeriodTypeName(row.period.type),
          isoDay(row.period.start),
          isoDay(row.period.endInclusive()),
          isoDay(start),
          start.toString(QStringLiteral("HH:mm")),
          s.endedAt ? tzOffset.wallClock(*s.endedAt).toString(QStringLiteral("HH:mm")) : QString(),
          minutes(s.paidBreakSeconds),
          minutes(s.unpaidBreakSeconds),
          hours(s.netSeconds()),
          _escape(s.status),
          _escape(exceptionFlags.join(QLatin1Char(' '))),
          _escape(plannedStart),
          _escape(plannedEnd),
          _escape(adherence),
      };
      out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
  }
  return out;
}

// Breaks are summed before rounding, so totals can differ from the per-shift export: two shifts
// with 90 s of break each show 2 and 2 there but 3 here.
QString TimesheetReportRepository::toSummaryCsv(const std::vector<TimesheetRow>& rows) {
  QString out = QStringLiteral(
      "employee_id,employee_name,pay_period,period_start,period_end,shifts,paid_break_minutes,unpaid_break_minutes,"
      "net_hours,needs_review\n");
  for (const auto& row : rows) {
    const QStringList cells{
        QString::number(row.staffId),
        _escape(row.staffName),
        payPeriodTypeName(row.period.type),
        isoDay(row.period.start),
        isoDay(row.period.endInclusive()),
        QString::number(row.shifts.size()),
        minutes(row.paidBreakSeconds()),
        minutes(row.unpaidBreakSeconds()),
        hours(row.netSeconds()),
        QString::number(row.needsReview().size()),
    };
    out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
  }
  return out;
}
