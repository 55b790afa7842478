/*
 * Checks how the schedule models turn loosely typed input into complete values: wall-clock texts
 * into lengths and instants, server records into shifts and weeks, and stored JSON into settings.
 * The shift's local date and texts are what its planned length is computed from; the UTC instants
 * are derived from them and may be recomputed. Some tests swap in a fake clock or change the
 * process time zone, because part of the parsing depends on them.
 */
#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

#include "core/clock.h"
#include "features/schedule/models/schedule_config.h"
#include "features/schedule/models/scheduled_shift.h"
#include "time_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

// The instants are left unset, so the length checks can draw on nothing but the texts and the
// break.
ScheduledShift plannedShift(const QString& start, const QString& end, qint64 breakMinutes = 0,
                     const QString& day = QStringLiteral("2025-03-10")) {
  ScheduledShift s;
  s.clientShiftId = QStringLiteral("c1");
  s.localDate = day;
  s.startLocal = start;
  s.endLocal = end;
  s.breakMinutes = breakMinutes;
  return s;
}

// Lengths are differences of minutes since midnight, plus 1440 when the end is not after the
// start. 22:00 to 06:00 is 360 - 1320 + 1440 = 480.
TEST(ScheduledShiftModelTest, PlannedLengthsComeFromTheTexts) {
  struct Case {
    const char* start;
    const char* end;
    qint64 breakMinutes;
    bool overnight;
    int planned;
    int net;
  };
  // Odd texts and limits: "9" has no minute part and counts as 0, so "9" to "9:5" is 545 minutes.
  // A break of 600 in a shift of 480 gives a net of 0, not -120, and 3000 planned minutes are cut
  // to a net of 2880.
  const std::vector<Case> cases{{"22:00", "06:00", 0, true, 480, 480},   {"09:00", "09:00", 0, true, 1440, 1440},
                                {"09:00", "17:00", 30, false, 480, 450}, {"09:00", "17:00", 600, false, 480, 0},
                                {"00:00", "50:00", 0, false, 3000, 2880}, {"9", "9:5", 0, false, 545, 545}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    const ScheduledShift s = plannedShift(c.start, c.end, c.breakMinutes);
    EXPECT_EQ(s.isOvernight(), c.overnight);
    EXPECT_EQ(s.plannedMinutes(), c.planned);
    EXPECT_EQ(s.plannedNetMinutes(), c.net);
  }
  EXPECT_EQ(plannedShift("22:00", "06:00").endLocalDateTime(), QDateTime(QDate(2025, 3, 11), QTime(6, 0)));
  // Seconds are ignored: 9 * 60 + 30.
  EXPECT_EQ(ScheduledShift::_minutes("09:30:00"), 570);
}

