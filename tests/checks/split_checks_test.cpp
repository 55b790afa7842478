/*
 * Checks that dividing a cart between sub-checks neither loses nor adds a cent, and that a table's
 * sub-checks are stored and read back intact. Cart texts go through extractUnits for one
 * sub-check's share and subtractUnits for what is left, and cents() turns the results into whole
 * numbers that compare exactly. Fixed examples and seeded random carts take that same path. The
 * store tests then save, mark, clear and decode sub-check lists on the fixture's database.
 */
#include <random>

#include "checks_test_support.h"
#include "features/tables/models/cart_lines.h"
#include "features/tables/models/split_cart_math.h"
#include "features/tables/repository/split_store.h"
#include "services/money.h"
#include "table_service_support.h"

using namespace cartfix;
using Units = SplitCartMath::Units;

namespace {

// What a cart comes to as the checkout takes it: the lines' subtotals summed, cut to cents.
qint64 cents(const QString& cartText) {
  double sum = 0;
  for (const CartLineView& l : decodeCartLines(cartText)) sum += l.subtotal;
  // llround is needed after the multiplication: 1.15 * 100 is 114.99999999999999 as a double, and
  // a plain cast would make it 114.
  return qint64(std::llround(roundDownToCents(sum) * 100));
}

TEST(SplitCartMathTest, ExtractAndSubtractUnits) {
  const QString c = cart({line("a", "Wings", 10.0 / 3.0, 3), line("b", "Soda", 2.5, 2), line("c", "Pie", 4.0, 1)});
  // 2 of the 3 units: quantity 2 and (subtotal / 3) x 2, unrounded
  const QString sub = SplitCartMath::extractUnits(c, {{QStringLiteral("a"), 2}, {QStringLiteral("c"), 0}, {QStringLiteral("x"), 5}});
  // Only "a" gives a line: a count of 0 and a key the cart does not hold are both skipped.
  ASSERT_EQ(parse(sub).size(), 1u);
  EXPECT_EQ(lineAt(sub, 0)["quantity"], 2);
  // Repeats the order of operations, divide by 3 and then times 2, because EXPECT_EQ compares
  // doubles exactly and another order may differ in the last bit.
  EXPECT_EQ(lineAt(sub, 0)["subtotal"].get<double>(), (10.0 / 3.0 * 3) / 3 * 2);
  EXPECT_EQ(lineAt(sub, 0)["name"], "Wings");

  const QString rest = SplitCartMath::subtractUnits(c, {{QStringLiteral("a"), 2}, {QStringLiteral("c"), 1}});
  ASSERT_EQ(parse(rest).size(), 2u);
  EXPECT_EQ(parse(rest)[0].begin().key(), "a");
  EXPECT_EQ(lineAt(rest, 0)["quantity"], 1);
  EXPECT_EQ(parse(rest)[1].begin().key(), "b");
  EXPECT_EQ(lineAt(rest, 1)["quantity"], 2);  // untouched lines stay whole

  EXPECT_EQ(SplitCartMath::extractUnits(c, {}), QStringLiteral("[]"));
  EXPECT_EQ(SplitCartMath::extractUnits(QString(), {{QStringLiteral("a"), 1}}), QStringLiteral("[]"));
  // Taking every unit must give exactly "[]"; the sum test below relies on that text to tell that
  // nothing is left.
  EXPECT_EQ(SplitCartMath::subtractUnits(c, {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 1}}),
            QStringLiteral("[]"));
  // stale units above the line's quantity: the sub-check takes its own count, the rest drops the line
  EXPECT_EQ(lineAt(SplitCartMath::extractUnits(c, {{QStringLiteral("c"), 2}}), 0)["quantity"], 2);
  EXPECT_EQ(parse(SplitCartMath::subtractUnits(c, {{QStringLiteral("c"), 2}})).size(), 2u);
}

struct SplitCase {
  const char* name;
  std::vector<Json> lines;
  std::vector<Units> subChecks;  // together they hold every unit
};

