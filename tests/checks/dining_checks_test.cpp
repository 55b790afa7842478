/*
 * Tests the queries behind open checks on a fresh SQLite file: opening, renumbering, listing,
 * searching, joining, watching and removing. The fixture builds its query object on the database
 * that the base fixture has just opened. Rows that need a chosen id go in through insertCheck,
 * past the in-use test of openCheck. Change times come from the fake clock, so a test sets it
 * before the write whose stamp or order it reads back. Refusals come in two kinds: a
 * CustomException, whose message is compared, and an InvalidDataException for text outside its
 * bounds.
 */
#include <nlohmann/json.hpp>

#include "checks_test_support.h"
#include "tables/dining_table_table.h"

using tables::InvalidDataException;

namespace {

class DiningChecksTest : public ChecksFixture {
 protected:
  void SetUp() override {
    ChecksFixture::SetUp();
    // Must follow the base SetUp: before it db is null, and this line would dereference it.
    checks.emplace(*db);
  }
  // A check with a chosen id, as the floor plan leaves them after other checks were paid.
  void insertCheck(qint64 id, const QString& number, const QString& cart, std::optional<qint64> tableId = {}) {
    // Writes the row directly, so neither the id nor the number passes through openCheck. The
    // table id stays empty unless one is given.
    await(db->into(db->diningTableTable)
              .insert(DiningTableTableCompanion::insert({.id = id, .tableNo = number, .cart = cart, .tableId = tableId})));
  }
  std::vector<QString> numbers(const std::vector<DiningTableTableData>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) out.push_back(r.tableNo);
    return out;
  }
  // Optional because the query object needs an open database, which does not exist yet when the
  // fixture is constructed.
  std::optional<DiningTableQueries> checks;
};

TEST_F(DiningChecksTest, OpenTakesDefaultsAndRefusesANumberInUse) {
  const qint64 id = await(checks->openCheck(QStringLiteral("Table 5"), QStringLiteral("[]"), 12));
  const auto row = await(checks->checkById(id));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->tableNo, QStringLiteral("Table 5"));
  EXPECT_EQ(row->cart, QStringLiteral("[]"));
  EXPECT_EQ(row->status, QStringLiteral("open"));
  EXPECT_EQ(row->tableId, 12);

  // The floor table id differs here (none instead of 12), yet the open is refused: the number
  // alone decides.
  EXPECT_EQ(failure(checks->openCheck(QStringLiteral("Table 5"), QStringLiteral("[]"), std::nullopt)),
            QStringLiteral("Table \"Table 5\" is already in use. Pay or remove it first."));
  EXPECT_EQ(await(checks->allChecks()).size(), 1u);

  // numbers compare exactly: a trailing space makes another number
  const qint64 other = await(checks->openCheck(QStringLiteral("Table 5 "), QStringLiteral("[]"), std::nullopt));
  EXPECT_FALSE(await(checks->checkById(other))->tableId.has_value());
  // The exact match still finds the first check although "Table 5 " now exists too; in the next
  // line a lower-case t is enough to find nothing.
  EXPECT_EQ(await(checks->checkByNumber(QStringLiteral("Table 5")))->id, id);
  EXPECT_FALSE(await(checks->checkByNumber(QStringLiteral("table 5"))).has_value());
}

TEST_F(DiningChecksTest, TwoOpensStartedTogetherGiveOneCheck) {
  // QCoro tasks start running when they are called, so both opens are under way before either is
  // awaited. The test for a number in use and the insert must therefore act as one step; otherwise
  // both could find "7" free.
  auto first = checks->openCheck(QStringLiteral("7"), QStringLiteral("[]"), std::nullopt);
  auto second = checks->openCheck(QStringLiteral("7"), QStringLiteral("[]"), std::nullopt);
  EXPECT_GT(await(std::move(first)), 0);
  EXPECT_EQ(failure(std::move(second)), QStringLiteral("Table \"7\" is already in use. Pay or remove it first."));
  EXPECT_EQ(await(checks->allChecks()).size(), 1u);
}

