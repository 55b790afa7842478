/*
 * Checks how the server's time is read from a reply's date header and set against the device
 * clock. The header parser takes one fixed layout and throws on others; ServerClock also accepts
 * ISO forms and gives no value when neither fits. A usable date yields a skew in whole seconds,
 * positive when the server is behind the device. The observe tests install a settable device clock
 * and reset the shared ServerClock instance before and after each test.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "services/api_provider.h"
#include "services/format_exception.h"
#include "services/http_date.h"
#include "services/server_clock.h"

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }

struct DateCase {
  const char* text;
  std::optional<QDateTime> expected;  // none: fails
};

TEST(HttpDateTest, ParsesTheFixedFormatOnly) {
  // Month names are case-sensitive, so MAR fails. Numbers out of range are carried instead of
  // refused: 32 Jan becomes 1 Feb, hour 24 moves that to 2 Feb 00:00, and second 60 makes it
  // 00:01:00.
  const QList<DateCase> cases{
      {"Fri, 07 Mar 2025 14:05:09 GMT", utc(2025, 3, 7, 14, 5, 9)},
      {"  Fri,07 Mar 2025 14:05:09  ", utc(2025, 3, 7, 14, 5, 9)},
      {"Xyz, 07 Mar 2025 14:05:09 PST", utc(2025, 3, 7, 14, 5, 9)},  // weekday and zone not read
      {"Fri, 32 Jan 2025 24:00:60 GMT", utc(2025, 2, 2, 0, 1, 0)},   // carries over
      {"Fri, 07 MAR 2025 14:05:09 GMT", std::nullopt},
      {"Friday, 07-Mar-25 14:05:09 GMT", std::nullopt},
      {"Fri Mar  7 14:05:09 2025", std::nullopt},
      {"Fri, 07 Mar 2025 14:05 GMT", std::nullopt},
      {"Fri, xx Mar 2025 14:05:09 GMT", std::nullopt},
      {"Fri, 07 Mar 2025 14:05:aa GMT", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(HttpDate::parse(c.text), *c.expected) << c.text;
    } else {
      EXPECT_THROW(HttpDate::parse(c.text), FormatException) << c.text;
    }
  }
  try {
    HttpDate::parse("Fri, 07 MAR 2025 14:05:09 GMT");
  } catch (const FormatException& e) {
    EXPECT_EQ(e.message(), "Bad HTTP date: Fri, 07 MAR 2025 14:05:09 GMT");
  }
}

TEST(ServerClockTest, ParseFallsBackToIsoForms) {
  EXPECT_EQ(ServerClock::_parseHttpDate("2025-03-07T14:05:09Z"), utc(2025, 3, 7, 14, 5, 9));
  // 16:05:09 at two hours ahead of UTC is 14:05:09 UTC.
  EXPECT_EQ(ServerClock::_parseHttpDate("2025-03-07 16:05:09+02:00")->toUTC(), utc(2025, 3, 7, 14, 5, 9));
  EXPECT_EQ(ServerClock::_parseHttpDate("2025-03-07T14:05:09.250Z")->toMSecsSinceEpoch(),
            utc(2025, 3, 7, 14, 5, 9).toMSecsSinceEpoch() + 250);
  EXPECT_EQ(ServerClock::_parseHttpDate("Friday, 07-Mar-25 14:05:09 GMT"), std::nullopt);
  EXPECT_EQ(ServerClock::_parseHttpDate("yesterday"), std::nullopt);
}

class ServerClockObserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setInstance(&device);
    ServerClock::instance().resetForTest();
  }
  void TearDown() override {
    ServerClock::instance().resetForTest();
    // `device` is a member of this fixture, so it is taken out of use before it is destroyed.
    Clock::setInstance(nullptr);
  }
  static ApiReply replyWith(QList<QPair<QByteArray, QByteArray>> headers) {
    ApiReply r;
    r.statusCode = 200;
    r.headers = std::move(headers);
    return r;
  }
  // The extra 600 ms give the skew a fraction, without which cutting and rounding could not be
  // told apart.
  FakeClock device{utc(2025, 3, 7, 12, 0, 0).toMSecsSinceEpoch() + 600};
  ServerClock& clock = ServerClock::instance();
};

TEST_F(ServerClockObserveTest, NoObservationYet) {
  EXPECT_EQ(clock.skewSeconds(), 0);
  EXPECT_EQ(clock.projectedServerNow(), device.now().toUTC());
  EXPECT_EQ(clock.punchNow(), device.now().toUTC());
  EXPECT_FALSE(clock.lastServerUtc().has_value());
}

TEST_F(ServerClockObserveTest, SkewIsCutTowardZeroBothWays) {
  clock.observe(replyWith({{"Date", "Fri, 07 Mar 2025 11:58:30 GMT"}}));  // 90.6 s behind
  EXPECT_EQ(clock.skewSeconds(), 90);
  EXPECT_EQ(clock.lastDeviceUtc(), device.now().toUTC());
  // The device now reads 11:59:59.4, so the difference to 12:01:30 is -90.6 s; it is cut to -90,
  // where rounding down would give -91.
  device.setNowMs(utc(2025, 3, 7, 12, 0, 0).toMSecsSinceEpoch() - 600);
  clock.observe(replyWith({{"date", "Fri, 07 Mar 2025 12:01:30 GMT"}}));  // 90.6 s ahead
  EXPECT_EQ(clock.skewSeconds(), -90);
  EXPECT_EQ(clock.punchNow(), device.now().toUTC());  // the device clock, not corrected
}

TEST_F(ServerClockObserveTest, UnusableDatesChangeNothing) {
  clock.observe(replyWith({{"date", "Fri, 07 Mar 2025 11:00:00 GMT"}}));
  const auto before = clock.lastServerUtc();
  for (const QByteArray& bad : {QByteArray("Fri, 07 MAR 2025 11:30:00 GMT"), QByteArray("Friday, 07-Mar-25 11:30:00 GMT"),
                                QByteArray(""), QByteArray("garbage")})
    clock.observe(replyWith({{"date", bad}}));
  clock.observe(replyWith({}));
  // Two date headers are ambiguous even when their names differ in case, so neither is used; the
  // same holds for two dates joined in one header.
  clock.observe(replyWith({{"date", "Fri, 07 Mar 2025 11:30:00 GMT"}, {"Date", "Fri, 07 Mar 2025 11:31:00 GMT"}}));
  clock.observe(replyWith({{"date", "Fri, 07 Mar 2025 11:30:00 GMT, Fri, 07 Mar 2025 11:31:00 GMT"}}));
  EXPECT_EQ(clock.lastServerUtc(), before);
  // A good date after the bad ones is still taken, which shows that they were skipped and did not
  // stop the observing.
  clock.observe(replyWith({{"date", "2025-03-07T11:45:00Z"}}));
  EXPECT_EQ(clock.lastServerUtc(), utc(2025, 3, 7, 11, 45, 0));
}

}  // namespace
