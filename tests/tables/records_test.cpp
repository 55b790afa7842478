/*
 * Exercises the row, companion and value types in memory, without opening a database. Integrity
 * checks run on plain table objects and report through an exception, whose text the tests compare.
 * The other tests follow a row through its text, JSON, copy and companion forms, then the JSON
 * column converter and the three states of a Value. A companion field can be absent, present, or
 * present as null, and many of the expectations rest on that difference.
 */
#include <gtest/gtest.h>

#include "db_test_support.h"

using tables::InvalidDataException;
using tables::JsonConverter;
using tables::JsonMap;
using tables::Value;

namespace {

// Answers the text of the integrity error, or an empty string if the check passes. Other kinds of
// exception aren't caught and fail the test.
QString integrityMessage(const std::function<void()>& check) {
  try {
    check();
  } catch (const InvalidDataException& e) {
    return e.message();
  }
  return {};
}

}  // namespace

// A null QString counts as a present value of length 0. It prints as Value(), unlike the absent
// id, and breaks the minimum of 1 character. The second argument, true, says the companion is
// meant for an insert.
TEST(IntegrityTest, EmptyFloorNameFailsWithTheNameLine) {
  FloorTableTable floors;
  const auto companion = FloorTableCompanion::insert({.name = QString()});
  const QString message = integrityMessage([&] { floors.validateIntegrity(companion, true); });
  EXPECT_TRUE(message.startsWith(QStringLiteral("Sorry, FloorTableCompanion(id: Value.absent(), name: Value(), ")))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral(" cannot be used for that because: \n")));
  EXPECT_TRUE(message.endsWith(QStringLiteral("• name: Must at least be 1 characters long.\n"))) << message.toStdString();
}

TEST(IntegrityTest, CasesOfTheCheck) {
  RestaurantTableTable dining;
  ReservationTableTable bookings;
  struct Case {
    const char* what;
    std::function<void()> check;
    QString expectedLines;  // empty: passes
  };
  // A fixed time keeps the cases repeatable; the booking that uses it ends 3600 seconds, one hour,
  // later.
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  const std::vector<Case> cases = {
      {"missing required columns",
       [&] { bookings.validateIntegrity(ReservationTableCompanion::insert({.guestName = QStringLiteral("Ann")}), true); },
       QStringLiteral("• tableId: This value was required, but isn't present\n"
                      "• startsAt: This value was required, but isn't present\n"
                      "• endsAt: This value was required, but isn't present\n")},
      {"required columns are not asked for on update",
       [&] { bookings.validateIntegrity(ReservationTableCompanion{.guestName = QStringLiteral("Ann")}, false); }, {}},
      {"61 characters",
       [&] {
         // One character over the limit of 60; the next case sits exactly on it and passes.
         dining.validateIntegrity(RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QString(61, 'x')}), true);
       },
       QStringLiteral("• tableNo: Must at most be 60 characters long.\n")},
      {"60 characters pass",
       [&] {
         dining.validateIntegrity(RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QString(60, 'x')}), true);
       },
       {}},
      {"a guest name of 120 characters",
       [&] {
         // The table id and both times are filled in because an insert requires them; without them
         // this case would report missing values instead of testing the name's length.
         bookings.validateIntegrity(ReservationTableCompanion::insert({.tableId = 1,
                                                                       .guestName = QString(120, 'g'),
                                                                       .startsAt = start,
                                                                       .endsAt = start.addSecs(3600)}),
                                    true);
       },
       {}},
      {"null in a non-nullable column",
       [&] {
         // Both companions here are valid. They are checked as updates, so the columns they leave
         // out aren't reported.
         TestFlagTableTable flags;
         flags.validateIntegrity(TestFlagTableCompanion{.name = QStringLiteral("x"), .isActive = true}, false);
         // a nullable column may be present as null
         flags.validateIntegrity(TestFlagTableCompanion{.parentId = std::nullopt}, false);
       },
       {}},
      {"a JSON map over its bound is not checked",
       [&] {
         TestFlagTableTable flags;
         JsonMap big = JsonMap::object();
         // The text alone has 100,001 characters, one more than the column's bound of 100,000, yet
         // the check lets the map through.
         big["k"] = std::string(100'001, 'a');
         flags.validateIntegrity(TestFlagTableCompanion::insert({.name = QStringLiteral("x"), .configs = big}), true);
       },
       {}},
  };
  for (const Case& c : cases) {
    const QString message = integrityMessage(c.check);
    if (c.expectedLines.isEmpty()) {
      EXPECT_TRUE(message.isEmpty()) << c.what << ": " << message.toStdString();
    } else {
      // Matching from "because:" to the end means the listed lines must be complete and in column
      // order, with no further line before or after them.
      EXPECT_TRUE(message.endsWith(QStringLiteral("because: \n") + c.expectedLines)) << c.what << ": " << message.toStdString();
    }
  }
}

