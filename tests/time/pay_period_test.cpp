/*
 * Checks how pay dates are mapped to pay periods, how the timesheet settings are read and written,
 * and how each staff member gets a period kind and anchor. The resolver tests are pure date
 * arithmetic, run from tables of dates with the expected bounds. The settings tests feed in
 * partial or malformed JSON and expect the missing parts to take their defaults. The last test
 * goes through real storage: it saves a staff cache, loads a directory from it and asks for
 * assignments, so the save has to come before the load.
 */
#include <gtest/gtest.h>

#include "features/time_clock/models/pay_period.h"
#include "services/big_storage.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds a local time from an ISO date, at midnight unless an hour is given. Periods are compared
// in local time, so the expected dates hold in whatever zone the tests run.
QDateTime local(const char* isoDate, int h = 0, int m = 0) {
  return QDateTime(QDate::fromString(QString::fromLatin1(isoDate), Qt::ISODate), QTime(h, m));
}
QString day(const QDateTime& d) { return d.date().toString(QStringLiteral("yyyy-MM-dd")); }

TEST(PayPeriodTypeTest, TextsReadAsTheirKind) {
  const std::vector<std::pair<std::optional<QString>, PayPeriodType>> cases{
      {QStringLiteral("  Weekly "), PayPeriodType::weekly},
      {QStringLiteral("SEMI_MONTHLY"), PayPeriodType::semimonthly},
      {QStringLiteral("semimonthly"), PayPeriodType::semimonthly},
      {QStringLiteral("monthly"), PayPeriodType::monthly},
      {QStringLiteral("biweekly"), PayPeriodType::biweekly},
      {QStringLiteral("fortnightly"), PayPeriodType::biweekly},
      {QString(), PayPeriodType::biweekly},
      {std::nullopt, PayPeriodType::biweekly},
  };
  for (const auto& [text, type] : cases) {
    EXPECT_EQ(payPeriodTypeFrom(text), type) << text.value_or(QStringLiteral("<none>")).toStdString();
  }
  EXPECT_EQ(payPeriodTypeName(PayPeriodType::semimonthly), "semimonthly");
}

// One row of the table below. The last field but one is the final day inside the period, while end
// is the midnight after it, which already belongs to the next period.
struct PeriodCase {
  const char* date;
  const char* anchor;
  PayPeriodType type;
  const char* start;
  const char* last;
  const char* end;
};

