/*
 * Checks how a staff list is filtered, sorted and labelled, and then how the staff and role cubits
 * behave against a fake back office. The state tests need no server: they fill a StaffState by
 * hand and compare what it derives. The cubit tests sign the owner in, run a load or a write, and
 * look at the cubit's state, the requests the server received and the passcode caches. Their
 * common rule is that a successful write triggers one reload, while a refused write or a failed
 * load leaves the lists as they were.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/staff/bloc/staff_cubit.h"
#include "features/time_clock/models/pay_period.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// A null role or created leaves its key out of the map, so the model meets a missing field and not
// an empty one. The other texts must not be null.
StaffModel member(const char* name, const char* email, const char* phone, const char* status, const char* role,
                  const char* created) {
  Json m{{"id", 1}, {"name", name}, {"email", email}, {"phone", phone}, {"status", status}};
  if (role) m["role"] = Json{{"id", 1}, {"name", role}};
  if (created) m["created_at"] = created;
  return StaffModel::fromMap(m);
}

// The four members differ in the letter case of names, e-mail, status and role, and some lack a
// date, a role or an e-mail. The expected lists below depend on these exact values, so a change
// here shifts several cases at once.
StaffState listState() {
  StaffState state;
  state.all = {member("bob Stone", "bob@x.test", "555-0100", "active", "Cashier", "2024-05-01"),
               member("alice Wong", "ALICE@x.test", "555-0200", "Inactive", "Manager", "2024-01-01"),
               member("Carl Diaz", "carl@x.test", "777-1234", "INACTIVE", "cashier", nullptr),
               member("Dana Fox", "", "555-0300", "suspended", nullptr, "2025-02-02")};
  return state;
}

QStringList names(const std::vector<StaffModel>& staff) {
  QStringList out;
  for (const StaffModel& m : staff) out << m.name();
  return out;
}

// One row of the table: set changes a fresh listState(), and expected gives the names in display
// order, so a wrong order fails as well as a wrong selection.
struct VisibleCase {
  const char* name;
  std::function<void(StaffState&)> set;
  QStringList expected;
};

TEST(StaffStateTest, VisibleFiltersSearchesAndSorts) {
  const std::vector<VisibleCase> cases = {
      {"everything by name, case ignored", [](StaffState&) {}, {"alice Wong", "bob Stone", "Carl Diaz", "Dana Fox"}},
      {"search with spaces and capitals", [](StaffState& s) { s.query = "  ALICE@X "; }, {"alice Wong"}},
      {"search matches the phone", [](StaffState& s) { s.query = "555-0"; }, {"alice Wong", "bob Stone", "Dana Fox"}},
      {"search of spaces alone filters nothing", [](StaffState& s) { s.query = "   "; },
       {"alice Wong", "bob Stone", "Carl Diaz", "Dana Fox"}},
      {"status inactive in any case", [](StaffState& s) { s.statusFilter = "inactive"; }, {"alice Wong", "Carl Diaz"}},
      {"status filter compared in lower case", [](StaffState& s) { s.statusFilter = "SUSPENDED"; }, {"Dana Fox"}},
      {"role name matches exactly", [](StaffState& s) { s.roleFilter = "Cashier"; }, {"bob Stone"}},
      {"a member without a role matches no role", [](StaffState& s) { s.roleFilter = "—"; }, {"Dana Fox"}},
      {"filters combine", [](StaffState& s) {
         // Both filters must hold. Alice is inactive but a Manager, and Bob is active with the
         // role "Cashier", which leaves Carl.
         s.roleFilter = "cashier";
         s.statusFilter = "inactive";
       },
       {"Carl Diaz"}},
      {"name descending", [](StaffState& s) { s.sort = StaffSort::nameDesc; },
       {"Dana Fox", "Carl Diaz", "bob Stone", "alice Wong"}},
      {"newest puts a missing date last", [](StaffState& s) { s.sort = StaffSort::newest; },
       {"Dana Fox", "bob Stone", "alice Wong", "Carl Diaz"}},
      {"oldest puts a missing date first", [](StaffState& s) { s.sort = StaffSort::oldest; },
       {"Carl Diaz", "alice Wong", "bob Stone", "Dana Fox"}},
  };
  for (const VisibleCase& c : cases) {
    // Built anew for each case, so that no filter or sort carries over into the next.
    StaffState state = listState();
    c.set(state);
    EXPECT_EQ(names(state.visible()), c.expected) << c.name;
  }
}

TEST(StaffStateTest, RoleNamesJoinMembersAndRolesSortedWithoutDuplicates) {
  StaffState state = listState();
  // The empty role name is dropped, and Manager, which is both a member's role and a listed role,
  // appears once. Capitals sort before small letters, so "cashier" comes last and stays apart from
  // "Cashier".
  state.roles = {RoleModel::fromMap(Json{{"id", 1}, {"name", "Manager"}}), RoleModel::fromMap(Json{{"id", 2}, {"name", ""}}),
                 RoleModel::fromMap(Json{{"id", 3}, {"name", "Bartender"}})};
  EXPECT_EQ(state.roleNames(), (QStringList{"Bartender", "Cashier", "Manager", "cashier"}));
}

TEST(StaffStateTest, TextFormsAndPayPeriods) {
  EXPECT_EQ(toString(StaffSort::newest), "StaffSort.newest");
  EXPECT_EQ(toString(StaffStatus::loaded), "StaffStatus.loaded");
  EXPECT_EQ(toString(RolesStatus::error), "RolesStatus.error");
  EXPECT_EQ(staffSortLabel(StaffSort::nameAsc), "Name (A–Z)");
  // The text is trimmed and compared without case, and semi_monthly means the same as semimonthly.
  // Empty, missing and unknown texts become biweekly.
  const std::vector<std::pair<std::optional<QString>, PayPeriodType>> periods = {
      {" Weekly ", PayPeriodType::weekly},       {"semi_monthly", PayPeriodType::semimonthly},
      {"SEMIMONTHLY", PayPeriodType::semimonthly}, {"monthly", PayPeriodType::monthly},
      {"", PayPeriodType::biweekly},              {std::nullopt, PayPeriodType::biweekly},
      {"fortnightly", PayPeriodType::biweekly}};
  for (const auto& [text, type] : periods) EXPECT_EQ(payPeriodTypeFrom(text), type) << text.value_or("none").toStdString();
  EXPECT_EQ(payPeriodTypeName(PayPeriodType::semimonthly), "semimonthly");
}

// Adds a signed-in owner and a staff cubit to the fixture. The base SetUp has to run first,
// because signIn() reads the employees from its book.
class StaffCubitTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    signIn(ownerAccount(book->sessionEmployees()));
  }
  // The statuses the cubit went through while `work` ran.
  template <class Holder, class Work>
  static QStringList statuses(Holder& holder, Work work) {
    QStringList seen;
    // The handler reads the status from the holder itself. It stores into a local list by
    // reference, which is why the connection is cut again before the function returns.
    QObject::connect(&holder, &StateHolder::stateChanged, &holder, [&] { seen << toString(holder.state().status); });
    work();
    QObject::disconnect(&holder, &StateHolder::stateChanged, &holder, nullptr);
    // Drops later repeats even when they are not neighbours: loading, loaded, loading would come
    // out as loading, loaded. The result shows the order of first appearance, not how often a
    // status came up.
    seen.removeDuplicates();
    return seen;
  }
  // Counts the list requests so far. Tests compare it with an earlier count to see whether a write
  // caused a reload.
  int employeeLoads() const { return server.requestsTo("employees").size(); }
  StaffCubit cubit;
};

TEST_F(StaffCubitTest, LoadBringsStaffAndRolesAndRewritesTheCaches) {
  EXPECT_EQ(cubit.state().status, StaffStatus::initial);
  const QStringList seen = statuses(cubit, [&] { waitTask(cubit.load()); });
  EXPECT_EQ(seen, (QStringList{"StaffStatus.loading", "StaffStatus.loaded"}));
  EXPECT_EQ(cubit.state().all.size(), 4u);
  EXPECT_EQ(cubit.state().roles.size(), 2u);
  EXPECT_FALSE(cubit.state().error);
  // Maria and Sam: active with a passcode. Nothing clear is stored.
  EXPECT_EQ(dataJson("staff_passcodes").size(), 2u);
  EXPECT_FALSE(everythingStored().contains("111111"));
}

TEST_F(StaffCubitTest, FailedRolesFetchLoadsStaffWithoutRoles) {
  // A broken roles reply must not cost the user the staff list, so the load still ends as loaded.
  server.route("employee/roles", Reply::text("<html>oops</html>", 500));
  waitTask(cubit.load());
  EXPECT_EQ(cubit.state().status, StaffStatus::loaded);
  EXPECT_EQ(cubit.state().all.size(), 4u);
  EXPECT_TRUE(cubit.state().roles.empty());
  EXPECT_TRUE(cubit.activeRoles().empty());
  // These names come from the members' own roles, so the role filter keeps its choices without the
  // roles list.
  EXPECT_EQ(cubit.state().roleNames(), (QStringList{"Cashier", "Manager"}));
}

TEST_F(StaffCubitTest, FailedLoadKeepsTheListsAndTheCaches) {
  waitTask(cubit.load());
  // Taken after a good load, so that the comparison at the end is made against filled caches.
  const auto cached = data("staff_passcodes");
  pointAt(unreachableBase());
  waitTask(cubit.load());
  EXPECT_EQ(cubit.state().status, StaffStatus::error);
  EXPECT_EQ(cubit.state().error, std::optional<QString>("No Internet connection."));
  EXPECT_EQ(cubit.state().all.size(), 4u);
  EXPECT_EQ(data("staff_passcodes"), cached);
}

TEST_F(StaffCubitTest, ErrorReplyIsAFailureNotAnEmptyStaffAndLeavesTheCaches) {
  waitTask(cubit.load());
  const auto cached = data("staff_passcodes");
  // The body is valid JSON but holds no staff list. Taken as an empty staff, it would clear the
  // screen and the cached passcodes, so the cubit has to report an error and keep its four
  // members.
  server.script("employees", Reply::json({{"message", "Server Error"}}, 500));
  waitTask(cubit.load());
  EXPECT_EQ(cubit.state().status, StaffStatus::error);
  EXPECT_EQ(cubit.state().all.size(), 4u);
  EXPECT_EQ(data("staff_passcodes"), cached);
}

TEST_F(StaffCubitTest, FilterSettersChangeOneFieldAndClearTheError) {
  cubit.setQuery("sam");
  cubit.setStatusFilter("active");
  cubit.setRoleFilter("Cashier");
  cubit.setSort(StaffSort::oldest);
  const StaffState& s = cubit.state();
  EXPECT_EQ(s.query, "sam");
  EXPECT_EQ(s.statusFilter, "active");
  EXPECT_EQ(s.roleFilter, "Cashier");
  EXPECT_EQ(s.sort, StaffSort::oldest);
  // The spy starts after the first round of setters, so it records just the repeated call.
  QSignalSpy changed(&cubit, &StateHolder::stateChanged);
  cubit.setQuery("sam");  // the same state again changes nothing
  EXPECT_TRUE(changed.isEmpty());
}

TEST_F(StaffCubitTest, SuccessfulWritesReloadAndRewriteTheCachesFailedOnesDoNot) {
  waitTask(cubit.load());
  // The first load has already made a request, so the checks below use differences and not
  // absolute counts.
  int loads = employeeLoads();
  // The arguments are e-mail, id, name, notes, passcode, password, pay period, its anchor, phone
  // and role id. Without an id the call creates a member, with one it updates.
  StaffWriteResult added = waitTask(cubit.saveStaff("lee@x.test", std::nullopt, "Lee", "", QString("555555"),
                                                    QString("secret1"), "weekly", "2025-03-03", "555-9", 2));
  EXPECT_TRUE(added.ok);
  EXPECT_EQ(employeeLoads(), loads + 1);
  EXPECT_EQ(cubit.state().all.size(), 5u);
  // Lee arrives with a passcode, so two cached passcodes become three. Deactivating Sam, id 42,
  // takes the count back to two.
  EXPECT_EQ(dataJson("staff_passcodes").size(), 3u);

  loads = employeeLoads();
  StaffWriteResult deactivated = waitTask(cubit.setActive(42, false));
  EXPECT_TRUE(deactivated.ok);
  EXPECT_EQ(employeeLoads(), loads + 1);
  EXPECT_EQ(dataJson("staff_passcodes").size(), 2u);

  loads = employeeLoads();
  // 111111 already belongs to Maria, so the server refuses it. Its message reaches the caller
  // unchanged and no reload follows.
  StaffWriteResult refused = waitTask(cubit.saveStaff("", std::nullopt, "Dup", "", QString("111111"), std::nullopt,
                                                      "biweekly", "2025-03-03", "", 2));
  EXPECT_EQ(refused, (StaffWriteResult{false, "The passcode has already been taken."}));
  EXPECT_EQ(employeeLoads(), loads);

  // No member has this id. The refusal costs no reload, while the deletion of 43 that follows
  // does, and takes the list from five to four.
  StaffWriteResult gone = waitTask(cubit.deleteStaff(999));
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(employeeLoads(), loads);
  EXPECT_TRUE(waitTask(cubit.deleteStaff(43)).ok);
  EXPECT_EQ(employeeLoads(), loads + 1);
  EXPECT_EQ(cubit.state().all.size(), 4u);
}

TEST_F(StaffCubitTest, AnUpdateWithoutPasscodeKeepsTheMembersPasscode) {
  waitTask(cubit.load());
  EXPECT_TRUE(waitTask(cubit.saveStaff("maria@quillmart.test", 41, "Maria L", "", std::nullopt, std::nullopt, "monthly",
                                       "2025-03-01", "555-0141", 1))
                  .ok);
  // An omitted passcode must be missing from the body altogether: an empty value could be read as
  // a wish to clear it.
  const Json body = server.requestsTo("employee/update").last().json();
  EXPECT_FALSE(body.contains("passcode"));
  EXPECT_FALSE(body.contains("password"));
  // Reads the fake server's own data, where Maria stands at index 1, to show that her passcode
  // survived while the pay period changed.
  EXPECT_EQ(book->staff[1]["passcode"], "111111");
  EXPECT_EQ(book->staff[1]["pay_period"], "monthly");
}

// Inherits the signed-in owner and the statuses() helper, which works for both cubits because it
// is a template.
class RolesCubitTest : public StaffCubitTest {
 protected:
  RolesCubit roles;
};

TEST_F(RolesCubitTest, LoadTakesRolesAndTheServersModules) {
  // Before a load the state already holds the built-in module table, so a permission grid has rows
  // to show.
  EXPECT_EQ(roles.state().modules, permissionModules());
  const QStringList seen = statuses(roles, [&] { waitTask(roles.load()); });
  EXPECT_EQ(seen, (QStringList{"RolesStatus.loading", "RolesStatus.loaded"}));
  EXPECT_EQ(roles.state().roles.size(), 2u);
  EXPECT_EQ(roles.state().modules.size(), 17u);
  EXPECT_EQ(roles.state().modules.front().first, "orders");
}

TEST_F(RolesCubitTest, FailedLoadKeepsTheRoles) {
  waitTask(roles.load());
  pointAt(unreachableBase());
  waitTask(roles.load());
  EXPECT_EQ(roles.state().status, RolesStatus::error);
  EXPECT_EQ(roles.state().error, std::optional<QString>("No Internet connection."));
  EXPECT_EQ(roles.state().roles.size(), 2u);
}

TEST_F(RolesCubitTest, WritesReloadOnlyWhenOk) {
  waitTask(roles.load());
  const int loads = server.requestsTo("employee/roles").size();
  // A false entry is set next to a true one; the map can hold a refused action as well as a
  // granted one.
  PermissionMap grid;
  grid.set("orders", {{"view", true}, {"create", false}});
  EXPECT_TRUE(waitTask(roles.saveRole("Pours drinks", std::nullopt, true, "Bartender", grid)).ok);
  EXPECT_EQ(server.requestsTo("employee/roles").size(), loads + 1);
  EXPECT_EQ(roles.state().roles.size(), 3u);
  EXPECT_FALSE(waitTask(roles.saveRole("", 999, true, "Ghost", grid)).ok);
  EXPECT_FALSE(waitTask(roles.deleteRole(2)).ok);  // held by staff
  // Still one more than at the start: neither the unknown role 999 nor the role in use caused a
  // reload.
  EXPECT_EQ(server.requestsTo("employee/roles").size(), loads + 1);
  // The last role is the Bartender created above, which no member holds, so the server lets it go.
  // The count of two shows that the list was loaded again.
  EXPECT_TRUE(waitTask(roles.deleteRole(roles.state().roles.back().id())).ok);
  EXPECT_EQ(roles.state().roles.size(), 2u);
}

}  // namespace
