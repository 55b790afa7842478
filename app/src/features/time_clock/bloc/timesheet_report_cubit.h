#pragma once
// The timesheet report's data: rows per staff member and pay period, computed on the device from
// the local punches each time it loads.
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <optional>
#include <vector>

#include "core/bloc.h"
#include "features/schedule/models/adherence_projection.h"
#include "features/schedule/models/schedule_config.h"
#include "features/time_clock/repository/punch_repository.h"
#include "features/time_clock/repository/timesheet_report_repository.h"

class AppDatabase;

struct TimesheetReportState {
  QDateTime from;  // local
  QDateTime to;    // local; its date is the last day shown
  std::vector<TimesheetRow> rows;
  std::vector<Shift> shifts;
  bool loading = false;
  std::optional<QString> error;
  std::vector<ScheduleAdherence> adherence;
  QHash<QString, ScheduledShiftTableData> scheduledById;
  UtcOffset tzOffset;

  int needsReviewCount() const;
  double totalHours() const;
  int adherenceCount(const QString& status) const;

  bool operator==(const TimesheetReportState& o) const {
    return from == o.from && to == o.to && rows.size() == o.rows.size() && shifts.size() == o.shifts.size() &&
           loading == o.loading && error == o.error && adherence.size() == o.adherence.size() &&
           tzOffset == o.tzOffset;
  }
};

class TimesheetReportCubit : public Cubit<TimesheetReportState> {
 public:
  explicit TimesheetReportCubit(AppDatabase& db, QObject* parent = nullptr);

  QCoro::Task<void> load();
  QCoro::Task<void> setRange(QDateTime from, QDateTime to);
  // Records an owner's clock-out for a shift left open, then reloads; a failure reaches the caller.
  QCoro::Task<void> closeAbandoned(qint64 actorStaffId, QDateTime at, QString reason, Shift shift);

  QString csv() const;
  QString summaryCsv() const;

  static TimesheetReportState initialState();
  // Shows `state` as it is, without reading anything (previews).
  void preview(TimesheetReportState state) { emit(std::move(state)); }

 private:
  AppDatabase& db_;
  PunchRepository punches_;
};
