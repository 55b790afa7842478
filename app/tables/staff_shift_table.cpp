/*
 * Fills and reads a table of worked shifts whose content can be derived again from the punches.
 * rebuild loads the punches, projects them into shifts, may pass these through a comparison with
 * the planned shifts, and hands the result to replaceAll, which swaps the rows in one transaction.
 * The server's shift id is the one value carried from old rows to new ones, so it must be read
 * before the delete.
 */
#include "tables/staff_shift_table.h"

#include <QHash>

#include "services/app_log.h"
#include "tables/app_database.h"
#include "tables/scheduled_shift_table.h"
#include "tables/time_punch_table.h"

StaffShiftTableCompanion StaffShiftStore::companionOf(const Shift& s, std::optional<qint64> serverShiftId) {
  StaffShiftTableCompanion c;
  c.staffId = s.staffId;
  c.staffName = s.staffName;
  c.startedAt = s.startedAt.toUTC();
  c.endedAt = s.endedAt ? std::optional<QDateTime>(s.endedAt->toUTC()) : std::optional<QDateTime>();
  c.paidBreakSeconds = s.paidBreakSeconds;
  c.unpaidBreakSeconds = s.unpaidBreakSeconds;
  c.netSeconds = s.netSeconds();
  c.status = s.status;
  c.flags = s.flags.join(QLatin1Char(','));
  c.serverShiftId = serverShiftId;
  c.scheduledShiftId = s.scheduledShiftId;
  return c;
}

// Qt::ISODate leaves out milliseconds and the table stores whole seconds, so a freshly projected
// start of 08:00:05.750 gives the same key as its stored row at 08:00:05.
QString StaffShiftStore::carryKey(qint64 staffId, const QDateTime& startedAt) {
  return QString::number(staffId) + QLatin1Char('|') + startedAt.toUTC().toString(Qt::ISODate);
}

QCoro::Task<int> StaffShiftStore::replaceAll(std::vector<Shift> shifts) {
  const auto t = db_.staffShiftTable;
  AppDatabase* db = &db_;
  // The lambda owns copies of the table info and the shifts, since replaceAll's locals are gone
  // once it has returned the task.
  return db_.transaction<int>([t, db, shifts = std::move(shifts)](tables::Session& s) {
    QHash<QString, qint64> carried;
    for (const auto& row : db->select(t).get(s)) {
      if (row.serverShiftId) carried.insert(carryKey(row.staffId, row.startedAt), *row.serverShiftId);
    }
    db->deleteFrom(t).go(s);
    int written = 0;
    for (const auto& shift : shifts) {
      const QString key = carryKey(shift.staffId, shift.startedAt);
      const auto server = carried.contains(key) ? std::optional<qint64>(carried.value(key)) : std::nullopt;
      db->into(t).insert(s, StaffShiftTableCompanion::insert(companionOf(shift, server)));
      ++written;
    }
    return written;
  });
}

QCoro::Task<int> StaffShiftStore::rebuild(QDateTime nowUtc, ScheduleComparison compare) {
  TimePunchStore punches(db_);
  const auto rows = co_await punches.allPunches();
  std::vector<PunchEvent> events;
  events.reserve(rows.size());
  for (const auto& r : rows) events.push_back(PunchEvent::fromRow(r));
  auto shifts = ShiftProjection::project(events, kMaxShiftSeconds, nowUtc, kSkewToleranceSeconds);
  if (!shifts.empty() && compare) {
    try {
      // One day of margin at both ends lets a planned shift just across a day boundary be found.
      const QDate from = shifts.front().startedAt.toLocalTime().date().addDays(-1);
      const QDate to = nowUtc.toUTC().date().addDays(1);
      ScheduledShiftStore schedule(db_);
      auto planned = co_await schedule.shiftsBetween(from, to);
      std::vector<ScheduledShiftTableData> assigned;
      for (auto& p : planned) {
        if (p.staffId) assigned.push_back(std::move(p));
      }
      // shifts is assigned after compare has returned, so an exception from it or from the query
      // leaves the plain projection for replaceAll.
      shifts = compare(shifts, assigned);
    } catch (const std::exception& e) {
      dd(QStringLiteral("adherence annotate skipped: ") + QString::fromUtf8(e.what()));
    }
  }
  co_return co_await replaceAll(std::move(shifts));
}

QCoro::Task<std::vector<StaffShiftTableData>> StaffShiftStore::allRows() {
  const auto& t = db_.staffShiftTable;
  return db_.select(t).orderBy({t.startedAt.asc(), t.id.asc()}).get();
}
