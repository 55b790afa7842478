#include "core/local_day.h"

namespace LocalDay {

QDateTime start(const QDate& day) {
  if (!day.isValid()) return {};
  QDateTime first(day, QTime(0, 0));
  // In a gap Qt finds the first valid time of the day; a day skipped whole (a zone crossing the
  // date line) has none, and then the next day's start stands for it.
  if (!first.isValid()) first = day.startOfDay();
  if (!first.isValid()) return day.addDays(1).startOfDay();
  // Where clocks go back at midnight 00:00 happens twice: the day starts at the earlier one.
  const int back = first.addSecs(-7200).offsetFromUtc() - first.offsetFromUtc();
  if (back > 0) {
    const QDateTime earlier = first.addSecs(-back);
    if (earlier.date() == day && earlier.time() == first.time()) return earlier;
  }
  return first;
}

}  // namespace LocalDay