TEST(ScheduledShiftModelTest, DayTextsAndServerRecords) {
  FakeClock clock;
  // The clock gets the address of a local object, so it is reset at the end of the test. The fake
  // time is needed for the empty date text, which reads as "now".
  Clock::setInstance(&clock);
  // Days past the end of the month roll over: February 2025 has 28 days, so the 30th is 2 March.
  // Text that holds no numbers falls back to 1 January 1970 instead of failing.
  EXPECT_EQ(ScheduledShift::parseDate("2025-02-30").date(), QDate(2025, 3, 2));
  EXPECT_EQ(ScheduledShift::parseDate("x-y-z").date(), QDate(1970, 1, 1));
  EXPECT_EQ(ScheduledShift::parseDate(""), clock.now().toLocalTime());
  EXPECT_EQ(ScheduledShift::formatDate(QDateTime(QDate(2025, 1, 6), QTime(23, 59))), "2025-01-06");
  // A text without a zone is taken as UTC, one with an offset is converted (09:00 at +02:00 is
  // 07:00 UTC), and a blank one gives no instant.
  EXPECT_EQ(ScheduledShift::_utc("2025-01-06 09:00:00"), QDateTime(QDate(2025, 1, 6), QTime(9, 0), QTimeZone::utc()));
  EXPECT_EQ(ScheduledShift::_utc("2025-01-06T09:00:00+02:00"), QDateTime(QDate(2025, 1, 6), QTime(7, 0), QTimeZone::utc()));
  EXPECT_EQ(ScheduledShift::_utc("   "), std::nullopt);

  // Types and lengths vary as they may in a reply: the id is text, the employee id is empty, the
  // date carries a time, the start carries seconds, and the version is absent and becomes 1.
  const Json record{{"id", "77"},          {"client_shift_id", "c9"},      {"employee_id", ""},
                    {"local_date", "2025-01-06T00:00:00Z"}, {"start_local", "09:00:00"}, {"end_local", "17:00"},
                    {"deleted", 1}};
  const ScheduledShift s = ScheduledShift::fromServer(record);
  EXPECT_EQ(s.localDate, "2025-01-06");
  EXPECT_EQ(s.startLocal, "09:00");
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.serverShiftId, 77);
  EXPECT_FALSE(s.staffId);
  EXPECT_TRUE(s.deletedLocally);
  EXPECT_EQ(s.tzSource, "server");
  EXPECT_EQ(s.syncStatus, "synced");
  Json textDeleted = record;
  // The number 1 marks a deletion, the text "1" does not.
  textDeleted["deleted"] = "1";
  EXPECT_FALSE(ScheduledShift::fromServer(textDeleted).deletedLocally);
  Json shortDate = record;
  shortDate["local_date"] = "2025-1-6";
  // An unpadded date is refused with an exception; it is not repaired to 2025-01-06.
  EXPECT_ANY_THROW(ScheduledShift::fromServer(shortDate));

  // The push item of an open shift; the conflict copy is read back from the stored error.
  ScheduledShift open = plannedShift("09:00", "12:00");
  // An open shift sends an explicit null id and an empty name, so the keys stay present.
  EXPECT_EQ(open.toPayload()["employee_id"], nullptr);
  EXPECT_EQ(open.toPayload()["employee_name"], "");
  open.syncStatus = QStringLiteral("conflict");
  // In a conflict the error column holds the server's record as JSON. Plain text in the same
  // column, as tried next, simply yields no copy.
  open.lastError = QString::fromStdString(record.dump());
  ASSERT_TRUE(open.conflictServerCopy());
  EXPECT_EQ(open.conflictServerCopy()->clientShiftId, "c9");
  open.lastError = QStringLiteral("conflict");
  EXPECT_FALSE(open.conflictServerCopy());

  const ScheduleWeek week = ScheduleWeek::fromServer(
      Json{{"week_start", "2025-03-10"}, {"status", "published"}, {"version", "3"}, {"published_at", "2025-03-09T18:00:00Z"}});
  EXPECT_EQ(week.toMap().dump(),
            R"({"week_start":"2025-03-10","status":"published","version":3,"published_at":"2025-03-09T18:00:00.000Z"})");
  // The written form, with its numeric version and milliseconds, must read back to an equal week.
  EXPECT_EQ(ScheduleWeek::fromServer(week.toMap()), week);
  Clock::setInstance(nullptr);
}

// Days run from 1 for Monday to 7 for Sunday, and values outside are clamped: 0 acts as 1, 9 as 7.
// With start day 4 a Wednesday goes back six days, to 6 March.
TEST(ScheduleWeekResolverTest, TheWeekRuleForEveryStartDay) {
  // Wednesday 2025-03-12: the latest day on or before it that is the start day.
  const QDate wednesday(2025, 3, 12);
  const std::vector<std::pair<int, QDate>> cases{{1, {2025, 3, 10}}, {2, {2025, 3, 11}}, {3, {2025, 3, 12}},
                                                 {4, {2025, 3, 6}},  {5, {2025, 3, 7}},  {6, {2025, 3, 8}},
                                                 {7, {2025, 3, 9}},  {0, {2025, 3, 10}}, {9, {2025, 3, 9}}};
  for (const auto& [startDay, expected] : cases) {
    SCOPED_TRACE(startDay);
    const QDateTime start = ScheduleWeekResolver::weekStart(QDateTime(wednesday, QTime(15, 30)), startDay);
    EXPECT_EQ(start, QDateTime(expected, QTime(0, 0)));
  }
  const QDate sunday(2025, 3, 16);
  EXPECT_EQ(ScheduleWeekResolver::weekStart(sunday, 1).date(), QDate(2025, 3, 10));
  EXPECT_EQ(ScheduleWeekResolver::weekStart(sunday, 7).date(), sunday);
  EXPECT_EQ(ScheduleWeekResolver::shiftWeeks(QDateTime(QDate(2025, 3, 10), QTime(0, 0)), -2).date(), QDate(2025, 2, 24));
  // Calendar dates are counted, not elapsed hours: the span is little more than a day, yet two
  // midnights are crossed.
  EXPECT_EQ(ScheduleWeekResolver::daysBetween(QDateTime(QDate(2025, 3, 29), QTime(23, 0)),
                                              QDateTime(QDate(2025, 3, 31), QTime(1, 0))),
            2);
}

