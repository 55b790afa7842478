/*
 * Checks the permission rules from parsing up to the gate that screens would ask. The parsing,
 * module table and role tests work on values in memory. The gate tests go through the store
 * instead: a case saves an account as the session, then calls StaffPermissions::can, which is
 * given only a module and an action and so has to find the account itself. That stored session is
 * the state the gate cases share, so the fixture initialises QmStorage before each test and
 * removes the session after it.
 */
#include <gtest/gtest.h>

#include "features/auth/models/user_model.h"
#include "features/staff/models/role_model.h"
#include "features/staff/service/staff_permissions.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/wait_task.h"

namespace {

using Json = nlohmann::ordered_json;

// A value that is not an object parses to an empty map, even when it is JSON text that would
// itself parse to a valid map. Inside an object, a module whose value is not an object is dropped
// on its own and its neighbours stay, while a module with no actions is kept as an empty entry.
TEST(PermissionParsingTest, OnlyObjectsOfObjectsGiveModules) {
  struct Case {
    const char* name;
    Json value;
    const char* expected;  // toJson text
  };
  // In the grant values case just "1", 1 and true grant. Near misses such as "true" and 2 read as
  // false. A refused action stays in the map with the value false instead of disappearing, so the
  // output lists all eleven keys from a to k.
  const std::vector<Case> cases = {
      {"list of module names", Json::array({"orders", "menu"}), "{}"},
      {"JSON text", R"({"orders":{"view":true}})", "{}"},
      {"number", 1, "{}"},
      {"flag", true, "{}"},
      {"null", nullptr, "{}"},
      {"module as a list of actions", {{"orders", Json::array({"view"})}, {"menu", {{"view", true}}}},
       R"({"menu":{"view":true}})"},
      {"empty module", {{"help", Json::object()}}, R"({"help":{}})"},
      {"grant values",
       {{"sales",
         {{"a", "1"}, {"b", 1}, {"c", true}, {"d", "true"}, {"e", 2}, {"f", false}, {"g", 0}, {"h", "0"}, {"i", nullptr},
          {"j", Json::array()}, {"k", Json::object()}}}},
       R"({"sales":{"a":true,"b":true,"c":true,"d":false,"e":false,"f":false,"g":false,"h":false,"i":false,"j":false,"k":false}})"},
      {"order kept", {{"zeta", {{"b", true}, {"a", false}}}, {"alpha", {{"view", true}}}},
       R"({"zeta":{"b":true,"a":false},"alpha":{"view":true}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the dumped text also checks key order: zeta has to come out before alpha, as it
    // went in. Json is ordered_json here because the plain json type would sort the keys.
    EXPECT_EQ(RoleModel::parsePermissions(c.value).toJson().dump(), c.expected);
  }
}

// The fixed positions pin the order of the table as well as its content, so inserting or moving a
// module fails here even if the size is put right.
TEST(ModuleTableTest, SeventeenModulesWithTheirActionsAndLabels) {
  const auto& modules = permissionModules();
  ASSERT_EQ(modules.size(), 17u);
  EXPECT_EQ(modules.front().first, "orders");
  EXPECT_EQ(modules.front().second, (QStringList{"view", "create", "update", "delete"}));
  EXPECT_EQ(modules[5].first, "settings");
  EXPECT_EQ(modules[5].second, (QStringList{"view", "update"}));
  EXPECT_EQ(modules[15].first, "kiosk_settings");
  EXPECT_EQ(modules[15].second, QStringList{"access"});
  EXPECT_EQ(modules.back().first, "schedule");
  // Some labels are fixed texts that the key alone could not give, such as "Orders (POS)". Others
  // follow from the key: it is split at underscores, empty pieces are skipped and the first letter
  // of each piece is raised. So "__loyalty__points" gives "Loyalty Points", and "mIxed_case" gives
  // "MIxed Case" because the remaining letters are left as they are.
  EXPECT_EQ(permissionModuleLabel("orders"), "Orders (POS)");
  EXPECT_EQ(permissionModuleLabel("invoice"), "Invoice Manager");
  EXPECT_EQ(permissionModuleLabel("kiosk_settings"), "Kiosk Settings");
  EXPECT_EQ(permissionModuleLabel("gift_cards"), "Gift Cards");
  EXPECT_EQ(permissionModuleLabel("__loyalty__points"), "Loyalty Points");
  EXPECT_EQ(permissionModuleLabel("mIxed_case"), "MIxed Case");
  EXPECT_EQ(permissionModuleLabel("___"), "");
  EXPECT_EQ(permissionModuleLabel(""), "");
  for (const auto& [key, actions] : modules) EXPECT_FALSE(permissionModuleLabel(key).isEmpty());
}

TEST(RoleModelTest, ReadingDefaultsAndCounts) {
  // An empty object shows the defaults: a role is active, editable and deletable unless the data
  // says otherwise.
  const RoleModel bare = RoleModel::fromMap(Json::object());
  EXPECT_EQ(bare.id(), 0);
  EXPECT_EQ(bare.name(), "");
  EXPECT_TRUE(bare.isActive());
  EXPECT_FALSE(bare.isTemplate());
  EXPECT_TRUE(bare.editable());
  EXPECT_TRUE(bare.deletable());
  EXPECT_FALSE(bare.replacesTemplate());
  EXPECT_TRUE(bare.permissions().isEmpty());

  // Numbers may arrive as text, so "12" and "4" are read as 12 and 4, and "0" switches the role
  // off. A null role_name falls through to name. Being a template makes the role not deletable by
  // default.
  const RoleModel templ = RoleModel::fromMap(Json{{"id", "12"}, {"is_template", 1}, {"name", "Cashier"},
                                                   {"role_name", nullptr}, {"employees_count", "4"},
                                                   {"is_active", "0"}, {"description", nullptr}});
  EXPECT_EQ(templ.id(), 12);
  EXPECT_EQ(templ.name(), "Cashier");
  EXPECT_EQ(templ.employeesCount(), 4);
  EXPECT_FALSE(templ.isActive());
  EXPECT_TRUE(templ.isTemplate());
  EXPECT_FALSE(templ.deletable());
  EXPECT_EQ(templ.description(), "");
  // An explicit deletable value wins over the default that is_template sets.
  EXPECT_TRUE(RoleModel::fromMap(Json{{"is_template", 1}, {"deletable", "1"}}).deletable());

  // Values of the wrong kind: the floating 5.0 and the text "x" both read as 0, and "true" as text
  // counts as false. A null is_active keeps the default of true, unlike a wrong value. When both
  // names are present, role_name wins over name.
  const RoleModel odd = RoleModel::fromMap(Json{{"id", 5.0}, {"role_name", "Lead"}, {"name", "Other"},
                                                 {"employees_count", "x"}, {"is_active", nullptr},
                                                 {"editable", "true"}, {"replaces_template", true}});
  EXPECT_EQ(odd.id(), 0);
  EXPECT_EQ(odd.name(), "Lead");
  EXPECT_EQ(odd.employeesCount(), 0);
  EXPECT_TRUE(odd.isActive());
  EXPECT_FALSE(odd.editable());
  EXPECT_TRUE(odd.replacesTemplate());

  // The count takes granted actions across modules: two in sales and one in help make 3, and the
  // false edit is left out.
  const RoleModel counted = RoleModel::fromMap(
      Json{{"permissions", {{"sales", {{"view", true}, {"edit", 1}}}, {"help", {{"view", "1"}, {"edit", false}}}}}});
  EXPECT_EQ(counted.permissionCount(), 3);

  // StaffRole prefers name over role_name, the reverse of RoleModel, and uses role_name when name
  // is absent.
  const StaffRole staff = StaffRole::fromMap(Json{{"id", 3}, {"name", "Host"}, {"role_name", "Other"},
                                                   {"permissions", {{"orders", {{"view", true}}}}}});
  EXPECT_EQ(staff.id, 3);
  EXPECT_EQ(staff.name, "Host");
  EXPECT_TRUE(staff.permissions.grants("orders", "view"));
  EXPECT_EQ(StaffRole::fromMap(Json{{"role_name", "Bar"}}).name, "Bar");
}

// The gate against the stored session.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override { waitTask(QmStorage::init()); }
  void TearDown() override { waitTask(Storage().removeIdentifierStorage()); }
  // No account means no session at all, which the gate treats differently from a session it can't
  // read. An account goes through UserModel first, so the gate reads the text the model writes and
  // not the raw JSON of the case.
  static void store(const std::optional<Json>& account) {
    if (!account) {
      waitTask(Storage().removeIdentifierStorage());
      return;
    }
    waitTask(Storage().saveIdentifierStorage(UserModel::fromJson(*account).toText()));
  }
};

TEST_F(GateTest, ExamplesOfEachRule) {
  const Json grantsSales = {{"sales", {{"view", true}, {"edit", "1"}}}, {"orders", {{"view", 1}, {"delete", "true"}}},
                            {"kiosk_settings", {{"access", true}}}};
  const Json staffMap = {{"userid", "2"}, {"permissions", grantsSales}};
  const Json staffNoMap = {{"userid", "3"}};
  // An empty map is still a map and grants nothing, whereas an account with no map falls back to
  // the looser default for staff.
  const Json staffEmptyMap = {{"userid", "4"}, {"permissions", Json::object()}};
  const Json ownerMapAll = {{"reports", {{"view", true}}}, {"settlement", {{"view", true}}}, {"orders", {{"view", true}}}};

  struct Case {
    const char* name;
    std::optional<Json> account;
    const char* module;
    const char* action;  // nullptr: the default
    bool granted;
  };
  // A signed-in staff member, under loginUser, is judged before the account around it. With no
  // map, staff get orders but not reports or settlement; with a map, the map alone decides.
  // Permissions of the wrong type count as no map, unless an employee object is also present,
  // which turns the answer into a refusal. An account with neither map nor employee object is the
  // owner and may do everything, even in an unknown module.
  const std::vector<Case> cases = {
      {"no session", std::nullopt, "reports", nullptr, true},
      {"no session, any action", std::nullopt, "settlement", "edit", true},
      {"owner's session", Json{{"userid", "1"}}, "reports", nullptr, true},
      {"owner's session settlement", Json{{"userid", "1"}}, "settlement", "edit", true},
      {"owner's session unknown module", Json{{"userid", "1"}}, "anything", "at_all", true},
      {"staff without map: orders", Json{{"loginUser", staffNoMap}}, "orders", "delete", true},
      {"staff without map: reports", Json{{"loginUser", staffNoMap}}, "reports", nullptr, false},
      {"staff without map: settlement", Json{{"loginUser", staffNoMap}}, "settlement", "edit", false},
      {"staff map: granted", Json{{"loginUser", staffMap}}, "sales", "edit", true},
      {"staff map: 1 grants", Json{{"loginUser", staffMap}}, "orders", nullptr, true},
      {"staff map: \"true\" does not", Json{{"loginUser", staffMap}}, "orders", "delete", false},
      {"staff map: action absent", Json{{"loginUser", staffMap}}, "orders", "update", false},
      {"staff map: module absent", Json{{"loginUser", staffMap}}, "menu", nullptr, false},
      {"staff map: kiosk without action", Json{{"loginUser", staffMap}}, "kiosk_settings", nullptr, false},
      {"staff map: kiosk access", Json{{"loginUser", staffMap}}, "kiosk_settings", "access", true},
      {"staff map: reports", Json{{"loginUser", staffMap}}, "reports", nullptr, false},
      {"staff empty map, owner map grants", Json{{"permissions", ownerMapAll}, {"loginUser", staffEmptyMap}}, "orders",
       nullptr, false},
      {"staff without map ignores owner's map", Json{{"permissions", Json::object()}, {"loginUser", staffNoMap}},
       "orders", nullptr, true},
      {"account map grants reports", Json{{"permissions", ownerMapAll}}, "reports", nullptr, true},
      {"account map lacks help", Json{{"permissions", ownerMapAll}}, "help", nullptr, false},
      {"account map from employee object", Json{{"employee", {{"permissions", {{"settlement", {{"view", "1"}}}}}}}},
       "settlement", nullptr, true},
      {"account map from employee object, reports", Json{{"employee", {{"permissions", {{"settlement", {{"view", "1"}}}}}}}},
       "reports", nullptr, false},
      {"employee object without permissions", Json{{"employee", {{"id", 9}}}}, "orders", nullptr, false},
      {"permissions sent as a list", Json{{"permissions", Json::array({"orders"})}}, "orders", nullptr, true},
      {"permissions list with employee object", Json{{"permissions", Json::array({"orders"})}, {"employee", Json::object()}},
       "orders", nullptr, false},
      {"staff permissions as text", Json{{"loginUser", {{"permissions", R"({"orders":{"view":true}})"}}}}, "orders",
       nullptr, true},
      {"staff permissions as text, reports", Json{{"loginUser", {{"permissions", R"({"reports":{"view":true}})"}}}},
       "reports", nullptr, false},
      {"staff employee object with text", Json{{"loginUser", {{"employee", {{"permissions", "x"}}}}}}, "orders", nullptr,
       false},
      {"kiosk view flag set", Json{{"permissions", {{"kiosk_settings", {{"view", true}}}}}}, "kiosk_settings", nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.account);
    // The call with one argument exercises the default action, which behaves as view: staffMap
    // grants access but not view on kiosk_settings, so asking without an action is refused.
    const bool granted = c.action ? StaffPermissions::can(c.module, c.action) : StaffPermissions::can(c.module);
    EXPECT_EQ(granted, c.granted);
  }
}

// The second answer differs from the first with nothing but the store changed in between, so a
// cached session would fail here.
TEST_F(GateTest, ReadsTheStoreAtEachCallAndDeniesAnUnreadableSession) {
  store(Json{{"loginUser", {{"permissions", {{"orders", {{"view", true}}}}}}}});
  EXPECT_FALSE(StaffPermissions::can("menu"));
  store(Json{{"loginUser", {{"permissions", {{"menu", {{"view", true}}}}}}}});
  EXPECT_TRUE(StaffPermissions::can("menu"));
  // Written straight to the storage because store() would need valid JSON. The second text below
  // is valid JSON and is still refused, so an account that can't be read denies, while an absent
  // one grants.
  waitTask(Storage().saveIdentifierStorage("{not json"));
  EXPECT_FALSE(StaffPermissions::can("menu"));
  waitTask(Storage().saveIdentifierStorage(R"({"tax":"x"})"));
  EXPECT_FALSE(StaffPermissions::can("menu"));
}

}  // namespace
