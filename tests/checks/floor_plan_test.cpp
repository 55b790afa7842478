/*
 * Tests the floor plan: floors and their order, tables that are unique per floor, bookings that
 * may not overlap, and the status derived from them. The repositories work on the fixture's
 * database, while deriveStatus and checkOn get rows built in memory and a chosen time. Tables,
 * checks and bookings are tied together by table id, never by the number shown to guests. Refused
 * changes are checked through their message and, where it matters, by reading the row again.
 */
#include "checks_test_support.h"
#include "features/tables/models/table_shape.h"
#include "features/tables/models/table_status.h"
#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/reservation_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"

namespace {

class FloorPlanTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    // Runs after the base SetUp, which creates the file. A floor left over from there would shift
    // the list of names and the index 2 used below.
    await(db->customStatement(QStringLiteral("DELETE FROM floor_table")));  // a new file holds "Main Floor"
  }
  // Puts the times on one fixed day, so tests differ only in hour and minute.
  static QDateTime at(int h, int m) { return QDateTime(QDate(2026, 12, 14), QTime(h, m)); }
  // Four seats, round, at position 10, 20 with size 96; the tests read some of these values back.
  qint64 addTable(qint64 floor, const char* no) {
    return await(RestaurantTableRepository(*db).addTable(floor, QString::fromUtf8(no), 4, QStringLiteral("round"), 10, 20, 96));
  }
};

TEST_F(FloorPlanTest, FloorsSortAndRefuseToStrandTables) {
  FloorRepository floors(*db);
  for (auto [name, order] : {std::pair{"A", 0}, std::pair{"B", 1}, std::pair{"C", 5}}) {
    await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QString::fromUtf8(name), .sortOrder = qint64(order)})));
  }
  // The new floor lands between B (order 1) and C (order 5). An order of highest plus one would be
  // 6 and put it last.
  const qint64 patio = await(floors.addFloor(QStringLiteral("Patio")));
  std::vector<QString> names;
  for (const auto& f : await(floors.getFloors())) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Patio"), QStringLiteral("C")}));

  addTable(patio, "1");
  addTable(patio, "2");
  // The message counts the tables still on the floor, here the two just added.
  EXPECT_EQ(failure(floors.deleteFloor(patio)), QStringLiteral("This floor still has 2 table(s). Move or delete them first."));
  clock.setNowMs(at(12, 0).toMSecsSinceEpoch());
  await(floors.renameFloor(patio, QStringLiteral("Terrace")));
  // Still at index 2: renaming changes the name and the stamp but not the position.
  const auto renamed = await(floors.getFloors())[2];
  EXPECT_EQ(renamed.name, QStringLiteral("Terrace"));
  EXPECT_EQ(renamed.updatedAt, at(12, 0));
}