// Blank text, JSON that is not an object and missing text all give the defaults, so a caller gets
// a usable record without checking first.
TEST(ScheduleConfigTest, StoredTextsReadAsCompleteRecords) {
  EXPECT_EQ(ScheduleConfig::fromJson(QStringLiteral("   ")), ScheduleConfig::defaults());
  EXPECT_EQ(ScheduleConfig::fromJson(QStringLiteral("[1]")), ScheduleConfig::defaults());
  EXPECT_EQ(ScheduleConfig::fromJson(QStringLiteral("{}")), ScheduleConfig::defaults());
  EXPECT_EQ(ScheduleConfig::fromJson(std::nullopt), ScheduleConfig::defaults());
  struct Case {
    Json value;
    int weekStartsOn;
  };
  // Numbers outside 1 to 7 are clamped and number texts are parsed, but 3.0 is not accepted as an
  // integer and falls back to the default 1, as null does.
  for (const auto& c : std::vector<Case>{{0, 1}, {9, 7}, {"3", 3}, {3.0, 1}, {nullptr, 1}}) {
    EXPECT_EQ(ScheduleConfig::fromMap(Json{{"weekStartsOn", c.value}}).weekStartsOn, c.weekStartsOn) << c.value.dump();
  }
  // Text must be exactly "1" or "true"; "TRUE" counts as false. Null is treated as absent and
  // gives the default, true.
  for (const auto& [value, expected] : std::vector<std::pair<Json, bool>>{
           {"yes", false}, {"1", true}, {1.0, true}, {0, false}, {"TRUE", false}, {"true", true}, {nullptr, true}}) {
    EXPECT_EQ(ScheduleConfig::fromMap(Json{{"promptOffScheduleClockIn", value}}).promptOffScheduleClockIn, expected)
        << value.dump();
  }
  EXPECT_TRUE(ScheduleConfig::fromMap(Json::object()).promptOffScheduleClockIn);
  const ScheduleConfig normalised = ScheduleConfig::fromMap(Json{{"weekStartsOn", 9}, {"lateGraceMinutes", "7"}});
  // The comparison is on text, so key order matters. The UTC offset is left out when it is not
  // set.
  EXPECT_EQ(normalised.toJson(),
            R"({"enabled":true,"weekStartsOn":7,"earlyClockInMinutes":10,"lateGraceMinutes":7,"noShowAfterMinutes":60,"promptOffScheduleClockIn":true})");
  EXPECT_EQ(ScheduleConfig::fromMap(Json{{"utcOffsetMinutes", -300}}).tzOffsetSeconds(), -5 * 3600);
  EXPECT_EQ(ScheduleConfig::fromMap(Json{{"utcOffsetMinutes", "330"}}).tzOffsetSeconds(), 5 * 3600 + 1800);
  // A fractional text gives no offset at all rather than being rounded.
  EXPECT_FALSE(ScheduleConfig::fromMap(Json{{"utcOffsetMinutes", "5.5"}}).utcOffsetMinutes);
  // Unlike the week start, this value is not clamped.
  EXPECT_EQ(ScheduleConfig::fromMap(Json{{"noShowAfterMinutes", -3}}).noShowAfterMinutes, -3);
}

TEST(ScheduledShiftModelTest, WallClockTextsStayTheTruthAcrossAZoneChange) {
  ZoneScope zone("America/New_York");
  // 2025-03-09 is a daylight-saving day in New York: the instants lose an hour, the plan does not.
  const ScheduledShift s = plannedShift("22:00", "06:00", 30, QStringLiteral("2025-03-08")).withDeviceUtc();
  EXPECT_EQ(s.startsAt, QDateTime(QDate(2025, 3, 9), QTime(3, 0), QTimeZone::utc()));
  EXPECT_EQ(s.endsAt, QDateTime(QDate(2025, 3, 9), QTime(10, 0), QTimeZone::utc()));
  EXPECT_EQ(s.plannedMinutes(), 480);

  // The restaurant's settings move to another offset and the device to another zone.
  ScheduleConfig settings = ScheduleConfig::fromMap(Json{{"utcOffsetMinutes", -300}});
  EXPECT_EQ(settings.tzOffsetSeconds(), -5 * 3600);
  settings = ScheduleConfig::fromMap(Json{{"utcOffsetMinutes", 60}});
  EXPECT_EQ(settings.tzOffsetSeconds(), 3600);
  zone.set("Europe/Berlin");
  const ScheduledShift stored = ScheduledShift::fromRow(s.toRow());
  EXPECT_EQ(stored.localDate, "2025-03-08");
  EXPECT_EQ(stored.startLocal, "22:00");
  EXPECT_EQ(stored.endLocal, "06:00");
  EXPECT_EQ(stored.plannedNetMinutes(), 450);
  EXPECT_EQ(stored.startsAt, s.startsAt);  // stored instants are not re-read in the new zone
  const ScheduledShift again = stored.withDeviceUtc();
  // Recomputing uses the zone now in force: 22:00 in Berlin in winter is 21:00 UTC. The planned
  // lengths do not change.
  EXPECT_EQ(again.startsAt, QDateTime(QDate(2025, 3, 8), QTime(21, 0), QTimeZone::utc()));
  EXPECT_EQ(again.plannedNetMinutes(), 450);
  // Without an offset setting the device's offset applies, read when asked.
  EXPECT_EQ(ScheduleConfig::defaults().tzOffsetSeconds(),
            QDateTime::currentDateTime().offsetFromUtc());
}

}  // namespace
