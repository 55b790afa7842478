#pragma once
// Grades worked shifts against published planned shifts: each judgeable plan takes at most one
// worked shift of the same staff member (the nearest start within half the plan, at most 4 h)
// and gets a verdict; worked shifts no plan took are "unscheduled". Pure functions.
#include <QDateTime>
#include <optional>
#include <vector>

#include "features/schedule/models/schedule_config.h"
#include "features/schedule/models/scheduled_shift.h"
#include "features/time_clock/models/shift_projection.h"
#include "tables/staff_shift_table.h"

struct ScheduleAdherence {
  std::optional<ScheduledShift> scheduled;
  std::optional<Shift> actual;
  QString status;  // on_time, late, early, left_early, no_show, pending, unscheduled
  qint64 minutes = 0;

  QString toString() const;
};

class AdherenceProjection {
 public:
  static std::vector<ScheduleAdherence> project(const std::vector<ScheduledShift>& scheduled,
                                                const std::vector<Shift>& worked, const ScheduleConfig& config,
                                                const QDateTime& now);
  static std::vector<Shift> annotate(const std::vector<Shift>& worked, const std::vector<ScheduledShift>& scheduled,
                                     const ScheduleConfig& config, const QDateTime& now);
  static bool isJudgeable(const ScheduledShift& scheduled);
  static QDateTime _start(const ScheduledShift& scheduled);

  // The grading the shift cache rebuild runs, with these settings and the clock's now.
  static StaffShiftStore::ScheduleComparison comparison(std::shared_ptr<const ScheduleConfig> config);
};
