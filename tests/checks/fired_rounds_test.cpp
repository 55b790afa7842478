#include "checks_test_support.h"
#include "features/tables/repository/dining_table_repository.h"
#include "features/tables/repository/fired_rounds_store.h"
#include "features/tables/repository/split_store.h"
#include "table_service_support.h"

using namespace cartfix;

namespace {

class FiredRoundsTest : public ChecksFixture {
 protected:
  QString delta(const QString& cartText, qint64 check = 1) { return await(FiredRoundsStore::computeDeltaCart(check, cartText, *db)); }
  void fire(const QString& cartText, qint64 check = 1) { await(FiredRoundsStore::markFired(check, cartText, *db)); }
  std::optional<QString> stored(const QString& name) { return await(SettingRows(*db).value(name)); }
};

TEST_F(FiredRoundsTest, RoundsCarryOnlyWhatIsNew) {
  const Json burger = line("0_100", "Burger", 8.5, 2, {{"Cheese", "1.0", "1"}});
  const Json tea = line("1_100", "Tea", 2.75, 1);
  const QString first = cart({burger, tea});

  // the first round carries the whole check, subtotals recomputed from price and add-ons
  const QString round1 = delta(first);
  ASSERT_FALSE(round1.isEmpty());
  EXPECT_EQ(lineAt(round1, 0)["quantity"], 2);
  EXPECT_DOUBLE_EQ(lineAt(round1, 0)["subtotal"].get<double>(), 19.0);
  EXPECT_EQ(lineAt(round1, 1)["quantity"], 1);
  EXPECT_EQ(lineAt(round1, 0)["name"], "Burger");  // the rest of the line travels unchanged
  fire(first);
  EXPECT_EQ(stored(QStringLiteral("fired_round_1")), QStringLiteral(R"({"0_100":2,"1_100":1})"));

  // a second fire with no change fires nothing: the empty text, not "[]"
  EXPECT_EQ(delta(first), QString());

  // the burger goes from 2 to 4: only the 2 new units, subtotal prorated to them
  const QString more = cart({line("0_100", "Burger", 8.5, 4, {{"Cheese", "1.0", "1"}}), tea});
  const QString round2 = delta(more);
  ASSERT_EQ(parse(round2).size(), 1u);
  EXPECT_EQ(parse(round2)[0].begin().key(), "0_100");
  EXPECT_EQ(lineAt(round2, 0)["quantity"], 2);
  EXPECT_DOUBLE_EQ(lineAt(round2, 0)["subtotal"].get<double>(), 19.0);
  fire(more);

  // lowering or removing lines fires nothing, never a negative quantity
  const QString fewer = cart({line("0_100", "Burger", 8.5, 1, {{"Cheese", "1.0", "1"}})});
  EXPECT_EQ(delta(fewer), QString());
  // the stored count stays the higher one until a round for other lines stores the lower one
  const QString withFries = cart({line("0_100", "Burger", 8.5, 1, {{"Cheese", "1.0", "1"}}), line("2_200", "Fries", 3.0, 1)});
  const QString round3 = delta(withFries);
  ASSERT_EQ(parse(round3).size(), 1u);
  EXPECT_EQ(lineAt(round3, 0)["name"], "Fries");
  fire(withFries);
  const QString raised = cart({line("0_100", "Burger", 8.5, 3, {{"Cheese", "1.0", "1"}}), line("2_200", "Fries", 3.0, 1)});
  EXPECT_EQ(lineAt(delta(raised), 0)["quantity"], 2);  // above the stored 1

  // a line removed and added again has a new key and fires in full
  const QString readded = cart({line("3_300", "Tea", 2.75, 1)});
  EXPECT_EQ(lineAt(delta(readded), 0)["quantity"], 1);

  // other checks are apart
  EXPECT_EQ(lineAt(delta(first, 2), 0)["quantity"], 2);
}

TEST_F(FiredRoundsTest, UnreadableStoredValueCountsEverythingAsNew) {
  const QString c = cart({line("0_1", "Soup", 4.0, 3)});
  for (const char* value : {"[1,2]", "not json", "\"text\"", "7"}) {
    await(SettingRows(*db).write(QStringLiteral("fired_round_5"), QString::fromUtf8(value)));
    EXPECT_EQ(lineAt(delta(c, 5), 0)["quantity"], 3) << value;
  }
  // numbers are cut to integers; other values count as nothing sent
  await(SettingRows(*db).write(QStringLiteral("fired_round_5"), QStringLiteral(R"({"0_1":2.9})")));
  EXPECT_EQ(lineAt(delta(c, 5), 0)["quantity"], 1);
  await(SettingRows(*db).write(QStringLiteral("fired_round_5"), QStringLiteral(R"({"0_1":"3"})")));
  EXPECT_EQ(lineAt(delta(c, 5), 0)["quantity"], 3);

  await(FiredRoundsStore::clear(5, *db));
  EXPECT_FALSE(stored(QStringLiteral("fired_round_5")).has_value());
}

TEST_F(FiredRoundsTest, AnUnreadableCartFailsTheRound) {
  EXPECT_THROW(delta(QStringLiteral("[{}]")), std::exception);
  EXPECT_THROW(delta(QStringLiteral(R"([{"k":{"name":"x","price":1.0,"quantity":"2"}}])")), std::exception);
  EXPECT_THROW(fire(QStringLiteral("{")), std::exception);
  EXPECT_FALSE(stored(QStringLiteral("fired_round_1")).has_value());
  EXPECT_EQ(delta(QStringLiteral("[]")), QString());
}

TEST_F(FiredRoundsTest, SavesOfOneCheckLandInTheOrderIssued) {
  auto a = FiredRoundsStore::_save(9, {{QStringLiteral("k"), 1}}, *db);
  auto b = FiredRoundsStore::_save(9, {{QStringLiteral("k"), 2}}, *db);
  auto c = FiredRoundsStore::_save(9, {{QStringLiteral("k"), 3}}, *db);
  await(std::move(a));
  await(std::move(b));
  await(std::move(c));
  EXPECT_EQ(await(FiredRoundsStore::_load(9, *db)).value(QStringLiteral("k")), 3);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM setting_table WHERE name = 'fired_round_9'")), 1);
}

// A removed or absorbed check takes its rows with it, so a later check with its id starts clean.
TEST_F(FiredRoundsTest, ChecksLeaveNoRowsBehind) {
  DiningTableRepository checks(*db);
  const QString c = cart({line("0_1", "Soup", 4.0, 2)});
  await(checks.openTable(QStringLiteral("4"), c, std::nullopt));
  const qint64 id = await(checks.getByTableNo(QStringLiteral("4")))->id;
  fire(c, id);
  await(SplitStore::save(id, Json::array({{{"id", "a"}, {"label", "Check 1"}, {"client_order_id", "b"}, {"units", {{"0_1", 1}}}, {"paid", false}}}), *db));
  await(SettingRows(*db).write(QStringLiteral("fired_round_") + QString::number(id + 10), QStringLiteral("{}")));

  await(checks.removeTable(id));
  EXPECT_FALSE(await(checks.getById(id)).has_value());
  EXPECT_FALSE(stored(SettingNames::firedRound(id)).has_value());
  EXPECT_FALSE(stored(SettingNames::splitTable(id)).has_value());
  EXPECT_TRUE(stored(SettingNames::firedRound(id + 10)).has_value());  // "fired_round_1" is not "fired_round_11"

  // a check reusing the id (as after the file was rebuilt) fires its whole cart
  await(db->into(db->diningTableTable).insert(DiningTableTableCompanion::insert({.id = id, .tableNo = QStringLiteral("9"), .cart = c})));
  EXPECT_EQ(lineAt(delta(c, id), 0)["quantity"], 2);
  EXPECT_TRUE(await(SplitStore::load(id, *db)).empty());
}

TEST_F(FiredRoundsTest, JoinKeepsWhatTheKitchenHasAndDropsTheAbsorbedRows) {
  DiningTableRepository checks(*db);
  const QString c3 = cart({line("0_10", "Soup", 4.0, 2)});
  const QString c7 = cart({line("0_20", "Tea", 2.0, 1), line("1_20", "Pie", 5.0, 1)});
  const QString c9 = QStringLiteral("not json");
  for (auto [id, no, c] : {std::tuple{3, "3", c3}, std::tuple{7, "7", c7}, std::tuple{9, "9", c9}}) {
    await(db->into(db->diningTableTable).insert(DiningTableTableCompanion::insert({.id = qint64(id), .tableNo = QString::fromUtf8(no), .cart = c})));
  }
  fire(c3, 3);
  fire(cart({line("0_20", "Tea", 2.0, 1)}), 7);
  await(SplitStore::save(7, Json::array(), *db));

  const auto kept = await(checks.joinTables({9, 3, 7}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->id, 3);
  EXPECT_EQ(kept->tableNo, QStringLiteral("3 + 7 + 9"));
  EXPECT_EQ(parse(kept->cart).size(), 3u);
  EXPECT_FALSE(await(checks.getById(7)).has_value());
  EXPECT_FALSE(await(checks.getById(9)).has_value());
  EXPECT_FALSE(stored(SettingNames::firedRound(7)).has_value());
  EXPECT_FALSE(stored(SettingNames::splitTable(7)).has_value());

  // the next round of the joined check carries only the pie, which no kitchen has seen
  const QString round = delta(kept->cart, 3);
  ASSERT_EQ(parse(round).size(), 1u);
  EXPECT_EQ(lineAt(round, 0)["name"], "Pie");

  // fewer than two existing checks: none, and nothing changes
  EXPECT_FALSE(await(checks.joinTables({3, 42})).has_value());
  EXPECT_EQ(await(checks.getById(3))->tableNo, QStringLiteral("3 + 7 + 9"));
}

}  // namespace
