/*
 * Checks the repository that carries staff and roles between the app and the back office and keeps
 * the passcode caches. Writes are compared down to the bytes of their bodies and turn every tested
 * reply into a StaffWriteResult, while reads may throw. The caches are two lists, the passcode
 * digests and the identities that belong to them, both written from one staff list. The tests
 * script replies on the fake server, call the repository, and then compare the result, the request
 * log and the stored text. A refresh may replace the caches after a good reply and must otherwise
 * leave them alone.
 */
#include "services/session_identifier.h"
#include <gtest/gtest.h>

#include "features/staff/repository/staff_repository.h"
#include "services/passcode_digest.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Hides the base signIn() with one that also fills the session in memory, which outlives a test
// and therefore has to be cleared in TearDown.
class StaffRepositoryTest : public StaffFixture {
 protected:
  void TearDown() override {
    sessionIdentifier.clear();
    StaffFixture::TearDown();
  }
  // Stored and in use, as a sign-in leaves it: the passcode refresh asks only for a session.
  static void signIn(const Json& account) {
    StaffFixture::signIn(account);
    // Put in memory as well as in the store, since the refresh looks for a session in use and
    // would find none from the stored copy alone.
    sessionIdentifier = UserModel::fromJson(account).toText();
  }
  StaffRepository repository;
};

// One write as the till sends it: where, with which body, in which member order.
struct StaffWriteCase {
  const char* name;
  // Takes the repository as an argument, so the same rows serve three tests: signed in, without a
  // configuration, and with an unreachable server.
  std::function<QCoro::Task<StaffWriteResult>(StaffRepository&)> write;
  const char* path;
  // Compared as text, so the order of the members counts and a mere reordering fails the test.
  const char* body;
};

std::vector<StaffWriteCase> staffWriteCases() {
  // The role rows capture this map by value, because their lambdas run after this function has
  // returned.
  PermissionMap permissions;
  permissions.set("orders", {{"view", true}, {"delete", false}});
  return {
      {"create without password",
       [](StaffRepository& r) {
         // A create sends an empty password and a null anchor when they are not given, so the body
         // has the same members whether or not they were filled in.
         return r.createStaff({.email = "ann@x.test", .name = "Ann", .notes = "Weekends", .passcode = "246810",
                               .payPeriod = "weekly", .phone = "555-1", .roleId = 2});
       },
       "employee/store",
       R"({"employee_name":"Ann","employee_email":"ann@x.test","employee_phone":"555-1","passcode":"246810","password":"","role_id":2,"notes":"Weekends","pay_period":"weekly","pay_period_anchor":null})"},
      {"update with empty password",
       [](StaffRepository& r) {
         // An update leaves an empty password out of its body, unlike a create, so saving the form
         // with a blank field does not send an empty password.
         return r.updateStaff({.email = "e", .id = 41, .name = "Maria L", .notes = "", .passcode = "111111",
                               .password = QString(), .payPeriod = "biweekly", .payPeriodAnchor = "2025-01-06",
                               .phone = "p", .roleId = 1});
       },
       "employee/update",
       R"({"employee_id":41,"employee_name":"Maria L","employee_email":"e","employee_phone":"p","passcode":"111111","role_id":1,"notes":"","pay_period":"biweekly","pay_period_anchor":"2025-01-06"})"},
      {"update keeping the passcode",
       [](StaffRepository& r) {
         // No passcode is given, so the key is missing from the body and the server can tell "keep
         // it" from a new value.
         return r.updateStaff({.email = "", .id = 42, .name = "Sam", .payPeriod = "weekly", .phone = "p", .roleId = 2});
       },
       "employee/update",
       R"({"employee_id":42,"employee_name":"Sam","employee_email":"","employee_phone":"p","role_id":2,"notes":"","pay_period":"weekly","pay_period_anchor":null})"},
      {"update with a password",
       [](StaffRepository& r) {
         // A given password goes to the end of the body, after the pay period anchor.
         return r.updateStaff({.email = "e", .id = 42, .name = "Sam", .passcode = "222222", .password = "s3cret!",
                               .payPeriod = "monthly", .phone = "p", .roleId = 2});
       },
       "employee/update",
       R"({"employee_id":42,"employee_name":"Sam","employee_email":"e","employee_phone":"p","passcode":"222222","role_id":2,"notes":"","pay_period":"monthly","pay_period_anchor":null,"password":"s3cret!"})"},
      {"delete", [](StaffRepository& r) { return r.deleteStaff(43); }, "employee/delete", R"({"employee_id":43})"},
      {"activate", [](StaffRepository& r) { return r.setStaffActive(43, true); }, "employee/activate",
       R"({"employee_id":43})"},
      {"deactivate", [](StaffRepository& r) { return r.setStaffActive(42, false); }, "employee/deactivate",
       R"({"employee_id":42})"},
      {"create role",
       [permissions](StaffRepository& r) {
         return r.createRole({.description = "Bar", .isActive = false, .name = "Bartender", .permissions = permissions});
       },
       "employee/role/store",
       R"({"role_name":"Bartender","description":"Bar","is_active":false,"permissions":{"orders":{"view":true,"delete":false}}})"},
      {"update role",
       [permissions](StaffRepository& r) {
         // The role id is an argument of its own and goes first in the body; the rest matches the
         // body of a create.
         return r.updateRole(2, {.description = "", .isActive = true, .name = "Till", .permissions = permissions});
       },
       "employee/role/update",
       R"({"role_id":2,"role_name":"Till","description":"","is_active":true,"permissions":{"orders":{"view":true,"delete":false}}})"},
      {"delete role", [](StaffRepository& r) { return r.deleteRole(10); }, "employee/role/delete", R"({"role_id":10})"},
  };
}