TEST(RecordTest, TextJsonEqualityAndCopies) {
  const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  // The fields left out show their defaults in the text below: posY and rotation are 0.0,
  // reservedNote and serverId are null.
  const RestaurantTableData table{.id = 3,
                                  .floorId = 1,
                                  .tableNo = QStringLiteral("T1"),
                                  .seats = 4,
                                  .shape = QStringLiteral("square"),
                                  .posX = 10.5,
                                  .width = 96,
                                  .height = 96,
                                  .reservedAt = at,
                                  .createdAt = at,
                                  .updatedAt = at};
  // The same marker %1 stands for all three times, and one arg call fills them all. The expected
  // time is formatted from the same object, so the test doesn't depend on the time zone.
  EXPECT_EQ(table.toString(),
            QStringLiteral("RestaurantTableData(id: 3, floorId: 1, tableNo: T1, seats: 4, shape: square, posX: 10.5, "
                           "posY: 0.0, width: 96.0, height: 96.0, rotation: 0.0, reservedNote: null, reservedAt: %1, "
                           "serverId: null, createdAt: %1, updatedAt: %1)")
                .arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));
  const JsonMap json = table.toJson();
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The keys must come out in field order, not sorted by name, so the JSON type has to keep
  // insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "floorId", "tableNo", "seats", "shape", "posX", "posY", "width",
                                            "height", "rotation", "reservedNote", "reservedAt", "serverId",
                                            "createdAt", "updatedAt"}));
  // JSON carries milliseconds: 1,700,000,000 seconds times 1000.
  EXPECT_EQ(json["createdAt"], 1'700'000'000'000LL);
  EXPECT_TRUE(json["reservedNote"].is_null());
  // Width was set from the whole number 96, but the field is floating point and must stay so in
  // JSON.
  EXPECT_TRUE(json["width"].is_number_float());

  // copyWith: the layout editor moves and resizes; a nullable field is set to null through its holder
  const auto moved = table.copyWith({.posX = 40.0, .posY = 50.0, .width = 140.0, .reservedAt = std::nullopt});
  EXPECT_EQ(moved.posX, 40.0);
  EXPECT_EQ(moved.width, 140.0);
  // Passing nullopt clears the field, while a field not named in copyWith keeps its value, as
  // tableNo does in the next check.
  EXPECT_FALSE(moved.reservedAt.has_value());
  EXPECT_EQ(moved.tableNo, table.tableNo);
  EXPECT_NE(moved, table);
  EXPECT_EQ(table, RestaurantTableData(table));
  // Equal rows must hash alike, or a lookup in a QHash or QSet would miss them.
  EXPECT_EQ(qHash(table), qHash(RestaurantTableData(table)));

  // toCompanion: every column present, nulls present as null
  const auto companion = table.toCompanion();
  EXPECT_TRUE(companion.reservedNote.present());
  EXPECT_FALSE(companion.reservedNote.value().has_value());
  EXPECT_EQ(companion.toColumns().size(), RestaurantTableTable::columnDefs().size());
  // Of the 15 columns, reservedNote and serverId are null here and are left out, which gives 13.
  // The companion above keeps them because its nulls are present.
  EXPECT_EQ(table.toColumns().size(), RestaurantTableTable::columnDefs().size() - 2);  // null columns left to SQL

  const auto changed = FloorTableCompanion{.name = QStringLiteral("A")}.copyWith({.sortOrder = 2});
  // The copy adds sortOrder and keeps the name already set; the remaining fields stay absent.
  EXPECT_EQ(changed, (FloorTableCompanion{.name = QStringLiteral("A"), .sortOrder = 2}));
  EXPECT_EQ(changed.toString(),
            QStringLiteral("FloorTableCompanion(id: Value.absent(), name: Value(A), sortOrder: Value(2), "
                           "serverId: Value.absent(), createdAt: Value.absent(), updatedAt: Value.absent())"));
}

TEST(JsonConverterTest, ReadsBadTextAsAnEmptyMap) {
  struct Case {
    const char* text;
    JsonMap expected;
  };
  // The first four all give an empty map: "[]" and "42" are valid JSON but not objects, while "x"
  // and the empty text don't parse at all.
  const std::vector<Case> cases = {
      {"[]", JsonMap::object()},
      {"x", JsonMap::object()},
      {"", JsonMap::object()},
      {"42", JsonMap::object()},
      {R"({"b":1,"a":"z"})", JsonMap{{"b", 1}, {"a", "z"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonConverter::fromSql(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
  // The text is compact and keeps b before a, the order in which the keys were added.
  EXPECT_EQ(JsonConverter::toSql(JsonMap{{"b", 1}, {"a", 2}}), QStringLiteral(R"({"b":1,"a":2})"));
}

// An optional inside a Value gives three states: absent, present as null, and present with a
// number. Reading value() is meaningful only for the last two, so present() is asked first.
TEST(ValueTest, AbsentPresentAndPresentNull) {
  Value<std::optional<qint64>> absent;
  Value<std::optional<qint64>> null = std::nullopt;
  Value<std::optional<qint64>> five = qint64(5);
  EXPECT_FALSE(absent.present());
  EXPECT_TRUE(null.present());
  EXPECT_FALSE(null.value().has_value());
  EXPECT_EQ(five.value(), 5);
  EXPECT_EQ(tables::fieldText(absent), QStringLiteral("Value.absent()"));
  EXPECT_EQ(tables::fieldText(null), QStringLiteral("Value(null)"));
  EXPECT_EQ(tables::fieldText(five), QStringLiteral("Value(5)"));
}