TEST(PayPeriodResolverTest, DatesFallIntoTheirPeriods) {
  using T = PayPeriodType;
  // Biweekly periods are counted in whole 14-day steps from the anchor. For 2024-03-15 the
  // distance from 2024-01-01 is 74 days, which holds 5 full steps or 70 days, so the period starts
  // on 2024-03-11. One day before the anchor the count has to round down to -1 and not towards 0,
  // which gives 2023-12-18.
  const std::vector<PeriodCase> cases{
      {"2024-01-01", "2024-01-01", T::biweekly, "2024-01-01", "2024-01-14", "2024-01-15"},
      {"2024-01-14", "2024-01-01", T::biweekly, "2024-01-01", "2024-01-14", "2024-01-15"},
      {"2024-01-15", "2024-01-01", T::biweekly, "2024-01-15", "2024-01-28", "2024-01-29"},
      {"2024-03-15", "2024-01-01", T::biweekly, "2024-03-11", "2024-03-24", "2024-03-25"},
      // before the anchor: an earlier period, never the one starting at the anchor
      {"2023-12-31", "2024-01-01", T::biweekly, "2023-12-18", "2023-12-31", "2024-01-01"},
      {"2023-12-31", "2024-01-01", T::weekly, "2023-12-25", "2023-12-31", "2024-01-01"},
      {"2024-03-15", "2024-01-01", T::weekly, "2024-03-11", "2024-03-17", "2024-03-18"},
      {"2024-02-15", "2024-01-01", T::semimonthly, "2024-02-01", "2024-02-15", "2024-02-16"},
      {"2024-02-16", "2024-01-01", T::semimonthly, "2024-02-16", "2024-02-29", "2024-03-01"},
      {"2024-12-20", "2024-01-01", T::semimonthly, "2024-12-16", "2024-12-31", "2025-01-01"},
      // monthly: the anchor's day clamped to the month's length
      {"2024-03-15", "2024-01-31", T::monthly, "2024-02-29", "2024-03-30", "2024-03-31"},
      {"2024-02-28", "2024-01-31", T::monthly, "2024-01-31", "2024-02-28", "2024-02-29"},
      {"2024-04-30", "2023-05-30", T::monthly, "2024-04-30", "2024-05-29", "2024-05-30"},
      {"2023-02-27", "2022-10-29", T::monthly, "2023-01-29", "2023-02-27", "2023-02-28"},
      {"2023-02-28", "2022-10-29", T::monthly, "2023-02-28", "2023-03-28", "2023-03-29"},
      {"2024-01-10", "2024-01-15", T::monthly, "2023-12-15", "2024-01-14", "2024-01-15"},
      {"2024-01-15", "2024-01-15", T::monthly, "2024-01-15", "2024-02-14", "2024-02-15"},
  };
  // In the monthly rows the anchor day is clamped afresh for each month. With an anchor on the
  // 31st, February 2024 starts on the 29th, so the 28th still belongs to the period from January
  // 31, and March starts on the 31st again. Semimonthly rows split at the 1st and the 16th
  // whatever the anchor is.
  for (const auto& c : cases) {
    const PayPeriod p = PayPeriodResolver::periodFor(local(c.date), local(c.anchor), c.type);
    const std::string label = std::string(c.date) + " / " + c.anchor + " / " + payPeriodTypeName(c.type).toStdString();
    EXPECT_EQ(day(p.start), c.start) << label;
    EXPECT_EQ(day(p.endInclusive()), c.last) << label;
    EXPECT_EQ(day(p.end), c.end) << label;
    EXPECT_EQ(p.start.time(), QTime(0, 0)) << label;
    // QDateTime equality compares instants and ignores the time spec, so an end given in UTC has
    // to be caught by a check of its own.
    EXPECT_EQ(p.end.timeSpec(), Qt::LocalTime) << label;
    EXPECT_EQ(p.type, c.type) << label;
  }
}

TEST(PayPeriodResolverTest, TimeOfDayDoesNotMatterAndTheEndIsExclusive) {
  const auto anchor = local("2024-01-01");
  const PayPeriod early = PayPeriodResolver::periodFor(local("2024-03-24", 0, 0), anchor, PayPeriodType::biweekly);
  const PayPeriod late = PayPeriodResolver::periodFor(local("2024-03-24", 23, 59), anchor, PayPeriodType::biweekly);
  EXPECT_EQ(early, late);
  // Equal periods must hash alike, or a QHash keyed by period would miss entries it holds.
  EXPECT_EQ(qHash(early), qHash(late));
  EXPECT_EQ(early.toString(), "PayPeriod(2024-03-11 .. 2024-03-24, biweekly)");
  EXPECT_TRUE(early.contains(early.start));
  EXPECT_TRUE(early.contains(local("2024-03-24", 23, 59)));
  EXPECT_FALSE(early.contains(early.end));
  EXPECT_FALSE(early.contains(local("2024-03-10", 23, 59)));
  // a UTC value is read by its UTC fields
  EXPECT_TRUE(early.contains(QDateTime(QDate(2024, 3, 24), QTime(23, 0), QTimeZone::utc())));
  // Midnight UTC on March 25 can still be the evening of March 24 in local time. It is outside all
  // the same, because the date and time fields are compared as they are written, without
  // conversion.
  EXPECT_FALSE(early.contains(QDateTime(QDate(2024, 3, 25), QTime(0, 0), QTimeZone::utc())));
  PayPeriod otherKind = early;
  otherKind.type = PayPeriodType::weekly;
  // The kind is part of equality: the same bounds under another kind make a different period.
  EXPECT_FALSE(early == otherKind);
  EXPECT_EQ(PayPeriodResolver::_daysInMonth(2024, 2), 29);
  EXPECT_EQ(PayPeriodResolver::_daysInMonth(2023, 2), 28);
  EXPECT_EQ(PayPeriodResolver::_daysInMonth(2024, 12), 31);
}

