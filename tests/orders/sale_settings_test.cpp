/*
 * Checks the settings that shape a sale: order type, sub-checks, cash and card prices, and tip
 * options. The order type, sub-check and price tests work on plain objects, while the database
 * tests put an account's JSON into the session or a row into the settings table and then load from
 * it. The cubit and both config repositories publish their latest value in a static `current`,
 * which outlives a test, so tests reset it to keep one case from leaking into the next.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/auth/models/user_model.h"
#include "features/payment_methods/models/cash_discount_config.h"
#include "features/payment_methods/repository/cash_discount_config_repository.h"
#include "features/sale_type/bloc/sale_type_cubit.h"
#include "features/sale_type/models/sub_check.h"
#include "features/tips/repository/tip_config_repository.h"
#include "orders_test_support.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/setting_table.h"

namespace {

using Json = nlohmann::ordered_json;

// ---- order type

TEST(SaleTypeCubitTest, CurrentFollowsEveryChangeBeforeListenersRun) {
  // Start from a different type so the check below proves that constructing a cubit resets the
  // shared value.
  SaleTypeCubit::current.type = SaleType::phone;
  SaleTypeCubit cubit;
  EXPECT_EQ(SaleTypeCubit::current, SaleTypeState::toGo());  // creation sets it
  EXPECT_EQ(SaleTypeCubit::current.orderTypeString(), QStringLiteral("takeaway"));
  EXPECT_EQ(SaleTypeCubit::current.orderSourceString(), QStringLiteral("pos"));
  std::vector<SaleTypeState> seenByListeners;
  // The listener records the static value, not the cubit's own state. If the signal fired before
  // `current` was updated, the first entry would still be the to-go state, without check 9.
  QObject::connect(&cubit, &StateHolder::stateChanged, [&] { seenByListeners.push_back(SaleTypeCubit::current); });

  cubit.setDineIn(9, QStringLiteral("12"));
  EXPECT_EQ(SaleTypeCubit::current.type, SaleType::dineIn);
  EXPECT_EQ(SaleTypeCubit::current.tableNo, QStringLiteral("12"));
  EXPECT_EQ(SaleTypeCubit::current.orderTypeString(), QStringLiteral("Dine-In"));
  EXPECT_EQ(SaleTypeCubit::current.orderSourceString(), QStringLiteral("pos"));
  // A phone order has the same type string as to-go and differs by its source. The table and check
  // from the dine-in step must not survive the switch.
  cubit.setPhone(QStringLiteral("Ann"), QStringLiteral("555"), 3);
  EXPECT_EQ(SaleTypeCubit::current.orderTypeString(), QStringLiteral("takeaway"));
  EXPECT_EQ(SaleTypeCubit::current.orderSourceString(), QStringLiteral("phone"));
  EXPECT_FALSE(SaleTypeCubit::current.tableNo);
  EXPECT_FALSE(SaleTypeCubit::current.diningCheckId);
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(seenByListeners.size(), 2u);
  EXPECT_EQ(seenByListeners[0].diningCheckId, 9);
  EXPECT_EQ(seenByListeners[1].customerName, QStringLiteral("Ann"));
  cubit.setToGo();
  EXPECT_EQ(cubit.state(), SaleTypeState::toGo());
  EXPECT_EQ(SaleTypeCubit::current, SaleTypeState::toGo());
}

TEST(SaleTypeCubitTest, DineInStatesDifferByCheck) {
  SaleTypeCubit a, b;
  a.setDineIn(1, QStringLiteral("5"));
  b.setDineIn(2, QStringLiteral("5"));
  // Both states have table 5, so only the check id (1 or 2) can make them unequal.
  EXPECT_NE(a.state(), b.state());
  SaleTypeCubit::current = SaleTypeState::toGo();
}

// ---- sub-checks

TEST(SubCheckTest, CreateReadAndWrite) {
  const SubCheck made = SubCheck::create(3);
  EXPECT_EQ(made.label, QStringLiteral("Check 3"));
  EXPECT_NE(made.id, made.clientOrderId);
  EXPECT_EQ(QUuid::fromString(made.id).version(), QUuid::Random);
  EXPECT_EQ(QUuid::fromString(made.clientOrderId).version(), QUuid::Random);
  EXPECT_TRUE(made.isEmpty());
  EXPECT_FALSE(made.paid);

  SubCheck withUnits = made;
  withUnits.units.insert(QStringLiteral("12_1"), 2);
  withUnits.units.insert(QStringLiteral("9_4"), 1);
  withUnits.paid = true;
  // Sums the quantities, 2 + 1 = 3, rather than counting the two keys.
  EXPECT_EQ(withUnits.unitCount(), 3);
  const Json json = withUnits.toJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // `ordered_json` keeps insertion order, so this pins the order in which `toJson` writes its
  // keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "client_order_id", "units", "paid"}));
  EXPECT_EQ(SubCheck::fromJson(json), withUnits);

  // Loosely typed input: the quantity 2.9 is cut to 2, not rounded to 3, and the string "true"
  // does not count as paid.
  const Json odd = {{"id", "a"}, {"label", "Check 1"}, {"client_order_id", "b"}, {"units", {{"k", 2.9}}}, {"paid", "true"}};
  const SubCheck read = SubCheck::fromJson(odd);
  EXPECT_EQ(read.units.value(QStringLiteral("k")), 2);
  EXPECT_FALSE(read.paid);
  // Null units and an absent paid flag are tolerated, but an id of the wrong type throws.
  EXPECT_TRUE(SubCheck::fromJson(Json{{"id", "a"}, {"label", "L"}, {"client_order_id", "b"}, {"units", nullptr}}).units.isEmpty());
  EXPECT_ANY_THROW(SubCheck::fromJson(Json{{"id", 1}, {"label", "L"}, {"client_order_id", "b"}}));
}

// ---- cash discount

struct PriceCase {
  const char* name;
  CashDiscountConfig config;
  double amount, display, cash, discount, markup;
};

class CashDiscountPriceTest : public ::testing::TestWithParam<PriceCase> {};

// In markup mode the amount is the cash price and the displayed price rises: 10 at 4% shows 10.4.
// In discount mode the amount is displayed and cash falls: 20 at 3.5% gives 19.3, a discount of
// 0.7. A zero percentage or a disabled config leaves the amount unchanged.
TEST_P(CashDiscountPriceTest, PricesFollowTheMode) {
  const PriceCase& c = GetParam();
  EXPECT_DOUBLE_EQ(c.config.displayPrice(c.amount), c.display);
  EXPECT_DOUBLE_EQ(c.config.cashPrice(c.amount), c.cash);
  EXPECT_DOUBLE_EQ(c.config.cashDiscountAmount(c.amount), c.discount);
  EXPECT_DOUBLE_EQ(c.config.cardMarkupAmount(c.amount), c.markup);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CashDiscountPriceTest,
    ::testing::Values(PriceCase{"markup_4", {true, false, 4, true}, 10.0, 10.4, 10.0, 0.0, 0.4},
                      PriceCase{"discount_3_5", {true, false, 3.5, false}, 20.0, 20.0, 19.3, 0.7, 0.0},
                      PriceCase{"on_with_zero", {true, true, 0, false}, 20.0, 20.0, 20.0, 0.0, 0.0},
                      PriceCase{"off", {false, false, 5, true}, 20.0, 20.0, 20.0, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings loaded from the account and the settings row

class SaleSettingsDbTest : public OrdersDbTest {
 protected:
  // Storage is reset before `init`, and the session is cleared afterwards so that each test starts
  // with nobody signed in.
  void SetUp() override {
    OrdersDbTest::SetUp();
    QmStorage::resetForTesting();
    waitTask(QmStorage::init());
    QmStorage::session()->clear();
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
  }
  void TearDown() override {
    TipConfigRepository::current = TipConfig{};
    CashDiscountConfigRepository::current = CashDiscountConfig{};
    QmStorage::resetForTesting();
    OrdersDbTest::TearDown();
  }
  // Signing in here just stores the account's JSON text under the identifier key, so a second call
  // replaces the first account.
  static void signIn(const char* account) { QmStorage::session()->set(StorageKeys::identifier, QString::fromUtf8(account)); }
};

TEST_F(SaleSettingsDbTest, CashDiscountComesFromTheAccount) {
  EXPECT_EQ(waitTask(CashDiscountConfigRepository::load()), CashDiscountConfig{});  // nobody signed in
  // Flags arrive as the string "1", the number 1 or a real boolean, and the percentage as a
  // string; all must be read.
  signIn(R"({"userid":"42","cash_discount":"1","terminal_cash_discount":1,"cash_discount_percentage":"3.5","cash_discount_markup_prices":false})");
  const CashDiscountConfig loaded = waitTask(CashDiscountConfigRepository::load());
  EXPECT_EQ(loaded, (CashDiscountConfig{true, true, 3.5, false}));
  EXPECT_EQ(CashDiscountConfigRepository::current, loaded);
}

struct TipRowCase {
  const char* name;
  // No value means that no row is created, which is a different case from a row with unusable
  // text.
  std::optional<const char*> row;
  TipConfig expected;
};

// Uses `WithParamInterface` because the base fixture already brings in `testing::Test`;
// `TestWithParam` would add it a second time.
class TipConfigRowTest : public SaleSettingsDbTest, public ::testing::WithParamInterface<TipRowCase> {};

TEST_P(TipConfigRowTest, LoadsTheRowWithoutAnAccount) {
  const TipRowCase& c = GetParam();
  if (c.row) waitTask(SettingRows(*db).create(SettingNames::tipConfig, QString::fromUtf8(*c.row)));
  EXPECT_EQ(waitTask(TipConfigRepository(*db).load()), c.expected);
  EXPECT_EQ(TipConfigRepository::current, c.expected);
  // Loading must not save defaults: afterwards a row exists only if the case created one.
  EXPECT_EQ(waitTask(SettingRows(*db).read(SettingNames::tipConfig)).has_value(), c.row.has_value());  // never written
}

// In mixed_presets, 15 and "18" are kept, "abc" and -2 are dropped, and the absent flags become
// true. In empty_presets, "yes" does not enable tips, a null `allowCustom` falls back to true, and
// the empty list stays empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, TipConfigRowTest,
    ::testing::Values(TipRowCase{"missing", std::nullopt, TipConfig{}},
                      TipRowCase{"not_json", "tips!", TipConfig{}},
                      TipRowCase{"array", "[1,2]", TipConfig{}},
                      TipRowCase{"mixed_presets", R"({"enabled":true,"presets":[15,"18","abc",-2]})", TipConfig{true, true, {15, 18}, true}},
                      TipRowCase{"empty_presets", R"({"enabled":"yes","askOnTerminal":false,"presets":[],"allowCustom":null})",
                                 TipConfig{false, false, {}, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaleSettingsDbTest, TheAccountsFlagsWinAndSaveWritesTheRow) {
  signIn(R"({"userid":"42","tip_ask_in_person":1})");
  // With no row yet, the account flag turns tips on and the presets come from the defaults.
  EXPECT_EQ(waitTask(TipConfigRepository(*db).load()), (TipConfig{true, true, {15, 18, 20}, true}));

  const TipConfig saved{false, false, {10, 12.5}, false};
  waitTask(TipConfigRepository(*db).save(saved));
  EXPECT_EQ(TipConfigRepository::current, saved);
  // Compares the exact text, so key order matters and the whole number 10 must be written as 10.0.
  EXPECT_EQ(waitTask(SettingRows(*db).value(SettingNames::tipConfig)),
            QStringLiteral(R"({"enabled":false,"askOnTerminal":false,"presets":[10.0,12.5],"allowCustom":false})"));
  signIn(R"({"userid":"42","tip_ask_in_person":"1","tip_ask_on_terminal":"0"})");
  // The saved row has tips disabled, yet the account's "1" enables them. The presets and the
  // custom flag, which this account does not mention, still come from the row.
  EXPECT_EQ(waitTask(TipConfigRepository(*db).load()), (TipConfig{true, false, {10, 12.5}, false}));
}

}  // namespace
