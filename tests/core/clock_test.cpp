/*
 * Drives ClockTimer through a FakeClock, so time passes in these tests only when they advance it.
 * Each test installs its own local clock as the global instance and clears it before that local is
 * destroyed.
 */
#include <gtest/gtest.h>

#include "core/clock.h"

TEST(FakeClockTest, TimersFireInDueOrderAndRepeat) {
  FakeClock clock(1000);
  Clock::setInstance(&clock);
  QStringList fired;
  ClockTimer every5;
  ClockTimer once3;
  once3.setSingleShot(true);
  QObject::connect(&every5, &ClockTimer::timeout, [&] { fired << QStringLiteral("5@%1").arg(clock.nowMs()); });
  QObject::connect(&once3, &ClockTimer::timeout, [&] { fired << QStringLiteral("3@%1").arg(clock.nowMs()); });
  every5.start(5000);
  once3.start(3000);
  // From 1000 to 12000: once3 is due at 4000, every5 at 6000 and 11000, and its next turn, 16000,
  // is out of reach.
  clock.advance(11000);
  EXPECT_EQ(fired, (QStringList{"3@4000", "5@6000", "5@11000"}));
  EXPECT_FALSE(once3.isActive());
  EXPECT_TRUE(every5.isActive());
  EXPECT_EQ(clock.nowMs(), 12000);
  Clock::setInstance(nullptr);
}

TEST(FakeClockTest, StoppedTimerDoesNotFire) {
  FakeClock clock(0);
  Clock::setInstance(&clock);
  int n = 0;
  ClockTimer t;
  QObject::connect(&t, &ClockTimer::timeout, [&] { ++n; });
  t.start(100);
  clock.advance(50);
  t.stop();
  clock.advance(500);
  EXPECT_EQ(n, 0);
  Clock::setInstance(nullptr);
}