TEST(TimesheetConfigTest, FieldsFallBackOneByOne) {
  const TimesheetConfig defaults;
  EXPECT_EQ(*TimesheetConfig::defaults(), defaults);
  // Text that does not parse and JSON that parses to something other than an object, such as a
  // list or a number, both give the full defaults instead of an error.
  for (const char* text : {"", "   ", "not json", "[1,2]", "12"}) {
    EXPECT_EQ(TimesheetConfig::fromJson(QString::fromLatin1(text)), defaults) << text;
  }
  EXPECT_EQ(TimesheetConfig::fromJson(std::nullopt), defaults);

  // A number in quotes and a 0 in place of false are both accepted, and the keys left out keep
  // their defaults. 10 hours then come to 10 * 3600 = 36000 seconds.
  const auto c = TimesheetConfig::fromJson(QStringLiteral(R"({"maxShiftHours":"10","breaks":{"enabled":0}})"));
  TimesheetConfig expected;
  expected.maxShiftHours = 10;
  expected.breaksEnabled = false;
  EXPECT_EQ(c, expected);
  EXPECT_EQ(c.maxShiftSeconds(), 36000);

  // Here breaks is a list and not an object, so the false inside it is ignored and both break
  // settings keep their defaults. A negative tolerance is kept as given, not clamped to 0.
  const auto listBreaks = TimesheetConfig::fromJson(QStringLiteral(R"({"breaks":[false],"clockSkewToleranceMinutes":-3})"));
  EXPECT_TRUE(listBreaks.breaksEnabled);
  EXPECT_FALSE(listBreaks.breaksDefaultPaid);
  EXPECT_EQ(listBreaks.clockSkewToleranceMinutes, -3);

  const std::vector<std::pair<Json, bool>> bools{
      {Json(true), true}, {Json(1), true}, {Json("1"), true}, {Json("true"), true},   {Json(false), false},
      {Json(0), false},   {Json("0"), false}, {Json("false"), false}, {Json("TRUE"), false}, {Json("yes"), false}};
  for (const auto& [value, expectedBool] : bools) {
    // The fallback passed in is the opposite of the expected result, so a value that merely fell
    // back would fail. This shows that "TRUE" and "yes" are read as false and do not count as
    // unreadable.
    EXPECT_EQ(TimesheetConfig::_bool(&value, !expectedBool), expectedBool) << value.dump();
  }
  const Json null;
  // A JSON null and a key that is absent, passed as nullptr, both give the fallback.
  EXPECT_TRUE(TimesheetConfig::_bool(&null, true));
  EXPECT_FALSE(TimesheetConfig::_bool(nullptr, false));

  const std::vector<std::pair<Json, qint64>> ints{{Json(10), 10},   {Json("10"), 10},  {Json("-4"), -4},
                                                  {Json(10.5), 12}, {Json("10.5"), 12}, {Json(true), 12},
                                                  {Json(""), 12},   {Json(nullptr), 12}};
  // The fallback 12 differs from the values that parse, so the two outcomes cannot be confused.
  // Fractions are not truncated: 10.5 gives 12, not 10.
  for (const auto& [value, expectedInt] : ints) EXPECT_EQ(TimesheetConfig::_int(&value, 12), expectedInt) << value.dump();
}

TEST(TimesheetConfigTest, StoredFormRoundTrips) {
  TimesheetConfig c;
  c.breaksDefaultPaid = true;
  c.defaultPayPeriod = PayPeriodType::semimonthly;
  c.clockSkewToleranceMinutes = 5;
  // The stored text is compared character for character, so the order of the keys counts as well
  // as their values.
  EXPECT_EQ(c.toJson(),
            R"({"enabled":true,"requirePasscodeToPunch":true,"breaks":{"enabled":true,"defaultPaid":true},)"
            R"("maxShiftHours":12,"staffCanViewOwnTimesheet":true,"defaultPayPeriod":"semimonthly",)"
            R"("clockSkewToleranceMinutes":5})");
  EXPECT_EQ(TimesheetConfig::fromJson(c.toJson()), c);
  EXPECT_EQ(c.clockSkewToleranceSeconds(), 300);
}