TEST_F(FloorPlanTest, TableNumbersAreUniquePerFloor) {
  RestaurantTableRepository tables(*db);
  const qint64 main = await(FloorRepository(*db).addFloor(QStringLiteral("Main")));
  const qint64 bar = await(FloorRepository(*db).addFloor(QStringLiteral("Bar")));
  const qint64 five = addTable(main, "5");
  const qint64 six = addTable(main, "6");
  EXPECT_EQ(failure(tables.addTable(main, QStringLiteral("5"), 2, QStringLiteral("square"), 0, 0, 96)),
            QStringLiteral("Table \"5\" already exists on this floor."));
  // The same number is accepted on another floor.
  addTable(bar, "5");

  const auto t = *await(tables.getById(five));
  EXPECT_EQ(t.shape, QStringLiteral("round"));
  // The size was given once, as the last argument of addTable, and comes back as the height.
  EXPECT_EQ(t.height, 96.0);
  EXPECT_EQ(t.posY, 20.0);

  await(tables.updateTable(five, 8, QStringLiteral("rectangle"), QStringLiteral("5")));  // own number: no check
  EXPECT_EQ(await(tables.getById(five))->seats, 8);
  EXPECT_EQ(failure(tables.updateTable(five, 2, QStringLiteral("round"), QStringLiteral("6"))),
            QStringLiteral("Table \"6\" already exists on this floor."));
  // Still 8 and not 2: the refused update changed neither the number nor the seats.
  EXPECT_EQ(await(tables.getById(five))->seats, 8);
  // Number 6 is taken, yet this does not fail: an unknown id ends the update before the number is
  // compared.
  await(tables.updateTable(999, 2, QStringLiteral("round"), QStringLiteral("6")));  // no such table: nothing

  // a table with an open check is not deleted
  await(db->into(db->diningTableTable).insert(DiningTableTableCompanion::insert({.tableNo = QStringLiteral("6"), .cart = QStringLiteral("[]"), .tableId = six})));
  // Table six is blocked by the check's tableId. Table five has no check and goes in the next
  // line.
  EXPECT_EQ(failure(tables.deleteTable(six)), QStringLiteral("This table has an open check. Pay or remove it first."));
  await(tables.deleteTable(five));
  EXPECT_FALSE(await(tables.getById(five)).has_value());

  await(tables.setReserved(six, true, QStringLiteral("VIP")));
  EXPECT_EQ(await(tables.getById(six))->reservedNote, QStringLiteral("VIP"));
  EXPECT_TRUE(await(tables.getById(six))->reservedAt.has_value());
  // Lifting the hold clears both the time and the note, and the note passed along with false is
  // not stored.
  await(tables.setReserved(six, false, QStringLiteral("ignored")));
  EXPECT_FALSE(await(tables.getById(six))->reservedAt.has_value());
  EXPECT_FALSE(await(tables.getById(six))->reservedNote.has_value());
}

TEST_F(FloorPlanTest, BookingsRefuseOverlaps) {
  ReservationRepository bookings(*db);
  // No floor table with this id is inserted, nor one with id 8: booking takes the bare id.
  const qint64 table = 7;
  const qint64 first = await(bookings.book(table, QStringLiteral("Ada"), QString(), 2, at(19, 0), at(20, 0)));
  await(bookings.book(table, QStringLiteral("Bo"), QStringLiteral("555"), 4, at(20, 0), at(21, 0)));  // touching is fine
  // 19:30 to 19:45 lies inside Ada's 19:00 to 20:00. The message names the booking in the way, its
  // times joined by an en dash (0x2013).
  EXPECT_EQ(failure(bookings.book(table, QStringLiteral("Cy"), QString(), 2, at(19, 30), at(19, 45))),
            QStringLiteral("This table is already booked 19:00") + QChar(0x2013) + QStringLiteral("20:00 (Ada)."));
  // Nothing is booked at 18:00, so only the rule that the end must come after the start can refuse
  // this; equal times are refused too.
  EXPECT_EQ(failure(bookings.book(table, QStringLiteral("Cy"), QString(), 2, at(18, 0), at(18, 0))),
            QStringLiteral("The booking must end after it starts."));
  await(bookings.book(8, QStringLiteral("Cy"), QString(), 2, at(19, 30), at(19, 45)));  // another table

  await(bookings.markSeated(first));  // seated still blocks
  // 18:30 to 19:15 runs into Ada's booking from 19:00 on. The same request succeeds two lines
  // below, once hers is cancelled.
  EXPECT_FALSE(failure(bookings.book(table, QStringLiteral("Di"), QString(), 2, at(18, 30), at(19, 15))).isEmpty());
  await(bookings.cancel(first));  // cancelled never blocks
  await(bookings.book(table, QStringLiteral("Di"), QString(), 2, at(18, 30), at(19, 15)));
  // Sorted by start: Di at 18:30, Ada at 19:00, Bo at 20:00. The cancelled booking stays in the
  // list, and the refused ones left no row.
  const auto all = await(bookings.forTable(table));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].guestName, QStringLiteral("Di"));
  EXPECT_EQ(all[1].status, QStringLiteral("cancelled"));
  EXPECT_EQ(all[2].partySize, 4);
  EXPECT_EQ(all[2].note, QString());
}