class SplitSumTest : public ::testing::TestWithParam<SplitCase> {};

// Every unit on some sub-check: the sub-checks come to the check, cent for cent, whether they
// are taken from the full cart or paid one after another from what is left.
TEST_P(SplitSumTest, SubChecksAddUpToTheCheck) {
  const SplitCase& c = GetParam();
  const QString check = cart(c.lines);
  qint64 sum = 0;
  // Each share is cut to cents before it is added, as separate payments would be:
  // one_line_three_ways gives 115 + 115 + 115 = 345.
  for (const Units& u : c.subChecks) sum += cents(SplitCartMath::extractUnits(check, u));
  EXPECT_EQ(sum, cents(check));

  QString left = check;
  qint64 paid = 0;
  for (const Units& u : c.subChecks) {
    // The share has to be taken before the units are subtracted, or they would no longer be in the
    // cart to price. Three single pizzas are priced here as 1 of 3, 1 of 2 and 1 of 1.
    paid += cents(SplitCartMath::extractUnits(left, u));
    left = SplitCartMath::subtractUnits(left, u);
  }
  EXPECT_EQ(left, QStringLiteral("[]"));
  EXPECT_EQ(paid, cents(check));
}

// The counts of a case must add up to each line's quantity, or the remainder never reaches "[]":
// the 7 sodas are 3 + 4, the 3 burgers 2 + 1.
INSTANTIATE_TEST_SUITE_P(
    Examples, SplitSumTest,
    ::testing::Values(
        SplitCase{"one_line_three_ways", {line("a", "Pizza", 1.15, 3)},
                  {{{QStringLiteral("a"), 1}}, {{QStringLiteral("a"), 1}}, {{QStringLiteral("a"), 1}}}},
        SplitCase{"add_ons_and_dimes",
                  {line("a", "Burger", 8.5, 3, {{"Cheese", "0.1", "3"}, {"Bacon", "1.15", "1"}}), line("b", "Soda", 0.1, 7),
                   line("c", "Steak", 24.99, 1)},
                  {{{QStringLiteral("a"), 2}, {QStringLiteral("b"), 3}}, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 4}},
                   {{QStringLiteral("c"), 1}}}},
        SplitCase{"each_unit_apart",
                  {line("a", "Taco", 2.68, 2), line("b", "Beer", 6.35, 2)},
                  {{{QStringLiteral("a"), 1}}, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 1}}, {{QStringLiteral("b"), 1}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Many random splits of carts priced in whole cents, with add-ons.
TEST(SplitSumTest, RandomSplitsOfCentPricesAddUp) {
  // The fixed seed gives the same carts on every run, so a failing round can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 200; ++round) {
    std::vector<Json> lines;
    std::vector<std::pair<std::string, qint64>> units;
    const int count = 1 + int(rng() % 6);
    for (int i = 0; i < count; ++i) {
      const std::string key = std::to_string(i) + "_" + std::to_string(round);
      const qint64 qty = 1 + qint64(rng() % 6);
      const double price = double(rng() % 3000) / 100.0;
      const std::string addon = QString::number(double(rng() % 300) / 100.0, 'f', 2).toStdString();
      // line() copies these texts into the JSON, so the c_str() pointers only have to last for the
      // call.
      lines.push_back(line(key.c_str(), "Item", price, qty, {{"Extra", addon.c_str(), "1"}}));
      units.emplace_back(key, qty);
    }
    const int ways = 1 + int(rng() % 4);
    std::vector<Units> subs(static_cast<size_t>(ways));
    for (auto& [key, qty] : units) {
      // Units are dealt one at a time, so a line can spread over several sub-checks. A sub-check
      // may also get nothing; it then extracts to "[]" and adds 0 cents.
      for (qint64 u = 0; u < qty; ++u) subs[rng() % size_t(ways)][QString::fromStdString(key)] += 1;
    }
    const QString check = cart(lines);
    qint64 sum = 0;
    QString left = check;
    qint64 paid = 0;
    for (const Units& u : subs) {
      sum += cents(SplitCartMath::extractUnits(check, u));
      paid += cents(SplitCartMath::extractUnits(left, u));
      left = SplitCartMath::subtractUnits(left, u);
    }
    ASSERT_EQ(sum, cents(check)) << check.toStdString();
    ASSERT_EQ(paid, cents(check)) << check.toStdString();
  }
}

