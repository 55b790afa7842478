/*
 * Checks LocalDay::start and LocalDay::end in zones whose clocks change at or near midnight, with
 * New York and London as rows where the change comes later in the night.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "core/local_day.h"
#include "support/zone_scope.h"

namespace {

// A day starts at its midnight, or at 01:00 where clocks go forward at midnight.
TEST(LocalDayTest, ADayStartsAtItsFirstValidInstant) {
  const struct {
    const char* zone;
    QDate day;
    QTime first;
  } cases[] = {
      {"America/Santiago", QDate(2025, 9, 7), QTime(1, 0)},  {"America/Santiago", QDate(2025, 9, 6), QTime(0, 0)},
      {"America/Santiago", QDate(2025, 4, 6), QTime(0, 0)},  {"America/Asuncion", QDate(2024, 10, 6), QTime(1, 0)},
      {"America/Havana", QDate(2025, 3, 9), QTime(1, 0)},    {"America/Havana", QDate(2025, 11, 2), QTime(0, 0)},
      {"Asia/Beirut", QDate(2025, 3, 30), QTime(1, 0)},      {"Asia/Beirut", QDate(2025, 10, 26), QTime(0, 0)},
      {"Atlantic/Azores", QDate(2025, 3, 30), QTime(1, 0)},  {"Atlantic/Azores", QDate(2025, 10, 26), QTime(0, 0)},
      {"America/New_York", QDate(2025, 3, 9), QTime(0, 0)},  {"Europe/London", QDate(2025, 3, 30), QTime(0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.day.toString(Qt::ISODate).toStdString());
    // Set before the LocalDay calls below, so that they work in this row's zone.
    ZoneScope zone(c.zone);
    const QDateTime start = LocalDay::start(c.day);
    ASSERT_TRUE(start.isValid());
    EXPECT_EQ(start.date(), c.day);
    EXPECT_EQ(start.time(), c.first);
    // One day's end is the next day's start, so neighbouring days leave no gap and no overlap,
    // even when a day has 23 or 25 hours.
    EXPECT_EQ(LocalDay::end(c.day.addDays(-1)), start);
    // nothing of the day comes before it
    EXPECT_EQ(start.addSecs(-1).date(), c.day.addDays(-1));
  }
  // A null date gives an invalid result, not some default day.
  EXPECT_FALSE(LocalDay::start(QDate()).isValid());
}

}  // namespace
