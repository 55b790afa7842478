/*
 * Runs the payment method queries against the fixture's database and reads the rows back through
 * the same queries, the table managers or raw SQL. Rows are made with add, which stores the map
 * built by gateway, and are then switched, updated or deleted by the id it returned. Moving the
 * fixture's clock between steps shows which row a write has stamped. setActive leaves at most one
 * row active, while raw SQL can break that rule and then makes activeRow throw. The last test
 * compares the CREATE TABLE text of six tables, so a change to one of those schemas has to be
 * repeated there.
 */
#include "checks_test_support.h"
#include "tables/payment_table.h"
#include "tables/payment_test_table.h"

using tables::JsonMap;
using tables::SqliteException;

namespace {

// The keys go in as gateway, epi, port, and the first test compares the dumped text in that order.
// Sorted keys would put epi first, so reordering these lines breaks that comparison. The port is
// text, which is why the tests expect it in quotes.
JsonMap gateway(const char* address, const char* port = "5000") {
  JsonMap m = JsonMap::object();
  m["gateway"] = address;
  m["epi"] = "EPI-1";
  m["port"] = port;
  return m;
}

class PaymentsTest : public ChecksFixture {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, because the next line dereferences db.
    ChecksFixture::SetUp();
    payments.emplace(*db);
  }
  // Only the name varies. Names are unique in the table, so a second call with a stored name
  // throws SqliteException out of await.
  qint64 add(const char* name) {
    return await(payments->add(QString::fromUtf8(name), QStringLiteral("Card terminal"), QStringLiteral("credit_card"),
                               gateway("192.168.1.20")));
  }
  // Filters the full list instead of asking activeRow, which throws when two rows are active. A
  // broken switch therefore shows up as extra ids in the comparison.
  std::vector<qint64> activeIds() {
    std::vector<qint64> ids;
    for (const auto& row : await(payments->list())) {
      if (row.isActive) ids.push_back(row.id);
    }
    return ids;
  }
  // An optional, so that the queries can be built in SetUp once db is ready and not when the
  // fixture object is constructed.
  std::optional<PaymentQueries> payments;
};

TEST_F(PaymentsTest, ANewMethodIsInactiveAndKeepsItsValues) {
  const qint64 id = add("Card");
  const auto rows = await(payments->list());
  // Stops the test on a wrong count, since front() on an empty vector is undefined.
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows.front();
  EXPECT_EQ(row.id, id);
  EXPECT_FALSE(row.isActive);  // although the column default is true
  EXPECT_EQ(row.name, QStringLiteral("Card"));
  EXPECT_EQ(row.description, QStringLiteral("Card terminal"));
  EXPECT_EQ(row.icon, QStringLiteral("credit_card"));
  // Comparing the dumped text checks the key order and the quoted port as well as the values.
  EXPECT_EQ(row.configs.dump(), R"({"gateway":"192.168.1.20","epi":"EPI-1","port":"5000"})");
  EXPECT_EQ(row.toJson()["configs"]["gateway"], "192.168.1.20");
  EXPECT_EQ(row.toJson()["isActive"], false);

  // the column defaults still apply to rows written without them
  await(db->into(db->paymentTable).insert(PaymentTableCompanion::insert({.name = QStringLiteral("Raw"), .configs = JsonMap::object()})));
  // The Card row is in the table too, so the filter by name picks out the row written just above.
  const auto raw = await(db->managers().paymentTable().filter([](const auto& t) { return t.name.equals("Raw"); }).getSingle());
  EXPECT_TRUE(raw.isActive);
  // A null QString compares equal to an empty one, so this matches the column default ''.
  EXPECT_EQ(raw.description, QString());
  EXPECT_FALSE(raw.icon.has_value());
}

// Follows one switch after another: b on gives [b], a on gives [a], and a again changes nothing.
// The overlapping pair ends with [c], and switching c off leaves the list empty.
TEST_F(PaymentsTest, ActivationLeavesExactlyOneActiveRow) {
  const qint64 a = add("Card");
  const qint64 b = add("Cash");
  const qint64 c = add("Wallet");

  await(payments->setActive(b, true));
  EXPECT_EQ(activeIds(), std::vector<qint64>{b});
  await(payments->setActive(a, true));
  EXPECT_EQ(activeIds(), std::vector<qint64>{a});
  await(payments->setActive(a, true));  // already active
  EXPECT_EQ(activeIds(), std::vector<qint64>{a});
  EXPECT_EQ(await(payments->activeRow())->id, a);

  // two activations started together still leave one
  auto first = payments->setActive(b, true);
  // Started before the first call is awaited, so the two are pending together. The order of the
  // calls decides the result: b goes on, then c replaces it.
  auto second = payments->setActive(c, true);
  await(std::move(first));
  await(std::move(second));
  EXPECT_EQ(activeIds(), std::vector<qint64>{c});

  await(payments->setActive(c, false));
  EXPECT_TRUE(activeIds().empty());
  // No active row is a normal answer, an empty optional, and not an exception.
  EXPECT_FALSE(await(payments->activeRow()).has_value());

  // Gives the next call a row to switch off. Without it, the empty list at the end would prove
  // nothing.
  await(payments->setActive(b, true));
  await(payments->setActive(999, true));  // no such row: every row off, none on
  EXPECT_TRUE(activeIds().empty());
}

