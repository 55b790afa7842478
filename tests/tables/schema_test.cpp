/*
 * Pins down the SQL and the metadata that the column declarations produce. No statement is run
 * here: the databases are named ":memory:" and serve only to reach their table objects, and other
 * tests build table objects directly. The create texts are compared as exact strings, so a change
 * to a column's order, type, default or constraint shows up as a failure. The last test covers
 * copying of table objects, whose columns need the alias of the object they belong to.
 */
#include <gtest/gtest.h>

#include "db_test_support.h"

TEST(SchemaTest, FloorTablesCreateTextFollowsTheirColumns) {
  AppDatabase db(AppDatabase::openConnection(QStringLiteral(":memory:")));
  // strftime('%s') gives Unix seconds as text, hence the cast to INTEGER. The %s isn't a numbered
  // place marker, so QString::arg leaves it alone and fills just the two %1 markers in each text.
  const QString now = QStringLiteral("DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))");
  // The SQL carries no trace of the length limit on the name; validateIntegrity is where a name
  // that is too short gets refused.
  EXPECT_EQ(db.floorTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"floor_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"name\" TEXT NOT NULL, "
                           "\"sort_order\" INTEGER NOT NULL DEFAULT 0, "
                           "\"server_id\" INTEGER NULL, "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
  // Defaults of REAL columns are written with a decimal point, so 96 appears as 96.0, while the
  // INTEGER default of seats is a plain 4.
  EXPECT_EQ(db.restaurantTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"restaurant_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"floor_id\" INTEGER NOT NULL, "
                           "\"table_no\" TEXT NOT NULL, "
                           "\"seats\" INTEGER NOT NULL DEFAULT 4, "
                           "\"shape\" TEXT NOT NULL DEFAULT 'square', "
                           "\"pos_x\" REAL NOT NULL DEFAULT 0.0, "
                           "\"pos_y\" REAL NOT NULL DEFAULT 0.0, "
                           "\"width\" REAL NOT NULL DEFAULT 96.0, "
                           "\"height\" REAL NOT NULL DEFAULT 96.0, "
                           "\"rotation\" REAL NOT NULL DEFAULT 0.0, "
                           "\"reserved_note\" TEXT NULL, "
                           "\"reserved_at\" INTEGER NULL, "
                           "\"server_id\" INTEGER NULL, "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
  // The start and end times are NOT NULL without a default, so an insert has to supply them. An
  // empty text default is still written out, as ''.
  EXPECT_EQ(db.reservationTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"reservation_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"table_id\" INTEGER NOT NULL, "
                           "\"guest_name\" TEXT NOT NULL, "
                           "\"guest_phone\" TEXT NOT NULL DEFAULT '', "
                           "\"party_size\" INTEGER NOT NULL DEFAULT 2, "
                           "\"starts_at\" INTEGER NOT NULL, "
                           "\"ends_at\" INTEGER NOT NULL, "
                           "\"status\" TEXT NOT NULL DEFAULT 'booked', "
                           "\"note\" TEXT NOT NULL DEFAULT '', "
                           "\"server_id\" INTEGER NULL, "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
}

TEST(SchemaTest, BooleansReferencesUniquesAndTableLevelKeys) {
  TestFlagTableTable flags;
  // A boolean becomes an INTEGER whose CHECK admits 0 and 1 only. Its default "1" is copied into
  // the SQL as it is, while defaultsText puts quotes around the {} of the map. The length bounds
  // on name and configs leave nothing in the SQL.
  EXPECT_EQ(flags.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"test_flag_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"name\" TEXT NOT NULL UNIQUE, "
                           "\"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), "
                           "\"configs\" TEXT NOT NULL DEFAULT '{}', "
                           "\"parent_id\" INTEGER NULL REFERENCES test_flag_table (id));"));
  // Keys declared after the columns, as the photo and caller tables need.
  tables::ColumnSpec key = tables::col().primaryKey().finish<qint64>("id", "id");
  tables::ColumnSpec phone = tables::col().tableUnique().defaultsText("it's").finish<QString>("phone_digits", "phoneDigits");
  EXPECT_TRUE(key.isIntegerKey());
  // SQLite fills in an INTEGER PRIMARY KEY by itself when an insert leaves it out, so the key
  // isn't required.
  EXPECT_FALSE(key.requiredOnInsert());
  // The quote inside the default is doubled, so it's becomes 'it''s'. A table-level unique adds no
  // UNIQUE to the column's own definition.
  EXPECT_EQ(phone.definition(), QStringLiteral("\"phone_digits\" TEXT NOT NULL DEFAULT 'it''s'"));
}

TEST(SchemaTest, TableInfoMembers) {
  AppDatabase db(AppDatabase::openConnection(QStringLiteral(":memory:")));
  EXPECT_EQ(db.schemaVersion(), 35);
  std::vector<QString> names;
  for (const auto* t : db.allTables()) names.push_back(t->actualTableName());
  // Order counts here as well as content, so a table added to the database must also be added to
  // this list at the same position.
  EXPECT_EQ(names, (std::vector<QString>{"holded_cart_table", "dining_table_table", "phone_order_table",
                                         "remembered_caller_table", "order_table", "setting_table", "product_table",
                                         "product_sync_table", "category_table", "printer_table", "payment_table",
                                         "payment_test_table", "time_punch_table", "staff_shift_table", "photo_table",
                                         "photo_folder_table", "floor_table", "restaurant_table", "reservation_table",
                                         "scheduled_shift_table"}));
  // Equal sizes mean that no entities beyond the tables are listed.
  EXPECT_EQ(db.allSchemaEntities().size(), db.allTables().size());
  EXPECT_EQ(db.floorTable.attachedDatabase(), &db);
  EXPECT_EQ(db.floorTable.aliasedName(), QStringLiteral("floor_table"));
  // SQLite uses the name excluded for the incoming row in an upsert. An alias changes the name
  // used in expressions, while the actual table name stays the same.
  const auto aliased = db.floorTable.createAlias(QStringLiteral("excluded"));
  EXPECT_EQ(aliased.aliasedName(), QStringLiteral("excluded"));
  EXPECT_EQ(aliased.actualTableName(), QStringLiteral("floor_table"));
  EXPECT_FALSE(aliased == db.floorTable);
  // Equality takes the alias into account: a copy under the table's own name equals the original,
  // one under another name doesn't.
  EXPECT_TRUE(db.floorTable.createAlias(QStringLiteral("floor_table")) == db.floorTable);
  // An assertion, not an expectation, because front() on an empty list in the next line would be
  // undefined behaviour.
  ASSERT_EQ(db.floorTable.primaryKey().size(), 1u);
  EXPECT_EQ(db.floorTable.primaryKey().front()->sqlName, QStringLiteral("id"));
  EXPECT_TRUE(db.floorTable.uniqueKeys().empty());
  EXPECT_EQ(db.floorTable.sortOrder.name(), QStringLiteral("sort_order"));
  std::vector<QString> required;
  for (const auto& c : db.reservationTable.columns()) {
    if (c.requiredOnInsert()) required.push_back(c.fieldName);
  }
  // Columns drop out of this list if they have a default, accept null or are the auto-increment
  // id, which leaves four of them. The names are field names, not SQL names.
  EXPECT_EQ(required, (std::vector<QString>{"tableId", "guestName", "startsAt", "endsAt"}));
}

// ORDER is an SQL keyword, so the statement would be a syntax error without quotes around that
// column. The beginning, one stretch in the middle and the end are compared as text, and the
// column count covers the total.
TEST(SchemaTest, OrderTableQuotesItsKeywordColumnAndKeepsItsUniques) {
  OrderTableTable orders;
  const QString sql = orders.createTableStatement();
  EXPECT_TRUE(sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"order_table\" ("
                                            "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                            "\"invoice_no\" INTEGER NOT NULL UNIQUE, "
                                            "\"order\" TEXT NOT NULL, ")));
  EXPECT_TRUE(sql.contains(QStringLiteral("\"client_order_id\" TEXT NULL UNIQUE, \"sync_status\" TEXT NOT NULL DEFAULT 'pending', ")));
  EXPECT_TRUE(sql.endsWith(QStringLiteral("\"tip_staff_name\" TEXT NULL, \"till_session_id\" INTEGER NULL, "
                                          "\"may_be_on_server\" INTEGER NOT NULL DEFAULT 0 CHECK (\"may_be_on_server\" IN (0, 1)));")));
  EXPECT_EQ(orders.columns().size(), 32u);
}

TEST(SchemaTest, CopiesOfATableInfoObjectOutliveTheOriginal) {
  // Made without a database and under the alias "a", which differs from the real table name, so a
  // copy that lost the alias would show it.
  auto original = std::make_unique<FloorTableTable>(nullptr, QStringLiteral("a"));
  FloorTableTable copy(*original);
  // Starts under the default name, so the assignment has to replace an alias already in place.
  FloorTableTable assigned;
  assigned = *original;
  // The original is destroyed before the copies are read. Columns that still referred to it, and
  // not to their new owner, would be using freed memory in the checks below.
  original.reset();
  EXPECT_EQ(copy.name.expr().sql, QStringLiteral("\"a\".\"name\""));
  EXPECT_EQ(assigned.sortOrder.asc().sql, QStringLiteral("\"a\".\"sort_order\" ASC"));
  EXPECT_EQ(assigned.aliasedName(), QStringLiteral("a"));
}
