#pragma once
// Local calendar days. Where a daylight-saving change happens at midnight (Santiago, Asuncion,
// Havana, Beirut, the Azores) 00:00 does not exist on the day clocks go forward, and a date-time
// built from it is invalid: every "start of a local day" comes from here.
#include <QDate>
#include <QDateTime>

namespace LocalDay {

// The first valid local instant of `day`: its midnight, or the end of the gap that swallows it.
QDateTime start(const QDate& day);
// The first valid local instant of the day after `day`: where `day`'s last evening ends.
inline QDateTime end(const QDate& day) { return start(day.addDays(1)); }
// The last day of a range that ends, excluded, at `end` (the end of that day).
inline QDate lastDayBefore(const QDateTime& end) { return end.toLocalTime().addMSecs(-1).date(); }

}  // namespace LocalDay