class SplitStoreTest : public ChecksFixture {};

Json subCheck(const char* id, const char* label, Json units, bool paid = false) {
  return {{"id", id}, {"label", label}, {"client_order_id", std::string(id) + "-order"}, {"units", units}, {"paid", paid}};
}

TEST_F(SplitStoreTest, SavesLoadsMarksPaidAndClears) {
  EXPECT_TRUE(await(SplitStore::load(4, *db)).empty());
  const Json list = Json::array({subCheck("s1", "Check 1", {{"a", 2}}), subCheck("s2", "Check 2", Json::object())});
  await(SplitStore::save(4, list, *db));
  EXPECT_EQ(await(SplitStore::load(4, *db)), list);
  // The list is kept as its plain JSON dump in one settings row per table, so the order of the
  // keys in subCheck() matters here.
  EXPECT_EQ(*await(SettingRows(*db).value(QStringLiteral("split_table_4"))), QString::fromStdString(list.dump()));

  await(SplitStore::markPaid(4, QStringLiteral("s1"), *db));
  const Json after = await(SplitStore::load(4, *db));
  EXPECT_TRUE(after[0]["paid"].get<bool>());
  EXPECT_FALSE(after[1]["paid"].get<bool>());
  EXPECT_EQ(SplitCartMath::unitsOf(after[0]), (Units{{QStringLiteral("a"), 2}}));

  // saves issued in a row land in that order; the row is updated, never doubled
  auto a = SplitStore::save(4, Json::array({subCheck("x", "Check 1", {{"a", 1}})}), *db);
  auto b = SplitStore::save(4, Json::array({subCheck("y", "Check 1", {{"a", 3}})}), *db);
  await(std::move(a));
  await(std::move(b));
  EXPECT_EQ(await(SplitStore::load(4, *db))[0]["id"], "y");
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM setting_table WHERE name = 'split_table_4'")), 1);

  // Clearing removes the settings row itself; it does not leave an empty list behind.
  await(SplitStore::clear(4, *db));
  EXPECT_FALSE(await(SettingRows(*db).value(QStringLiteral("split_table_4"))).has_value());
}

TEST_F(SplitStoreTest, ReadsSubChecksAsTheRecordDoes) {
  const Json read = SplitStore::decode(QStringLiteral(
      R"([{"id":"a","label":"Check 1","client_order_id":"c","units":{"k":2.9},"paid":"true"},)"
      R"({"id":"b","label":"Check 2","client_order_id":"d","units":null,"paid":true},)"
      R"({"id":"e","label":"Check 3","client_order_id":"f"}])"));
  ASSERT_EQ(read.size(), 3u);
  // Unit counts are cut to whole numbers, and only a JSON true counts as paid: the text "true"
  // reads as unpaid.
  EXPECT_EQ(read[0]["units"]["k"], 2);
  EXPECT_FALSE(read[0]["paid"].get<bool>());
  EXPECT_TRUE(read[1]["units"].empty());
  EXPECT_TRUE(read[1]["paid"].get<bool>());
  // Units and paid are missing from this record's text, yet it reads back with all five fields.
  EXPECT_EQ(read[2].size(), 5u);
  // A missing id, an id that is not text, or units given as an array make the text read as an
  // empty list, although null units are accepted above.
  for (const char* bad : {"", "{}", "not json", R"([{"label":"Check 1","client_order_id":"c"}])",
                          R"([{"id":1,"label":"Check 1","client_order_id":"c"}])", R"([{"id":"a","label":"L","client_order_id":"c","units":[1]}])"}) {
    EXPECT_TRUE(SplitStore::decode(QString::fromUtf8(bad)).empty()) << bad;
  }
}

}  // namespace