TEST_F(StaffRepositoryTest, EachWriteSendsItsBodyToItsEndpointWithTheSessionToken) {
  signIn(ownerAccount());
  for (const StaffWriteCase& c : staffWriteCases()) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's request, so that the count of one below belongs to this write
    // alone.
    server.clearLog();
    // Each path gets the same good reply, so the rows differ just in what they send.
    server.script(c.path, Reply::json({{"type", 1}, {"message", "Done"}}));
    const StaffWriteResult result = waitTask(c.write(repository));
    EXPECT_EQ(result, (StaffWriteResult{true, "Done"}));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    // Bytes against bytes: parsing first would hide a changed order or a number sent as text.
    EXPECT_EQ(request.body.toStdString(), c.body);
    EXPECT_EQ(request.header("Authorization"), "Bearer owner-token");
  }
}

TEST_F(StaffRepositoryTest, SuccessRuleReadsTypeOrSuccessOnlyAndTheMessage) {
  struct Case {
    const char* name;
    Reply reply;
    StaffWriteResult expected;
  };
  // A write succeeds when type is 1, as a number or as the text "1", or when success is the number
  // 1. Under success, neither the text "1" nor true counts. The HTTP status does not decide:
  // success 1 with status 500 is ok. Without a message, a success returns an empty text and a
  // failure "Request failed". A body is parsed even when it was sent as plain text, and one that
  // cannot be parsed gets its own message.
  const std::vector<Case> cases = {
      {"type 1 as a number", Reply::json({{"type", 1}, {"message", "Saved"}}), {true, "Saved"}},
      {"type \"1\" as text without message", Reply::json({{"type", "1"}}), {true, ""}},
      {"success 1", Reply::json({{"success", 1}, {"message", "Updated"}}), {true, "Updated"}},
      {"success 1 on an error status", Reply::json({{"success", 1}}, 500), {true, ""}},
      {"success \"1\" without message", Reply::json({{"success", "1"}}), {false, "Request failed"}},
      {"success true", Reply::json({{"success", true}, {"message", "Nope"}}), {false, "Nope"}},
      {"type 0 with the server's reason", Reply::json({{"type", 0}, {"message", "Passcode taken"}}, 422),
       {false, "Passcode taken"}},
      {"type 2", Reply::json({{"type", 2}}), {false, "Request failed"}},
      {"message as a number", Reply::json({{"type", "0"}, {"message", 7}}), {false, "7"}},
      {"null message", Reply::json({{"type", 1}, {"message", nullptr}}), {true, ""}},
      {"JSON object sent as plain text", Reply::text(R"({"type":1,"message":"Plain"})"), {true, "Plain"}},
      {"JSON list", Reply::json(Json::array({1})), {false, "Request failed"}},
      {"empty body", Reply::text(""), {false, "Request failed"}},
      {"text that is not JSON", Reply::text("<html>Bad gateway</html>", 502),
       {false, "The server's reply could not be read."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The deletion stands in for the other writes here: the rows vary the reply, not the request.
    server.script("employee/delete", c.reply);
    EXPECT_EQ(waitTask(repository.deleteStaff(41)), c.expected);
  }
}

TEST_F(StaffRepositoryTest, WritesAgainstTheDemoBackOfficeChangeItsStaffAndRoles) {
  signIn(ownerAccount());
  const StaffWriteResult created = waitTask(repository.createStaff(
      {.email = "lee@x.test", .name = "Lee", .passcode = "555555", .payPeriod = "weekly", .phone = "555-9", .roleId = 2}));
  EXPECT_EQ(created, (StaffWriteResult{true, "Employee created successfully"}));
  // Lee took this passcode just above, so the second create is refused and must not add a member.
  EXPECT_EQ(waitTask(repository.createStaff({.name = "Dup", .passcode = "555555", .roleId = 2})),
            (StaffWriteResult{false, "The passcode has already been taken."}));
  EXPECT_EQ(waitTask(repository.updateStaff({.id = 999, .name = "Ghost"})),
            (StaffWriteResult{false, "Employee not found."}));
  // Member 43 starts out inactive. The change is confirmed further down, where the fourth member
  // reads as active.
  EXPECT_TRUE(waitTask(repository.setStaffActive(43, true)).ok);
  EXPECT_EQ(waitTask(repository.deleteRole(1)), (StaffWriteResult{false, "The role is assigned to staff members."}));
  EXPECT_EQ(waitTask(repository.createRole({.name = "Host"})), (StaffWriteResult{true, "Role created successfully"}));

  const std::vector<StaffModel> staff = waitTask(repository.fetchStaff());
  // Four members from the demo book plus Lee. The refused "Dup" and the unknown "Ghost" left no
  // trace.
  ASSERT_EQ(staff.size(), 5u);
  EXPECT_EQ(staff.back().name(), "Lee");
  // The create sent just role id 2; the name comes back from the server with the member.
  EXPECT_EQ(staff.back().role()->name, "Cashier");
  EXPECT_EQ(staff[3].status(), "active");
  const StaffRolesReply roles = waitTask(repository.fetchRoles());
  // Two roles at the start plus Host; role 1 survived its refused deletion.
  ASSERT_EQ(roles.roles.size(), 3u);
  EXPECT_EQ(roles.roles.back().name(), "Host");
  EXPECT_EQ(roles.modules.size(), 17u);
}

TEST_F(StaffRepositoryTest, FetchStaffReadsEachMemberWithItsDefaultsAndSendsTheReadHeaders) {
  signIn(ownerAccount());
  // The first member mixes types, such as an id as text and a phone as a number. The second is
  // empty and shows the defaults. The third holds values of the wrong kind.
  server.script("employees",
                Reply::json({{"employees",
                              Json::array({{{"id", "7"},
                                            {"name", "Ann"},
                                            {"email", nullptr},
                                            {"phone", 5550101},
                                            {"passcode", 123456},
                                            {"status", "Suspended"},
                                            {"created_at", "2024-05-01 10:00:00"},
                                            {"role", {{"id", 2}, {"name", "Cashier"}}},
                                            {"pay_period", "weekly"},
                                            {"pay_period_anchor", "2025-01-06"}},
                                           Json::object(),
                                           {{"id", "x"}, {"role", "Cashier"}, {"notes", 3.5}}})}}));
  const std::vector<StaffModel> staff = waitTask(repository.fetchStaff());
  ASSERT_EQ(staff.size(), 3u);
  // Numbers in text become numbers and the other way round: "7" gives id 7 and 5550101 gives the
  // phone "5550101". A null e-mail reads as empty text.
  EXPECT_EQ(staff[0].id(), 7);
  EXPECT_EQ(staff[0].email(), "");
  EXPECT_EQ(staff[0].phone(), "5550101");
  EXPECT_EQ(staff[0].passcode(), "123456");
  // The status keeps its capital letter, so code that compares it has to ignore case itself.
  EXPECT_EQ(staff[0].status(), "Suspended");
  EXPECT_EQ(staff[0].createdAt(), QString("2024-05-01 10:00:00"));
  EXPECT_EQ(staff[0].role()->id, 2);
  EXPECT_EQ(staff[0].payPeriodAnchor(), QString("2025-01-06"));
  // An empty object is still a member: id 0, active and paid biweekly. Date, role and anchor stay
  // unset, so callers must check them before use.
  EXPECT_EQ(staff[1].id(), 0);
  EXPECT_EQ(staff[1].status(), "active");
  EXPECT_EQ(staff[1].payPeriod(), "biweekly");
  EXPECT_EQ(staff[1].createdAt(), std::nullopt);
  EXPECT_EQ(staff[1].role(), std::nullopt);
  EXPECT_EQ(staff[1].payPeriodAnchor(), std::nullopt);
  // "x" is no number and gives 0. A role sent as plain text is not an object and counts as no
  // role.
  EXPECT_EQ(staff[2].id(), 0);
  EXPECT_EQ(staff[2].role(), std::nullopt);
  EXPECT_EQ(staff[2].notes(), "3.5");

  const auto& request = server.requests().last();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer owner-token");

  // An error reply lists nobody; a list of something else, or an element that is no object, fails.
  server.script("employees", Reply::json({{"message", "Server Error"}}, 500));
  // An empty result can therefore mean a failed request as well as a shop without staff, and code
  // that replaces caches has to tell the two apart.
  EXPECT_TRUE(waitTask(repository.fetchStaff()).empty());
  server.script("employees", Reply::json({{"employees", "none"}}));
  EXPECT_ANY_THROW(waitTask(repository.fetchStaff()));
  server.script("employees", Reply::json({{"employees", Json::array({1})}}));
  EXPECT_ANY_THROW(waitTask(repository.fetchStaff()));
}

TEST_F(StaffRepositoryTest, FetchRolesReadsTheServersModulesOrFallsBackToTheTable) {
  // The entries of a module are read as text, so 2 becomes "2". The module "odd" has a text in
  // place of a list: it keeps its place in the result, with no actions.
  server.script("employee/roles", Reply::json({{"roles", Json::array({{{"id", 4}, {"name", "Host"}}})},
                                               {"permission_modules", {{"orders", {"view", 2}}, {"odd", "view"}}}}));
  StaffRolesReply reply = waitTask(repository.fetchRoles());
  ASSERT_EQ(reply.roles.size(), 1u);
  EXPECT_EQ(reply.roles[0].name(), "Host");
  ASSERT_EQ(reply.modules.size(), 2u);
  EXPECT_EQ(reply.modules[0], (std::pair<QString, QStringList>{"orders", {"view", "2"}}));
  EXPECT_EQ(reply.modules[1], (std::pair<QString, QStringList>{"odd", {}}));

  // Null roles read as an empty list. The reply also names no modules, so the built-in table takes
  // their place.
  server.script("employee/roles", Reply::json({{"roles", nullptr}}));
  reply = waitTask(repository.fetchRoles());
  EXPECT_TRUE(reply.roles.empty());
  EXPECT_EQ(reply.modules, permissionModules());

  // The braces build the object {"id":1} and not a list. Unlike null, that makes the read throw.
  server.script("employee/roles", Reply::json({{"roles", {{"id", 1}}}}));
  EXPECT_ANY_THROW(waitTask(repository.fetchRoles()));
}

TEST_F(StaffRepositoryTest, WithoutConfigurationNothingIsSent) {
  // Drops the configuration the fixture loaded, so the repository has no endpoint to call.
  Enviroment::reset();
  EXPECT_TRUE(waitTask(repository.fetchStaff()).empty());
  const StaffRolesReply roles = waitTask(repository.fetchRoles());
  EXPECT_TRUE(roles.roles.empty());
  EXPECT_EQ(roles.modules, permissionModules());
  for (const StaffWriteCase& c : staffWriteCases()) {
    SCOPED_TRACE(c.name);
    // Each write reports this as a normal failure, with a text a screen can show.
    EXPECT_EQ(waitTask(c.write(repository)), (StaffWriteResult{false, "No endpoint configured"}));
  }
  // No reply is no staff list: the caches stay.
  setData("staff_passcodes", "[\"kept\"]");
  // No value means that nothing was refreshed. An empty set would claim that the shop has no
  // passcodes.
  EXPECT_EQ(waitTask(repository.refreshPasscodeCache()), std::nullopt);
  EXPECT_EQ(data("staff_passcodes"), QString("[\"kept\"]"));
  // The log is empty after two reads, all the writes and a refresh, so none of them reached the
  // server.
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StaffRepositoryTest, AnUnreachableServerFailsTheReadsAndTheWritesWithItsReason) {
  // Reads throw when the server cannot be reached, while writes return a failed result with the
  // reason. A caller needs an exception handler for the first kind and a check of ok for the
  // second.
  pointAt(unreachableBase());
  EXPECT_ANY_THROW(waitTask(repository.fetchStaff()));
  EXPECT_ANY_THROW(waitTask(repository.fetchRoles()));
  for (const StaffWriteCase& c : staffWriteCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waitTask(c.write(repository)), (StaffWriteResult{false, "No Internet connection."}));
  }
}

// The caches after a refresh from the demo back office.
TEST_F(StaffRepositoryTest, RefreshCachesDigestsOfActiveStaffOnlyAndNoClearPasscodeAnywhere) {
  // The session carries the employees too, so the search for clear passcodes below covers the
  // stored session as well as the caches.
  signIn(ownerAccount(book->sessionEmployees()));
  const std::optional<QSet<QString>> digests = waitTask(repository.refreshPasscodeCache());
  ASSERT_TRUE(digests.has_value());
  // Maria and Sam. The inactive member with 333333 is left out.
  EXPECT_EQ(digests->size(), 2);

  const Json passcodes = dataJson("staff_passcodes");
  // The stored list follows the order of the staff, which is why index 0 can be checked as Maria
  // and index 1 as Sam.
  ASSERT_EQ(passcodes.size(), 2u);
  const QString maria = QString::fromStdString(passcodes[0].get<std::string>());
  const QString sam = QString::fromStdString(passcodes[1].get<std::string>());
  EXPECT_TRUE(PasscodeDigest::matches("111111", maria));
  EXPECT_TRUE(PasscodeDigest::matches("222222", sam));
  EXPECT_EQ(*digests, (QSet<QString>{maria, sam}));
  // Reads the store back, so the returned set and the saved list cannot drift apart unnoticed.
  EXPECT_EQ(waitTask(repository.cachedPasscodes()), *digests);

  const Json identities = dataJson("staff_identities");
  ASSERT_EQ(identities.size(), 2u);
  Json first = identities[0];
  // The identity repeats the digest from the passcode list. A lookup uses it to get from a typed
  // passcode to a person.
  EXPECT_EQ(first["passcode"], maria.toStdString());
  // The digest is removed so that the rest can be compared as one fixed text, including the order
  // of its members.
  first.erase("passcode");
  EXPECT_EQ(first.dump(),
            R"({"id":41,"name":"Maria Lopez","pay_period":"biweekly","pay_period_anchor":"2025-01-06","permissions":)" +
                book->roles[0]["permissions"].dump() + "}");
  EXPECT_EQ(identities[1]["name"], "Sam Carter");

  const QByteArray stored = everythingStored();
  for (const char* clear : {"111111", "222222", "333333"}) EXPECT_FALSE(stored.contains(clear)) << clear;
  EXPECT_TRUE(waitTask(repository.fetchStaff())[1].passcode() == "111111");  // only in memory
}

TEST_F(StaffRepositoryTest, SavePasscodesPicksTrimsAndSharesDigests) {
  const auto member = [](Json fields) { return StaffModel::fromMap(fields); };
  // Members 1, 4 and 6 qualify. "Active" passes in spite of its capital and a missing status
  // counts as active, while inactive, suspended and blank-passcode members drop out.
  std::vector<StaffModel> staff = {
      member({{"id", 1}, {"name", "Spaces"}, {"status", "Active"}, {"passcode", " 424242 "}}),
      member({{"id", 2}, {"name", "Gone"}, {"status", "inactive"}, {"passcode", "111111"}}),
      member({{"id", 3}, {"name", "Blank"}, {"passcode", "   "}}),
      member({{"id", 4}, {"name", "NoStatus"}, {"passcode", "424242"}, {"pay_period_anchor", "2025-02-03"}}),
      member({{"id", 5}, {"name", "Suspended"}, {"status", "suspended"}, {"passcode", "777777"}}),
      member({{"id", 6}, {"name", "Roled"}, {"passcode", "909090"}, {"pay_period", "weekly"},
              {"role", {{"id", 2}, {"name", "Cashier"}, {"permissions", {{"orders", {{"view", true}}}}}}}}),
  };
  const QSet<QString> written = waitTask(repository.savePasscodes(staff));
  const Json passcodes = dataJson("staff_passcodes");
  // Two digests for three people: " 424242 " is trimmed and then equals the 424242 of member 4.
  ASSERT_EQ(passcodes.size(), 2u);
  EXPECT_EQ(written.size(), 2);
  EXPECT_TRUE(PasscodeDigest::matches("424242", QString::fromStdString(passcodes[0].get<std::string>())));
  EXPECT_TRUE(PasscodeDigest::matches("909090", QString::fromStdString(passcodes[1].get<std::string>())));

  const Json identities = dataJson("staff_identities");
  // Identities are kept per person, so both holders of 424242 stay in this list even though they
  // share one digest.
  ASSERT_EQ(identities.size(), 3u);
  EXPECT_EQ(identities[0]["id"], 1);
  EXPECT_EQ(identities[1]["id"], 4);
  // Both entries point to the very same digest text. Two separate digests for one passcode would
  // break the match between the lists.
  EXPECT_EQ(identities[0]["passcode"], passcodes[0]);
  EXPECT_EQ(identities[1]["passcode"], passcodes[0]);
  // A missing anchor is stored as null. The key stays, so entries have the same shape.
  EXPECT_EQ(identities[0]["pay_period_anchor"], nullptr);
  EXPECT_EQ(identities[1]["pay_period_anchor"], "2025-02-03");
  // A member without a role gets an empty rights object, which grants nothing.
  EXPECT_EQ(identities[0]["permissions"], Json::object());
  EXPECT_EQ(identities[2]["pay_period"], "weekly");
  EXPECT_EQ(identities[2]["permissions"].dump(), R"({"orders":{"view":true}})");

  // A list without an active member with a passcode leaves no staff passcode cached.
  EXPECT_TRUE(waitTask(repository.savePasscodes({staff[1], staff[2]})).isEmpty());
  EXPECT_EQ(data("staff_passcodes"), QString("[]"));
  EXPECT_EQ(data("staff_identities"), QString("[]"));
}

// Only a 200 reply with a staff list may replace the caches.
TEST_F(StaffRepositoryTest, ErrorRepliesAndAnUnreachableServerLeaveTheCachesAsTheyWere) {
  signIn(ownerAccount());
  const std::optional<QSet<QString>> first = waitTask(repository.refreshPasscodeCache());
  // Filled caches are needed first; with empty ones, a wrongly cleared cache would look the same
  // as a kept one.
  ASSERT_TRUE(first && first->size() == 2);
  const auto passcodesBefore = data("staff_passcodes");
  const auto identitiesBefore = data("staff_identities");

  struct Case {
    const char* name;
    Reply reply;
  };
  // Each row lacks one condition of a good reply: the status, the list, its type, or JSON itself.
  // The 503 row carries a valid empty list, so checking the list alone is not enough.
  const std::vector<Case> cases = {
      {"unauthenticated", Reply::json({{"message", "Unauthenticated."}}, 401)},
      {"server error", Reply::json({{"message", "Server Error"}}, 500)},
      {"200 without a staff list", Reply::json({{"message", "ok"}})},
      {"200 with a null list", Reply::json({{"employees", nullptr}})},
      {"error status with a list", Reply::json({{"employees", Json::array()}}, 503)},
      {"a list of something else", Reply::json({{"employees", {{"id", 1}}}})},
      {"a page that is not JSON", Reply::text("<html>maintenance</html>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("employees", c.reply);
    // All three checks belong together, because the lists refer to each other and replacing just
    // one would leave digests without a person.
    EXPECT_EQ(waitTask(repository.refreshPasscodeCache()), std::nullopt);
    EXPECT_EQ(data("staff_passcodes"), passcodesBefore);
    EXPECT_EQ(data("staff_identities"), identitiesBefore);
  }

  pointAt(unreachableBase());
  EXPECT_EQ(waitTask(repository.refreshPasscodeCache()), std::nullopt);
  EXPECT_EQ(data("staff_passcodes"), passcodesBefore);
  EXPECT_EQ(data("staff_identities"), identitiesBefore);

  // A good reply that lists nobody does empty them.
  pointAt(server.baseUrl());
  // The same empty list as in the 503 row, but with status 200. Now it is a true answer, so the
  // result is an empty set and not a missing value.
  server.script("employees", Reply::json({{"employees", Json::array()}}));
  EXPECT_EQ(waitTask(repository.refreshPasscodeCache()), std::optional<QSet<QString>>(QSet<QString>()));
  EXPECT_EQ(data("staff_passcodes"), QString("[]"));
}

TEST_F(StaffRepositoryTest, CachedPasscodesAndTheLockRules) {
  const QString digest = PasscodeDigest::digest("135790");
  struct Case {
    const char* name;
    // No value means that the entry is removed from the store, which is not the same as an entry
    // with empty text.
    std::optional<QString> stored;
    QSet<QString> expected;
  };
  // Damaged or missing caches read as an empty set. In a good list, entries are trimmed, blank
  // ones dropped, and the number 5 becomes the text "5".
  const std::vector<Case> cases = {
      {"absent", std::nullopt, {}},
      {"empty text", "", {}},
      {"not JSON", "{oops", {}},
      {"an object", R"({"a":"b"})", {}},
      {"blanks dropped and entries trimmed", "[\" " + digest + " \", \"  \", 5]", {digest, "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one store, so the absent case has to remove what may still be there.
    if (c.stored) setData("staff_passcodes", *c.stored);
    else waitTask(Storage().removeStorage("staff_passcodes"));
    EXPECT_EQ(waitTask(repository.cachedPasscodes()), c.expected);
  }

  // The arguments are the account's own passcode and the cached set, and one filled entry in
  // either is enough. Entries made of spaces do not count.
  EXPECT_FALSE(StaffRepository::hasAnyPasscode(std::nullopt, {}));
  EXPECT_FALSE(StaffRepository::hasAnyPasscode(QString("   "), {}));
  EXPECT_FALSE(StaffRepository::hasAnyPasscode(QString(""), {" "}));
  // Asks just whether something is set: this text is accepted without checking that it is a
  // complete digest.
  EXPECT_TRUE(StaffRepository::hasAnyPasscode(QString("qmpd1$x"), {}));
  EXPECT_TRUE(StaffRepository::hasAnyPasscode(std::nullopt, {digest}));

  // The entry "5" matches nothing and must not end the search before the real digest is tried.
  EXPECT_TRUE(StaffRepository::isCachedPasscode("135790", {"5", digest}));
  EXPECT_TRUE(StaffRepository::isCachedPasscode(" 135790 ", {digest}));
  EXPECT_FALSE(StaffRepository::isCachedPasscode("135791", {digest}));
  EXPECT_FALSE(StaffRepository::isCachedPasscode("135790", {"135790"}));  // a clear entry never matches
}

}  // namespace