TEST_F(DiningChecksTest, RenumberKeepsNumbersApart) {
  const qint64 a = await(checks->openCheck(QStringLiteral("1"), QStringLiteral("[]"), std::nullopt));
  await(checks->openCheck(QStringLiteral("2"), QStringLiteral("[]"), std::nullopt));
  clock.setNowMs(1'800'000'000'000);

  // The result is the number of rows changed. Keeping its own number still counts as a change and
  // stamps updatedAt: 1'800'000'000'000 ms on the clock reads back as 1'800'000'000 s.
  EXPECT_EQ(await(checks->renumber(a, QStringLiteral("1"))), 1);  // its own number
  EXPECT_EQ(await(checks->checkById(a))->updatedAt.toSecsSinceEpoch(), 1'800'000'000);
  EXPECT_EQ(failure(checks->renumber(a, QStringLiteral("2"))), QStringLiteral("Table \"2\" is already in use."));
  // The refused renumber has left the old number in place.
  EXPECT_EQ(await(checks->checkById(a))->tableNo, QStringLiteral("1"));
  EXPECT_EQ(await(checks->renumber(a, QStringLiteral("3"))), 1);
  EXPECT_EQ(await(checks->checkById(a))->tableNo, QStringLiteral("3"));
  // 61 characters is one over the bound of 60; the null string in the next line is refused as
  // well.
  EXPECT_THROW(await(checks->renumber(a, QString(61, 'x'))), InvalidDataException);
  EXPECT_THROW(await(checks->renumber(a, QString())), InvalidDataException);
}

TEST_F(DiningChecksTest, ListsNewestChangeFirstAndSearchesNumbers) {
  const qint64 a = await(checks->openCheck(QStringLiteral("Table 12"), QStringLiteral("[]"), std::nullopt));
  const qint64 b = await(checks->openCheck(QStringLiteral("Patio 3"), QStringLiteral("[]"), std::nullopt));
  const qint64 c = await(checks->openCheck(QStringLiteral("TABLE 1"), QStringLiteral("[]"), std::nullopt));
  // The carts are written in the order b, a, c, five seconds apart, so newest first gives c, a, b.
  // That order matches neither rising nor falling ids, so sorting by id could not pass.
  clock.setNowMs(4'000'000'000'000);
  await(checks->writeCart(b, QStringLiteral("[{\"name\":\"Tea\"}]")));
  clock.advanceSeconds(5);
  await(checks->writeCart(a, QStringLiteral("[]")));
  clock.advanceSeconds(5);
  await(checks->writeCart(c, QStringLiteral("[]")));

  EXPECT_EQ(numbers(await(checks->allChecks())), (std::vector<QString>{"TABLE 1", "Table 12", "Patio 3"}));
  EXPECT_EQ(await(checks->checkById(b))->cart, QStringLiteral("[{\"name\":\"Tea\"}]"));

  struct Case {
    const char* text;
    std::vector<QString> found;
  };
  // The search text is trimmed and matched anywhere in the number without regard to case: "  table
  // 1 " finds both "TABLE 1" and "Table 12". Blank text filters nothing, and hits keep the
  // newest-first order of the full list.
  const Case cases[] = {
      {"", {"TABLE 1", "Table 12", "Patio 3"}},
      {"   ", {"TABLE 1", "Table 12", "Patio 3"}},
      {"  table 1 ", {"TABLE 1", "Table 12"}},
      {"12", {"Table 12"}},
      {"PATIO", {"Patio 3"}},
      {"bar", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers(await(checks->search(QString::fromUtf8(c.text)))), c.found) << c.text;
  }
}

TEST_F(DiningChecksTest, JoinKeepsTheLowestIdWithAllLinesInIdOrder) {
  // Inserted out of id order, and named in yet another order in the join below, so the result can
  // only come from sorting by id.
  insertCheck(7, QStringLiteral("7"), QStringLiteral(R"([{"name":"Soup","qty":1,"price":4.0}])"), 70);
  insertCheck(3, QStringLiteral("3"), QStringLiteral(R"([{"name":"Wine","qty":2,"price":9.5}])"), 30);
  insertCheck(9, QStringLiteral("9"), QStringLiteral(R"([{"name":"Cake","qty":1},{"name":"Tea","qty":1}])"), 90);
  insertCheck(11, QStringLiteral("11"), QStringLiteral("[]"));
  clock.setNowMs(1'900'000'000'000);

  const auto kept = await(checks->join({9, 3, 7, 42}));  // 42: no such check
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->id, 3);
  EXPECT_EQ(kept->tableNo, QStringLiteral("3 + 7 + 9"));
  // Lines follow the ids of their checks (3, 7, 9), not the order of the argument. Their text
  // survives exactly: keys keep their places and 4.0 does not turn into 4.
  EXPECT_EQ(kept->cart, QStringLiteral(R"([{"name":"Wine","qty":2,"price":9.5},{"name":"Soup","qty":1,"price":4.0},)"
                                       R"({"name":"Cake","qty":1},{"name":"Tea","qty":1}])"));
  // The kept check stays on its own floor table; 70 and 90 go away with the absorbed checks.
  EXPECT_EQ(kept->tableId, 30);
  EXPECT_EQ(kept->updatedAt.toSecsSinceEpoch(), 1'900'000'000);
  EXPECT_FALSE(await(checks->checkById(7)).has_value());
  EXPECT_FALSE(await(checks->checkById(9)).has_value());
  // Check 11 was not named in the join, so it stays.
  EXPECT_TRUE(await(checks->checkById(11)).has_value());
}

TEST_F(DiningChecksTest, JoinSkipsCartsThatAreNoList) {
  insertCheck(1, QStringLiteral("A"), QStringLiteral(R"({"name":"not a list"})"));
  insertCheck(2, QStringLiteral("B"), QStringLiteral("not json"));
  insertCheck(3, QStringLiteral("C"), QStringLiteral(R"([{"name":"Fries"}])"));
  // The kept check is 1, whose own cart is an object and not a list. Carts 1 and 2 add no lines
  // and do not stop the join, and their numbers still appear in the joined one.
  const auto kept = await(checks->join({3, 2, 1}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->tableNo, QStringLiteral("A + B + C"));
  EXPECT_EQ(kept->cart, QStringLiteral(R"([{"name":"Fries"}])"));
}

TEST_F(DiningChecksTest, JoinOfFewerThanTwoChecksOrTooLongANumberChangesNothing) {
  insertCheck(1, QString(30, 'a'), QStringLiteral("[1]"));
  insertCheck(2, QString(30, 'b'), QStringLiteral("[2]"));
  // Taken before the refused joins, so that the last line can compare the complete rows and not
  // just their count.
  const auto before = await(checks->allChecks());

  EXPECT_FALSE(await(checks->join({1})).has_value());
  EXPECT_FALSE(await(checks->join({1, 5, 6})).has_value());
  EXPECT_FALSE(await(checks->join({1, 1})).has_value());  // one check named twice
  EXPECT_FALSE(await(checks->join({})).has_value());
  // 30 + 3 + 30 characters: over the bound of 60, so neither the update nor the delete happens
  EXPECT_THROW(await(checks->join({1, 2})), InvalidDataException);
  EXPECT_EQ(await(checks->allChecks()), before);
}

TEST_F(DiningChecksTest, WatchersSeeEveryWriteAndRemoveDeletesTheRow) {
  // The first result arrives only once the connection's pending work has run, hence the drain
  // before the first look. The later steps drain after each write for the same reason.
  auto watch = checks->watchAllChecks();
  drain(db->connection());
  ASSERT_EQ(watch->runs(), 1);
  EXPECT_TRUE(watch->latest()->empty());

  const qint64 id = await(checks->openCheck(QStringLiteral("4"), QStringLiteral("[]"), std::nullopt));
  drain(db->connection());
  ASSERT_EQ(watch->latest()->size(), 1u);
  EXPECT_EQ(watch->latest()->front().id, id);

  await(checks->writeCart(id, QStringLiteral("[{\"name\":\"Tea\"}]")));
  drain(db->connection());
  EXPECT_EQ(watch->latest()->front().cart, QStringLiteral("[{\"name\":\"Tea\"}]"));

  // The result is the number of rows deleted: 1 now, and 0 for the second call below, which is no
  // error.
  EXPECT_EQ(await(checks->remove(id)), 1);
  drain(db->connection());
  EXPECT_TRUE(watch->latest()->empty());
  EXPECT_EQ(await(checks->remove(id)), 0);
}

TEST_F(DiningChecksTest, AFloorPlanTableWithACheckCannotGo) {
  // The last argument, 5, is the floor table's id and has nothing to do with the "2" in the
  // check's number. The lookups below go by that id.
  const qint64 id = await(checks->openCheck(QStringLiteral("Table 2"), QStringLiteral("[]"), 5));
  EXPECT_EQ(await(checks->checksOnFloorTable(5)).size(), 1u);
  EXPECT_TRUE(await(checks->checksOnFloorTable(6)).empty());
  EXPECT_EQ(failure(checks->ensureNoCheckOnFloorTable(5)), QStringLiteral("This table has an open check. Pay or remove it first."));
  EXPECT_NO_THROW(await(checks->ensureNoCheckOnFloorTable(6)));
  await(checks->remove(id));
  // With the check removed, the same floor table is free to go.
  EXPECT_NO_THROW(await(checks->ensureNoCheckOnFloorTable(5)));
}

TEST_F(DiningChecksTest, TextBoundsAreCheckedBeforeWriting) {
  EXPECT_THROW(await(checks->openCheck(QString(61, '1'), QStringLiteral("[]"), std::nullopt)), InvalidDataException);
  // A null cart is refused, while the empty list "[]" is accepted elsewhere.
  EXPECT_THROW(await(checks->openCheck(QStringLiteral("1"), QString(), std::nullopt)), InvalidDataException);
  // Exactly 200000 characters still fit and one more does not. The text is no JSON either, so
  // opening a check looks at the cart's length and not at its content.
  const qint64 id = await(checks->openCheck(QStringLiteral("1"), QString(200000, 'c'), std::nullopt));
  EXPECT_THROW(await(checks->writeCart(id, QString(200001, 'c'))), InvalidDataException);
  EXPECT_THROW(await(checks->writeCart(id, QString())), InvalidDataException);
  // Both refused writes left the stored cart as it was.
  EXPECT_EQ(await(checks->checkById(id))->cart.size(), 200000);
  try {
    // Built field by field instead of through DiningTableTableCompanion::insert, so the table
    // number can be left out; the insert then names the missing field in its message.
    await(db->into(db->diningTableTable).insert(DiningTableTableCompanion{.cart = QStringLiteral("[]")}));
    FAIL() << "no table number";
  } catch (const InvalidDataException& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("• tableNo: This value was required, but isn't present")))
        << e.what();
  }
}

}  // namespace