TEST(PayPeriodDirectoryTest, AnchorsParseOrFallBack) {
  const auto fallback = local("2024-01-01");
  EXPECT_EQ(PayPeriodDirectory::_defaultAnchor(), fallback);
  // A time with an offset is moved to UTC before its date is taken: 01:30 at +05:00 is 20:30 UTC
  // on the day before, hence March 3. The date then becomes a local midnight and the time of day
  // is dropped.
  const std::vector<std::pair<std::optional<QString>, QDateTime>> cases{
      {std::nullopt, fallback},
      {QStringLiteral("  "), fallback},
      {QStringLiteral("garbage"), fallback},
      {QStringLiteral(" 2024-03-04 "), local("2024-03-04")},
      {QStringLiteral("2024-03-04T22:30:00"), local("2024-03-04")},
      {QStringLiteral("2024-03-04T22:30:00Z"), local("2024-03-04")},
      {QStringLiteral("2024-03-04T01:30:00+05:00"), local("2024-03-03")},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(PayPeriodDirectory::_parseAnchor(text), expected) << text.value_or(QStringLiteral("<none>")).toStdString();
  }
}

TEST(PayPeriodDirectoryTest, StaffCacheGivesKindAndAnchor) {
  if (!QmStorage::initialised()) waitTask(QmStorage::init());
  // Monthly differs from the biweekly that a missing kind gives, so the results show which of the
  // two defaults was used.
  auto config = std::make_shared<const TimesheetConfig>(TimesheetConfig{.defaultPayPeriod = PayPeriodType::monthly});
  // The ids come as text and as numbers. The entry with id "x" and the bare 5 must not stop the
  // others from loading, and for the repeated id 9 the later entry wins.
  const QString cache = QStringLiteral(
      R"([{"id":"7","pay_period":"weekly","pay_period_anchor":"2025-02-03"},{"id":8},{"id":"x","pay_period":"weekly"},)"
      R"(5,{"id":9,"pay_period":"monthly","pay_period_anchor":null},{"id":9,"pay_period":"semi_monthly"}])");
  waitTask(BigStorage().save(StorageKeys::staffIdentities, cache));
  const PayPeriodDirectory dir = waitTask(PayPeriodDirectory::load(config));
  EXPECT_EQ(dir.forStaff(7), (PayPeriodAssignment{local("2025-02-03"), PayPeriodType::weekly}));
  // Staff 8 is in the cache without a kind and gets biweekly, not the monthly of the settings,
  // which is for staff the cache does not know.
  EXPECT_EQ(dir.forStaff(8), (PayPeriodAssignment{local("2024-01-01"), PayPeriodType::biweekly}));
  EXPECT_EQ(dir.forStaff(9), (PayPeriodAssignment{local("2024-01-01"), PayPeriodType::semimonthly}));
  // not in the cache: the settings' default kind
  EXPECT_EQ(dir.forStaff(42), (PayPeriodAssignment{local("2024-01-01"), PayPeriodType::monthly}));

  // A cache that is broken or not a list gives an empty directory. Staff 7 was weekly in the cache
  // saved before, so monthly here also shows that load reads the storage again.
  for (const char* broken : {"", "{\"id\":7}", "[{\"id\":7", "null"}) {
    waitTask(BigStorage().save(StorageKeys::staffIdentities, QString::fromLatin1(broken)));
    const PayPeriodDirectory empty = waitTask(PayPeriodDirectory::load(config));
    EXPECT_EQ(empty.forStaff(7).type, PayPeriodType::monthly) << broken;
  }
  // The key outlives this test, so it is removed to keep later readers from finding a broken
  // cache.
  waitTask(Storage().removeStorage(StorageKeys::staffIdentities));
}

}  // namespace