// Switching b on also switches a off, and this test tells the two writes apart by their
// timestamps: b gets the new time and a keeps the one it had.
TEST_F(PaymentsTest, ActivationStampsOnlyItsOwnRow) {
  const qint64 a = add("Card");
  const qint64 b = add("Cash");
  await(payments->setActive(a, true));
  const auto before = await(payments->list());
  // The clock takes milliseconds and the check below reads seconds, so 1'900'000'000'000 becomes
  // 1'900'000'000. The value is a whole number of seconds, so nothing is lost to rounding.
  clock.setNowMs(1'900'000'000'000);
  await(payments->setActive(b, true));
  // The indexes below rely on list() giving the rows in the order they were added: 0 is a and 1 is
  // b.
  const auto after = await(payments->list());
  EXPECT_EQ(after[0].updatedAt, before[0].updatedAt);  // switched off, not stamped
  EXPECT_FALSE(after[0].isActive);
  EXPECT_EQ(after[1].updatedAt.toSecsSinceEpoch(), 1'900'000'000);
  EXPECT_EQ(after[1].createdAt, before[1].createdAt);
}

TEST_F(PaymentsTest, UpdateAndDelete) {
  const qint64 a = add("Card");
  const qint64 b = add("Cash");
  clock.setNowMs(1'900'000'000'000);
  // The result is the number of rows changed. Passing nullopt for the icon clears the stored
  // credit_card; it does not mean that the icon is left alone.
  EXPECT_EQ(await(payments->update(a, QStringLiteral("Card 2"), QStringLiteral("Back till"), std::nullopt, gateway("10.0.0.7", "5001"))), 1);
  // The row is copied here, because the list it comes from is a temporary that ends with this
  // statement. The first row is a, which was added first.
  const auto row = await(payments->list()).front();
  EXPECT_EQ(row.name, QStringLiteral("Card 2"));
  EXPECT_EQ(row.description, QStringLiteral("Back till"));
  EXPECT_FALSE(row.icon.has_value());
  EXPECT_EQ(row.configs["port"], "5001");
  EXPECT_EQ(row.updatedAt.toSecsSinceEpoch(), 1'900'000'000);
  EXPECT_FALSE(row.isActive);

  // a name in use fails on the unique constraint, adding or renaming
  EXPECT_THROW(await(payments->update(b, QStringLiteral("Card 2"), QStringLiteral("d"), std::nullopt, gateway("x"))), SqliteException);
  // Cash is still taken, because the refused rename above left b under its old name.
  EXPECT_THROW(add("Cash"), SqliteException);
  // ids that are not stored change nothing and fail nothing
  EXPECT_EQ(await(payments->update(999, QStringLiteral("Ghost"), QStringLiteral("d"), std::nullopt, gateway("x"))), 0);
  EXPECT_EQ(await(payments->remove(999)), 0);
  // Row b has no test rows pointing at it, so the foreign key lets it go and a is left alone.
  EXPECT_EQ(await(payments->remove(b)), 1);
  EXPECT_EQ(await(payments->list()).size(), 1u);
}

// Reading must survive text in the configs column that is not a JSON object. The caller then gets
// an empty map and can look up keys as usual, without catching an exception.
TEST_F(PaymentsTest, ConfigsThatAreNoObjectReadAsAnEmptyMap) {
  const qint64 id = add("Card");
  // The values \[\] and "text" are valid JSON but not objects, while x and {broken do not parse at
  // all. Both kinds must give the same empty map.
  for (const char* stored : {"[]", "x", "\"text\"", "{broken"}) {
    // Raw SQL gets such text past the typed write, which takes a JsonMap. Setting is_active in the
    // same statement makes this the row that activeRow returns.
    await(db->customStatement(QStringLiteral("UPDATE payment_table SET configs = ?, is_active = 1 WHERE id = ?"),
                              {QString::fromUtf8(stored), id}));
    const auto row = await(payments->activeRow());
    ASSERT_TRUE(row.has_value());
    // The type is checked as well as the emptiness, because an empty JSON array would also report
    // empty().
    EXPECT_TRUE(row->configs.is_object()) << stored;
    EXPECT_TRUE(row->configs.empty()) << stored;
    EXPECT_FALSE(row->configs.contains("gateway")) << stored;
  }
  // the declared bound is not enforced on a map
  JsonMap big = JsonMap::object();
  big["gateway"] = std::string(100001, 'g');
  // One row is changed even though the value has more than 100001 characters. Text of 100001
  // characters is refused for the data column of the payment test table further down.
  EXPECT_EQ(await(payments->update(id, QStringLiteral("Card"), QStringLiteral("d"), std::nullopt, big)), 1);
}

TEST_F(PaymentsTest, ReadingTheActiveRowFailsWhenTwoAreActive) {
  add("Card");
  add("Cash");
  // With no WHERE clause both rows become active, a state that setActive would not leave behind.
  await(db->customStatement(QStringLiteral("UPDATE payment_table SET is_active = 1")));
  // Two matches are an error here; activeRow does not quietly pick the first one.
  EXPECT_THROW(await(payments->activeRow()), tables::DatabaseException);
}

TEST_F(PaymentsTest, TestRowsStartEmptyAndFollowTheirPaymentMethod) {
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_test_table")), 0);
  const qint64 card = add("Card");
  const qint64 cash = add("Cash");
  auto tests = db->paymentTestTable;
  // Returns the id of the new row. The description and params_json are left out so that their
  // column defaults apply, and a nullopt method stores a row that belongs to no payment method.
  const auto testRow = [&](const char* name, std::optional<qint64> method) {
    return await(db->into(tests).insert(PaymentTestTableCompanion::insert(
        {.name = QString::fromUtf8(name), .payCode = QStringLiteral("P1"), .data = QString(), .paymentMethodId = method})));
  };
  const qint64 t1 = testRow("first", card);
  const qint64 t2 = testRow("second", card);
  const qint64 t3 = testRow("loose", std::nullopt);

  // foreign keys are on: an unknown method is refused, a referenced method cannot go
  EXPECT_THROW(testRow("ghost", 999), SqliteException);
  // Card still has the test rows t1 and t2, so its removal fails. Cash has none and can go, which
  // leaves one payment row for the reads below.
  EXPECT_THROW(await(payments->remove(card)), SqliteException);
  EXPECT_EQ(await(payments->remove(cash)), 1);

  const auto stored = await(db->select(tests).where(tests.id.equals(t1)).getSingle());
  EXPECT_EQ(stored.description, QString());
  EXPECT_TRUE(stored.paramsJson.is_object() && stored.paramsJson.empty());
  // Without a where clause this write is aimed at all three rows, but the text of 100001
  // characters makes it throw.
  EXPECT_THROW(await(db->update(tests).write(PaymentTestTableCompanion{.data = QString(100001, 'd')})), tables::InvalidDataException);

  // payment -> its test rows, prefetched in the same read or as a manager
  const auto withTests = await(withReferences(db->managers().paymentTable(), {.paymentTestTableRefs = true}));
  ASSERT_EQ(withTests.size(), 1u);
  // Each result is a pair: the row first, then an object that leads to its related rows.
  const auto refs = withTests.front().second.paymentTestTableRefs();
  ASSERT_TRUE(refs.prefetched().has_value());
  // Two and not three, because the loose row has no payment method.
  ASSERT_EQ(refs.prefetched()->size(), 2u);
  EXPECT_EQ(refs.prefetched()->at(0).id, t1);
  EXPECT_EQ(refs.prefetched()->at(1).id, t2);
  EXPECT_EQ(await(refs.count()), 2);
  const auto plain = await(withReferences(db->managers().paymentTable(), PaymentTablePrefetch()));
  // An empty optional means that the rows were not asked for. It does not mean that there are
  // none, as Card still has two.
  EXPECT_FALSE(plain.front().second.paymentTestTableRefs().prefetched().has_value());

  // test row -> its payment method
  const auto testManager = PaymentTestTableTableTableManager(db.get(), tests).orderBy([](const auto& t) {
    // Ordering by id makes the indexes 0, 1 and 2 below stand for t1, t2 and t3.
    return std::vector{t.id.asc()};
  });
  const auto withMethod = await(withReferences(testManager, {.paymentMethodId = true}));
  ASSERT_EQ(withMethod.size(), 3u);
  ASSERT_TRUE(withMethod[0].second.prefetchedPaymentMethod().has_value());
  EXPECT_EQ(withMethod[0].second.prefetchedPaymentMethod()->name, QStringLiteral("Card"));
  EXPECT_EQ(withMethod[2].first.id, t3);
  // The prefetch was asked for, yet the loose row has nothing to load, so both this and the
  // manager on the next line are empty.
  EXPECT_FALSE(withMethod[2].second.prefetchedPaymentMethod().has_value());
  EXPECT_FALSE(withMethod[2].second.paymentMethodId().has_value());
  // For a row with a method, paymentMethodId() gives a manager that can read the payment row on
  // request, apart from the prefetched copy.
  EXPECT_EQ(await(withMethod[1].second.paymentMethodId()->getSingle()).id, card);

  // test rows filtered by fields of their payment row
  const auto byMethod = await(testManager
                                  .filter([](const auto& t) {
                                    // The condition is put on the payment row and not on the test
                                    // row. Card matches for t1 and t2, and the loose row drops out
                                    // because it has no payment row to compare.
                                    return paymentMethodWhere(t, [](const PaymentTableTable& p) { return p.name.equals("Card"); });
                                  })
                                  .get());
  EXPECT_EQ(byMethod.size(), 2u);
  const auto byActive = await(testManager
                                  .filter([](const auto& t) {
                                    // Card was added inactive and is not switched on in this test,
                                    // so the count is 0.
                                    return paymentMethodWhere(t, [](const PaymentTableTable& p) { return p.isActive.equals(true); });
                                  })
                                  .count());
  EXPECT_EQ(byActive, 0);
}

TEST_F(PaymentsTest, TablesAreDeclaredAsStored) {
  // This text replaces both %1 marks in a statement with a single arg call. The %s inside it is
  // left alone, because arg looks for a digit after the percent sign.
  const QString now = QStringLiteral("DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))");
  EXPECT_EQ(db->paymentTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"payment_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"name\" TEXT NOT NULL UNIQUE, "
                           "\"icon\" TEXT NULL, "
                           "\"configs\" TEXT NOT NULL, "
                           "\"is_active\" INTEGER NOT NULL DEFAULT 1 CHECK (\"is_active\" IN (0, 1)), "
                           "\"description\" TEXT NOT NULL DEFAULT '', "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
  // The reference has no ON DELETE clause, so SQLite refuses to delete a payment method that still
  // has test rows.
  EXPECT_EQ(db->paymentTestTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"payment_test_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"name\" TEXT NOT NULL, "
                           "\"pay_code\" TEXT NOT NULL, "
                           "\"description\" TEXT NOT NULL DEFAULT '', "
                           "\"data\" TEXT NOT NULL, "
                           "\"params_json\" TEXT NOT NULL DEFAULT '{}', "
                           "\"payment_method_id\" INTEGER NULL REFERENCES payment_table (id));"));
  // The default type is 'network', whereas the printer queries store 'ip' or 'bluetooth'
  // themselves.
  EXPECT_EQ(db->printerTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"printer_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"name\" TEXT NOT NULL, "
                           "\"model\" TEXT NOT NULL, "
                           "\"location\" TEXT NOT NULL, "
                           "\"is_selected\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_selected\" IN (0, 1)), "
                           "\"is_kitchen_printer\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_kitchen_printer\" IN (0, 1)), "
                           "\"type\" TEXT NOT NULL DEFAULT 'network');"));
  // The table_id column has no REFERENCES clause, so the database accepts a number here without
  // looking for a matching row.
  EXPECT_EQ(db->diningTableTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"dining_table_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"table_no\" TEXT NOT NULL, "
                           "\"cart\" TEXT NOT NULL, "
                           "\"status\" TEXT NOT NULL DEFAULT 'open', "
                           "\"table_id\" INTEGER NULL, "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
  EXPECT_EQ(db->phoneOrderTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"phone_order_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"customer_name\" TEXT NOT NULL, "
                           "\"customer_phone\" TEXT NOT NULL, "
                           "\"cart\" TEXT NOT NULL, "
                           "\"status\" TEXT NOT NULL DEFAULT 'open', "
                           "\"created_at\" INTEGER NOT NULL %1, "
                           "\"updated_at\" INTEGER NOT NULL %1);")
                .arg(now));
  // The unique key is a clause of its own at the end, unlike the UNIQUE written on the name column
  // of payment_table. It covers the digits, so customer_phone may hold the number as it was typed.
  EXPECT_EQ(db->rememberedCallerTable.createTableStatement(),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"remembered_caller_table\" ("
                           "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "\"phone_digits\" TEXT NOT NULL, "
                           "\"customer_phone\" TEXT NOT NULL, "
                           "\"customer_name\" TEXT NOT NULL, "
                           "\"order_count\" INTEGER NOT NULL DEFAULT 0, "
                           "\"last_used_at\" INTEGER NOT NULL %1, "
                           "UNIQUE (\"phone_digits\"));")
                .arg(now));
}

}  // namespace
