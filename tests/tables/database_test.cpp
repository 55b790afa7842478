/*
 * Drives the typed query layer over a fixture database and checks what reaches SQLite, what comes
 * back and what is refused. A test usually writes through companions, the objects that hold the
 * columns to write, and reads back through typed selects; raw SQL shows the stored form or goes
 * round the layer on purpose. await gives a call's result or throws its exception, so refusals
 * show up as InvalidDataException from validation, SqliteException from the engine or
 * DatabaseException from the layer. Steps within a test build on the rows left by earlier ones, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include "db_test_support.h"

using tables::DatabaseException;
using tables::InvalidDataException;
using tables::JsonMap;
using tables::SqliteException;
using tables::SqlValue;

namespace {

// Reads the first column of the first row as an integer. No row gives -1, which keeps an empty
// result apart from a real 0.
qint64 scalar(AppDatabase& db, const QString& sql, std::vector<SqlValue> args = {}) {
  const auto rows = await(db.customSelect(sql, std::move(args)));
  qint64 n = -1;
  if (!rows.empty()) tables::fromSql(rows.front().at(0), n);
  return n;
}

}  // namespace

using DatabaseTest = DbFixture;

TEST_F(DatabaseTest, NewFileGetsTheSchemaVersionAndForeignKeys) {
  // A literal, so raising the schema version means changing this number too.
  EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA user_version")), 35);
  // SQLite keeps this setting per connection and normally starts with it off; the orphan check in
  // BooleansAndJsonMaps depends on it.
  EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA foreign_keys")), 1);
  EXPECT_EQ(scalar(*db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                       "('floor_table', 'restaurant_table', 'reservation_table')")),
            3);
  const auto mode = await(db->customSelect(QStringLiteral("PRAGMA journal_mode")));
  EXPECT_EQ(std::get<QString>(mode.front().at(0)), QStringLiteral("wal"));
  // In WAL mode FULL syncs the log at each commit, while NORMAL can lose the latest commits on a
  // power cut.
  EXPECT_EQ(scalar(*db, QStringLiteral("PRAGMA synchronous")), 2);  // FULL
}

TEST_F(DatabaseTest, FloorPlanRowsTakeTheirDefaults) {
  // Whole seconds, as the column stores them. A bound in milliseconds could lie after the
  // truncated creation time and fail the check.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const qint64 floorId = await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QStringLiteral("Main Floor")})));
  const auto floor = await(db->select(db->floorTable).where(db->floorTable.id.equals(floorId)).getSingle());
  EXPECT_EQ(floor.name, QStringLiteral("Main Floor"));
  EXPECT_EQ(floor.sortOrder, 0);
  EXPECT_FALSE(floor.serverId.has_value());
  EXPECT_GE(floor.createdAt.toSecsSinceEpoch(), before);
  EXPECT_LE(floor.createdAt.toSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(floor.createdAt, floor.updatedAt);

  const qint64 tableId =
      await(db->into(db->restaurantTable).insert(RestaurantTableCompanion::insert({.floorId = 999, .tableNo = QStringLiteral("T1")})));
  const auto table = await(db->select(db->restaurantTable).where(db->restaurantTable.id.equals(tableId)).getSingle());
  EXPECT_EQ(table.floorId, 999);  // no foreign key: a missing floor is accepted
  EXPECT_EQ(table.shape, QStringLiteral("square"));
  EXPECT_EQ(table.width, 96.0);
  EXPECT_EQ(table.height, 96.0);
  EXPECT_EQ(table.seats, 4);
  EXPECT_EQ(table.posX, 0.0);
  EXPECT_EQ(table.posY, 0.0);
  EXPECT_EQ(table.rotation, 0.0);
  EXPECT_FALSE(table.reservedAt.has_value());
  EXPECT_FALSE(table.reservedNote.has_value());

  // A whole second, so the value read back can equal this one exactly. The booking lasts 5400
  // seconds, or 90 minutes, and names a table id that has no row, which the insert accepts.
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'040);
  await(db->into(db->reservationTable)
            .insert(ReservationTableCompanion::insert(
                {.tableId = 12345, .guestName = QStringLiteral("Ann"), .startsAt = start, .endsAt = start.addSecs(5400)})));
  const auto booking = await(db->select(db->reservationTable).getSingle());
  EXPECT_EQ(booking.partySize, 2);
  EXPECT_EQ(booking.guestPhone, QString());
  EXPECT_EQ(booking.note, QString());
  EXPECT_EQ(booking.status, QStringLiteral("booked"));
  EXPECT_EQ(booking.startsAt, start);
  EXPECT_FALSE(booking.serverId.has_value());
}

// Covers two writes that stop before SQLite: a value that fails validation throws, and an update
// with no column set returns 0. Dropping the table proves the second, since any statement on it
// would then fail.
TEST_F(DatabaseTest, RefusedWritesRunNoSql) {
  // empty name: refused before SQL, nothing written
  EXPECT_THROW(await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QString()}))), InvalidDataException);
  // The upper end of the length rule: 61 characters are too many.
  EXPECT_THROW(await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QString(61, 'n')}))),
               InvalidDataException);
  // Has to be counted before the table is dropped below.
  EXPECT_EQ(await(db->select(db->floorTable).count()), 0);

  // no present holder: 0 rows, and no statement (it would fail on a missing table)
  EXPECT_EQ(await(db->update(db->floorTable).write(FloorTableCompanion{})), 0);
  await(db->customStatement(QStringLiteral("DROP TABLE floor_table")));
  EXPECT_EQ(await(db->update(db->floorTable).write(FloorTableCompanion{})), 0);
  // The counterpart: with one column set the update does reach SQLite and fails on the missing
  // table.
  EXPECT_THROW(await(db->update(db->floorTable).write(FloorTableCompanion{.sortOrder = 1})), SqliteException);
}

TEST_F(DatabaseTest, DateTimesRoundTripToTheSecond) {
  // The 999 milliseconds tell cutting from rounding: the stored second is 1'700'000'000, where
  // rounding would give 1'700'000'001. The JSON form is in milliseconds again, so it ends in 000.
  const QDateTime written = QDateTime::fromMSecsSinceEpoch(1'700'000'000'999);
  await(db->into(db->restaurantTable)
            .insert(RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QStringLiteral("A"), .reservedAt = written})));
  const auto first = await(db->select(db->restaurantTable).getSingle());
  // Read a second time so that equality and hash are compared between two separately mapped
  // records.
  const auto second = await(db->select(db->restaurantTable).getSingle());
  EXPECT_EQ(first.reservedAt->toMSecsSinceEpoch(), 1'700'000'000'000);
  EXPECT_EQ(first.reservedAt->timeSpec(), Qt::LocalTime);
  EXPECT_EQ(first.toJson()["reservedAt"], 1'700'000'000'000LL);
  EXPECT_EQ(scalar(*db, QStringLiteral("SELECT reserved_at FROM restaurant_table")), 1'700'000'000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(qHash(first), qHash(second));
}

TEST_F(DatabaseTest, BooleansAndJsonMaps) {
  // Sent as raw SQL because a typed bool cannot hold 2; the refusal comes from SQLite itself.
  EXPECT_THROW(await(db->customStatement(QStringLiteral("INSERT INTO test_flag_table (name, is_active) VALUES (?, ?)"),
                                         {QStringLiteral("two"), qint64(2)})),
               SqliteException);
  // The first text is valid JSON but not an object, the second is not JSON at all. Both read as an
  // empty map instead of throwing. The text doubles as the row's name so that each row can be
  // fetched alone.
  for (const char* text : {"[]", "x"}) {
    await(db->customStatement(QStringLiteral("INSERT INTO test_flag_table (name, configs) VALUES (?, ?)"),
                              {QString::fromLatin1(text), QString::fromLatin1(text)}));
    const auto row = await(db->select(flags).where(flags.name.equals(QString::fromLatin1(text))).getSingle());
    EXPECT_EQ(row.configs, JsonMap::object()) << text;
    EXPECT_TRUE(row.isActive);
  }
  JsonMap big = JsonMap::object();
  // A long value, to show that the map comes back whole and not cut short.
  big["k"] = std::string(100'001, 'a');
  await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("big"), .isActive = false, .configs = big})));
  const auto row = await(db->select(flags).where(flags.name.equals("big")).getSingle());
  EXPECT_EQ(row.configs, big);
  EXPECT_FALSE(row.isActive);
  EXPECT_EQ(row.toJson()["configs"], big);
  EXPECT_EQ(row.toJson()["isActive"], false);
  // the reference is a real foreign key
  EXPECT_THROW(await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("orphan"), .parentId = qint64(777)}))),
               SqliteException);
}

TEST_F(DatabaseTest, SelectsOrdersLimitsCountsAndJoins) {
  // Inserted as B, A, C, with A and B sharing sort order 1, so only the second sort key decides
  // between those two.
  for (auto [name, order] : std::vector<std::pair<const char*, int>>{{"B", 1}, {"A", 1}, {"C", 0}}) {
    await(db->into(db->floorTable).insert(FloorTableCompanion::insert({.name = QString::fromLatin1(name), .sortOrder = order})));
  }
  auto& f = db->floorTable;
  // C leads with 0, then the id puts B before A because B was inserted first. Sorting the tie by
  // name would give A before B.
  const auto ordered = await(db->select(f).orderBy({f.sortOrder.asc(), f.id.asc()}).get());
  QStringList names;
  for (const auto& r : ordered) names << r.name;
  EXPECT_EQ(names, (QStringList{"C", "B", "A"}));
  const auto last = await(db->select(f).orderBy({f.name.desc()}).limit(1).get());
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last.front().name, QStringLiteral("C"));
  EXPECT_EQ(await(db->select(f).where(f.sortOrder.equals(1)).count()), 2);
  EXPECT_FALSE(await(db->select(f).where(f.name.equals("Z")).getSingleOrNull()).has_value());
  // Two rows match, and the call throws rather than pick one. It returns empty only for no match,
  // where getSingle below throws as well.
  EXPECT_THROW(await(db->select(f).where(f.sortOrder.equals(1)).getSingleOrNull()), DatabaseException);
  EXPECT_THROW(await(db->select(f).where(f.name.equals("Z")).getSingle()), DatabaseException);
  // Both conditions hold for A and C: their names are in the list and neither has a server id.
  EXPECT_EQ(await(db->select(f).where(f.name.isIn(std::vector<QString>{"A", "C"}) && !f.serverId.isNotNull()).count()), 2);
  // a value that looks like SQL stays a value
  EXPECT_EQ(await(db->select(f).where(f.name.equals("A' OR '1'='1")).count()), 0);

  // The last of C, B, A, so this is the id of A. Both tables go to A, which leaves B and C without
  // any.
  const qint64 floorA = ordered.back().id;
  await(db->into(db->restaurantTable).insert(RestaurantTableCompanion::insert({.floorId = floorA, .tableNo = QStringLiteral("T1")})));
  await(db->into(db->restaurantTable).insert(RestaurantTableCompanion::insert({.floorId = floorA, .tableNo = QStringLiteral("T2")})));
  auto& t = db->restaurantTable;
  // The outer join keeps B although it has no tables. Counting t.id skips nulls, so B gets 0,
  // where counting rows would give 1 for its single null-filled row. The condition drops C before
  // grouping.
  const auto joined = await(db->selectJoined(f)
                                .join(tables::JoinKind::LeftOuter, t, t.floorId.equalsColumn(f.id))
                                .addColumns({t.id.count()})
                                .where(f.name.equals("A") || f.name.equals("B"))
                                .groupBy({f.id.expr()})
                                .orderBy({f.name.asc()})
                                .get());
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0].readTable(f).name, QStringLiteral("A"));
  // The index counts the added columns, not those of the floor table, so 0 is the table count.
  EXPECT_EQ(joined[0].read<qint64>(0), 2);
  EXPECT_EQ(joined[1].readTable(f).name, QStringLiteral("B"));
  EXPECT_EQ(joined[1].read<qint64>(0), 0);
  // Without grouping there is one row for each floor and table pair, and a floor with no table
  // still gives one row.
  const auto plain = await(db->selectJoined(f)
                               .join(tables::JoinKind::LeftOuter, t, t.floorId.equalsColumn(f.id))
                               .orderBy({f.name.asc(), t.tableNo.asc()})
                               .get());
  ASSERT_EQ(plain.size(), 4u);  // A with two tables, B and C with none
  EXPECT_EQ(plain[0].readTableOrNull(t)->tableNo, QStringLiteral("T1"));
  EXPECT_EQ(plain[1].readTable(t).tableNo, QStringLiteral("T2"));
  EXPECT_EQ(plain[2].readTable(f).name, QStringLiteral("B"));
  // B's row has only nulls on the table side, which reads as no record. Use this form for the
  // outer side of a join, where a row may be missing.
  EXPECT_FALSE(plain[2].readTableOrNull(t).has_value());
}

TEST_F(DatabaseTest, InsertModesUpdatesReplaceAndDelete) {
  auto& f = db->floorTable;
  // This id is the conflict key for the upserts below and has to survive them, as later steps look
  // the row up by it.
  const qint64 id = await(db->into(f).insert(FloorTableCompanion::insert({.name = QStringLiteral("One")})));
  // The first insert stands outside the expectation, so it must succeed; only the repeated name
  // may throw.
  EXPECT_THROW(await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("u")})));
               await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("u")}))),
               SqliteException);  // UNIQUE seen by SQLite only

  // upsert on the key updates the proposed columns
  await(db->into(f).insertOnConflictUpdate(FloorTableCompanion{.id = id, .name = QStringLiteral("Renamed"), .sortOrder = 5}));
  auto row = await(db->select(f).where(f.id.equals(id)).getSingle());
  EXPECT_EQ(row.name, QStringLiteral("Renamed"));
  EXPECT_EQ(row.sortOrder, 5);
  // upsert that writes other columns on a conflict than on an insert
  await(db->into(f).insertOrUpdate(FloorTableCompanion{.id = id, .name = QStringLiteral("Ignored"), .sortOrder = 1},
                                   FloorTableCompanion{.sortOrder = 8}));
  // The key exists, so only the second companion is applied: sort order becomes 8, while "Ignored"
  // and 1 are dropped.
  row = await(db->select(f).where(f.id.equals(id)).getSingle());
  EXPECT_EQ(row.name, QStringLiteral("Renamed"));
  EXPECT_EQ(row.sortOrder, 8);
  // With no id there is no conflict, so the first companion is inserted and the sort order is the
  // default 0, not the 8 meant for a conflict.
  const qint64 fresh = await(db->into(f).insertOrUpdate(FloorTableCompanion::insert({.name = QStringLiteral("Fresh")}),
                                                        FloorTableCompanion{.sortOrder = 8}));
  EXPECT_EQ(await(db->select(f).where(f.id.equals(fresh)).getSingle()).sortOrder, 0);
  // Leaves one row again, which the count and the getSingle calls below rely on.
  await(db->deleteFrom(f).where(f.id.equals(fresh)).go());
  // insert or replace of a whole record
  await(db->into(f).insert(row.copyWith({.name = QStringLiteral("Replaced")}), tables::InsertMode::InsertOrReplace));
  // The copy kept its id, so it took the place of the old row; a new key would have made two rows.
  EXPECT_EQ(await(db->select(f).count()), 1);
  // replace by key, with a nullable set
  row = await(db->select(f).getSingle());
  // True means that a row with this key was found and written.
  EXPECT_TRUE(await(db->update(f).replace(row.copyWith({.serverId = qint64(77)}))));
  EXPECT_EQ(await(db->select(f).getSingle()).serverId, 77);
  // update writes only present columns, on matching rows
  await(db->into(f).insert(FloorTableCompanion::insert({.name = QStringLiteral("Two")})));
  EXPECT_EQ(await(db->update(f).where(f.name.equals("Two")).write(FloorTableCompanion{.sortOrder = 9})), 1);
  EXPECT_EQ(await(db->select(f).where(f.name.equals("Two")).getSingle()).sortOrder, 9);
  // The row that did not match keeps the 8 it got from the upsert.
  EXPECT_EQ(await(db->select(f).where(f.id.equals(id)).getSingle()).sortOrder, 8);
  // Updates are validated like inserts. The refusal comes before any row is touched, even though
  // no condition limits this write.
  EXPECT_THROW(await(db->update(f).write(FloorTableCompanion{.name = QString()})), InvalidDataException);
  // without a condition every row
  EXPECT_EQ(await(db->update(f).write(FloorTableCompanion{.serverId = std::nullopt})), 2);
  EXPECT_EQ(await(db->deleteFrom(f).where(f.name.equals("Two")).go()), 1);
  // A delete without a condition also takes every row; just one is left by now.
  EXPECT_EQ(await(db->deleteFrom(f).go()), 1);
  EXPECT_EQ(await(db->select(f).count()), 0);
}

TEST_F(DatabaseTest, BatchesAndTransactionsAreOneUnit) {
  auto& f = db->floorTable;
  auto& t = db->restaurantTable;
  // The statements run in the order they are added, so the update finds the table "2" inserted
  // just before it.
  await(db->batch([&](tables::Batch& b) {
    b.insert(f, FloorTableCompanion::insert({.name = QStringLiteral("F")}));
    b.insertAll(t, std::vector<RestaurantTableCompanion>{RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QStringLiteral("1")}),
                                                         RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QStringLiteral("2")})});
    b.update(t, RestaurantTableCompanion{.posX = 12.0}, t.tableNo.equals("2"));
  }));
  EXPECT_EQ(await(db->select(t).where(t.posX.equals(12.0)).count()), 1);

  // a failing batch writes nothing
  EXPECT_THROW(await(db->batch([&](tables::Batch& b) {
                 // Valid on its own, so the unchanged count below can only come from the rollback
                 // caused by the next statement.
                 b.insert(f, FloorTableCompanion::insert({.name = QStringLiteral("G")}));
                 b.customStatement(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
               })),
               SqliteException);
  EXPECT_EQ(await(db->select(f).count()), 1);

  // a transaction that throws rolls back
  EXPECT_THROW(await(db->transaction<void>([&](tables::Session& s) {
                 // Passing the session makes the insert part of this transaction and runs it at
                 // once, with nothing to await. The row is really written before the throw takes
                 // it back.
                 db->into(f).insert(s, FloorTableCompanion::insert({.name = QStringLiteral("H")}));
                 throw DatabaseException(QStringLiteral("stop"));
               })),
               DatabaseException);
  EXPECT_EQ(await(db->select(f).count()), 1);
  const qint64 n = await(db->transaction<qint64>([&](tables::Session& s) {
    db->into(f).insert(s, FloorTableCompanion::insert({.name = QStringLiteral("I")}));
    return db->select(f).count(s);
  }));
  EXPECT_EQ(n, 2);
}

// Counts how often a watched query runs. The layer's own writes to the watched table trigger it;
// raw statements, writes to other tables and refused writes do not.
TEST_F(DatabaseTest, WatchFiresAfterLayerWritesOnly) {
  auto& f = db->floorTable;
  auto watch = db->select(f).orderBy({f.id.asc()}).watch();
  // Lets the first run finish, so that later counts start from a known 1. Each further check
  // drains first as well, or a run still queued would be missed.
  drain(db->connection());
  ASSERT_EQ(watch->runs(), 1);
  EXPECT_TRUE(watch->latest()->empty());

  await(db->into(f).insert(FloorTableCompanion::insert({.name = QStringLiteral("A")})));
  drain(db->connection());
  EXPECT_EQ(watch->runs(), 2);
  EXPECT_EQ(watch->latest()->size(), 1u);

  // Raw SQL changes the table without telling the watch, so its latest result still holds one row
  // while the table has two.
  await(db->customStatement(QStringLiteral("INSERT INTO floor_table (name) VALUES (?)"), {QStringLiteral("raw")}));
  drain(db->connection());
  EXPECT_EQ(watch->runs(), 2);

  // a write to another table does not re-run it; a failed write does not either
  await(db->into(db->restaurantTable).insert(RestaurantTableCompanion::insert({.floorId = 1, .tableNo = QStringLiteral("x")})));
  EXPECT_THROW(await(db->into(f).insert(FloorTableCompanion::insert({.name = QString()}))), InvalidDataException);
  drain(db->connection());
  EXPECT_EQ(watch->runs(), 2);

  // Has no condition, so it also changes the raw row. That is why the count watched below is 2.
  await(db->update(f).write(FloorTableCompanion{.sortOrder = 3}));
  drain(db->connection());
  EXPECT_EQ(watch->runs(), 3);
  EXPECT_EQ(watch->latest()->size(), 2u);  // the raw row shows up once the query runs again

  auto count = db->select(f).where(f.sortOrder.equals(3)).watchCount();
  drain(db->connection());
  EXPECT_EQ(*count->latest(), 2);
}

// One manager comes from the database's own set, the other from a set built here. Each must see
// the other's writes at once, so neither may keep rows of its own.
TEST_F(DatabaseTest, TwoManagersOfOneTableActOnTheSameRows) {
  auto first = db->managers().manager(db->floorTable);
  auto second = AppDatabaseManager(db.get()).manager(db->floorTable);
  await(first.create(FloorTableCompanion::insert({.name = QStringLiteral("M1")})));
  await(second.create(FloorTableCompanion::insert({.name = QStringLiteral("M2"), .sortOrder = 1})));
  EXPECT_EQ(await(second.count()), 2);
  EXPECT_EQ(await(first.filter([](const FloorTableTable& t) { return t.name.equals("M2"); }).getSingle()).sortOrder, 1);
  // Changes M1 from 0 to 7 through the manager that did not create it. The descending sort below
  // then puts it ahead of M2 with 1, and the filter on 7 removes it alone.
  EXPECT_EQ(await(second.filter([](const FloorTableTable& t) { return t.name.equals("M1"); }).update({.sortOrder = 7})), 1);
  const auto rows = await(first.orderBy([](const FloorTableTable& t) { return std::vector{t.sortOrder.desc()}; }).get());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.front().name, QStringLiteral("M1"));
  EXPECT_FALSE(await(first.filter([](const FloorTableTable& t) { return t.name.equals("none"); }).getSingleOrNull()).has_value());
  EXPECT_EQ(await(first.filter([](const FloorTableTable& t) { return t.sortOrder.equals(7); }).remove()), 1);
  EXPECT_EQ(await(second.remove()), 1);  // no filter: every row
  EXPECT_EQ(await(first.count()), 0);

  // a filter through a reference: rows whose parent matches
  const qint64 parent = await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("parent")})));
  await(db->into(flags).insert(TestFlagTableCompanion::insert({.name = QStringLiteral("child"), .parentId = parent})));
  // The reference points back into the same table, so the parent side needs a name of its own to
  // tell its columns from the child's.
  const auto parents = flags.createAlias(QStringLiteral("parent_flags"));
  // Keeps rows whose parentId is the key of a row named "parent". The parent row has no parentId
  // and drops out, so getSingle finds exactly the child.
  auto children = db->managers().manager(flags).filter(
      [&](const TestFlagTableTable& t) { return t.parentId.isKeyOf(parents, parents.name.equals("parent")); });
  EXPECT_EQ(await(children.getSingle()).name, QStringLiteral("child"));
}

TEST_F(DatabaseTest, RawStatementsBindTheirValues) {
  // An empty SqlValue binds as null, which the isNull check below reads back.
  await(db->customStatement(QStringLiteral("INSERT INTO floor_table (name, sort_order, server_id) VALUES (?, ?, ?)"),
                            {QStringLiteral("R"), qint64(4), SqlValue{}}));
  const auto rows = await(db->customSelect(QStringLiteral("SELECT name, server_id FROM floor_table WHERE sort_order = ?"), {qint64(4)}));
  ASSERT_EQ(rows.size(), 1u);
  // Cells can be read by column name or by position; the lookup by name gives something to
  // dereference, not the value itself.
  EXPECT_EQ(std::get<QString>(*rows.front().find(QStringLiteral("name"))), QStringLiteral("R"));
  EXPECT_TRUE(tables::isNull(rows.front().at(1)));
  // A placeholder without a value is an error here, although SQLite alone would read an unbound
  // parameter as null.
  EXPECT_THROW(await(db->customStatement(QStringLiteral("SELECT ?"), {})), SqliteException);
  // a row whose non-nullable column reads null cannot be mapped
  await(db->customStatement(QStringLiteral("CREATE TABLE loose (id INTEGER, name TEXT)")));
  await(db->customStatement(QStringLiteral("INSERT INTO loose VALUES (1, NULL)")));
  // Builds one row from literals under the floor table's column names. server_id may be null, so
  // the null name is what makes the mapping throw.
  const auto loose = await(db->customSelect(QStringLiteral("SELECT 1 AS id, NULL AS name, 0 AS sort_order, NULL AS server_id, 0 AS created_at, 0 AS updated_at")));
  EXPECT_THROW(db->floorTable.map(loose.front()), DatabaseException);
}