TEST_F(FloorPlanTest, StatusFollowsChecksBookingsAndHolds) {
  RestaurantTableData table{.id = 3, .floorId = 1, .tableNo = QStringLiteral("3")};
  ReservationTableData booking{.id = 1, .tableId = 3, .guestName = QStringLiteral("Ada"), .startsAt = at(20, 0),
                               .endsAt = at(21, 0), .status = QStringLiteral("booked")};
  const std::vector<ReservationTableData> bookings{booking};
  struct Case {
    int h, m;
    TableStatus expected;
  };
  // The booking runs from 20:00 to 21:00. At 19:15, 45 minutes ahead, the table is still
  // available; at 19:16, 44 minutes ahead, it is reserved. The end is exclusive: 20:59 is
  // reserved, 21:00 is not.
  for (const Case& c : {Case{19, 15, TableStatus::available}, Case{19, 16, TableStatus::reserved},
                        Case{20, 59, TableStatus::reserved}, Case{21, 0, TableStatus::available}}) {
    EXPECT_EQ(deriveStatus(table, {}, bookings, at(c.h, c.m)), c.expected) << c.h << ":" << c.m;
  }
  // the module clock is "now" by default
  clock.setNowMs(at(19, 16).toMSecsSinceEpoch());
  EXPECT_EQ(deriveStatus(table, {}, bookings), TableStatus::reserved);

  // Only "booked" reserves the table here. This differs from taking a new booking, where a seated
  // one still blocks.
  for (const char* status : {"seated", "cancelled"}) {
    ReservationTableData other = booking;
    other.status = QString::fromUtf8(status);
    EXPECT_EQ(deriveStatus(table, {}, {other}, at(20, 30)), TableStatus::available) << status;
  }
  ReservationTableData elsewhere = booking;
  elsewhere.tableId = 4;
  EXPECT_EQ(deriveStatus(table, {}, {elsewhere}, at(20, 30)), TableStatus::available);

  // A hold has no end of its own: set at 12:00, it still reserves the table at 13:00 without any
  // booking.
  RestaurantTableData held = table;
  held.reservedAt = at(12, 0);
  EXPECT_EQ(deriveStatus(held, {}, {}, at(13, 0)), TableStatus::reserved);

  const DiningTableTableData other{.id = 1, .tableNo = QStringLiteral("9"), .cart = QStringLiteral("[]"), .tableId = 9};
  const DiningTableTableData here{.id = 2, .tableNo = QStringLiteral("3"), .cart = QStringLiteral("[]"), .tableId = 3};
  const DiningTableTableData byNumber{.id = 4, .tableNo = QStringLiteral("3"), .cart = QStringLiteral("[]")};
  // The hold and the running booking would each give reserved; the open check on this table comes
  // before both.
  EXPECT_EQ(deriveStatus(held, {other, here}, bookings, at(20, 30)), TableStatus::occupied);
  // byNumber stands earlier in the list and shows the same number "3", but it has no table id, so
  // it is passed over.
  EXPECT_EQ(checkOn(table, {other, byNumber, here})->id, 2);
  EXPECT_FALSE(checkOn(table, {other, byNumber}).has_value());

  EXPECT_EQ(TableStatuses::label(TableStatus::cleaning), QStringLiteral("Cleaning"));
}

TEST(TableShapeTest, ParsesExactNames) {
  EXPECT_EQ(TableShapes::parse(QStringLiteral("round")), TableShape::round);
  EXPECT_EQ(TableShapes::parse(QStringLiteral("rectangle")), TableShape::rectangle);
  // Names are case-sensitive, and whatever is not recognised becomes a square instead of failing.
  EXPECT_EQ(TableShapes::parse(QStringLiteral("Round")), TableShape::square);
  EXPECT_EQ(TableShapes::parse(QString()), TableShape::square);
  EXPECT_EQ(TableShapes::name(TableShape::rectangle), QStringLiteral("rectangle"));
}

}  // namespace
