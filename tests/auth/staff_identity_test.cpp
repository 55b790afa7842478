/*
 * Checks who counts as the acting staff member, who receives a tip, and whom a typed passcode
 * belongs to. The answers come from two sources: the stored session, with its account, employees
 * and person at the till, and the passcode caches that a staff load writes. The tests change one
 * source at a time, replacing the session through signIn() and the cache through cacheDemoStaff()
 * or setData(), and then ask StaffIdentity again. Session and cache may disagree, and the tests
 * fix which one wins for which field.
 */
#include <gtest/gtest.h>

#include "features/staff/repository/staff_repository.h"
#include "features/staff/service/staff_identity.h"
#include "services/passcode_digest.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

class StaffIdentityTest : public StaffFixture {
 protected:
  // The demo book's staff in the passcode caches, as a staff load leaves them.
  void cacheDemoStaff() {
    std::vector<StaffModel> staff;
    for (const Json& member : book->staff) staff.push_back(StaffModel::fromMap(member));
    StaffRepository repository;
    // Uses the repository's own save, so the cache has the same digests and layout as after a real
    // refresh.
    waitTask(repository.savePasscodes(staff));
  }
  static std::optional<UserModel> resolve(const QString& passcode) {
    return waitTask(StaffIdentity::resolveStaffByPasscode(passcode));
  }
};

TEST_F(StaffIdentityTest, WhoActsAndWhoGetsTheTip) {
  const StaffRef fallback{0, "Default Staff"};
  EXPECT_EQ(fallback.toString(), "StaffRef(0, Default Staff)");

  // Signed out.
  EXPECT_EQ(StaffIdentity::activeStaff(), std::nullopt);
  // With no session at all the owner counts as operating, unlike the unreadable session at the end
  // of this test.
  EXPECT_TRUE(StaffIdentity::isOwnerOperating());
  EXPECT_EQ(StaffIdentity::defaultStaff(), fallback);
  EXPECT_EQ(StaffIdentity::tipPayee(), fallback);

  // The owner at the till: the account acts, the shop's default staff account gets the tip.
  Json account = ownerAccount(book->sessionEmployees());
  signIn(account);
  // The session keeps the id as text and the reference turns it into the number 1001.
  EXPECT_EQ(StaffIdentity::activeStaff(), (StaffRef{1001, "Green Fork"}));
  EXPECT_TRUE(StaffIdentity::isOwnerOperating());
  EXPECT_EQ(StaffIdentity::defaultStaff(), (StaffRef{40, "Default Staff"}));
  EXPECT_EQ(StaffIdentity::tipPayee(), (StaffRef{40, "Default Staff"}));

  // A staff member at the till acts and gets the tip.
  account["loginUser"] = {{"userid", "41"}, {"username", "Maria Lopez"}};
  signIn(account);
  EXPECT_EQ(StaffIdentity::activeStaff(), (StaffRef{41, "Maria Lopez"}));
  EXPECT_FALSE(StaffIdentity::isOwnerOperating());
  EXPECT_EQ(StaffIdentity::tipPayee(), (StaffRef{41, "Maria Lopez"}));

  // A staff sign-in carries its own rights: not the owner, even with nobody at the till.
  Json staffSignIn = ownerAccount(Json::array({{{"userid", "9"}, {"username", "  DEFAULT STAFF "}},
                                               {{"userid", "10"}, {"username", "Default Staff"}}}));
  // "12a" is not a number, so the reference gets id 0 but keeps the account's name.
  staffSignIn["userid"] = "12a";
  staffSignIn["employee"] = {{"permissions", {{"orders", {{"view", true}}}}}};
  signIn(staffSignIn);
  EXPECT_FALSE(StaffIdentity::isOwnerOperating());
  EXPECT_EQ(StaffIdentity::activeStaff(), (StaffRef{0, "Green Fork"}));
  // The default account is found by name, trimmed and without regard to case, and the first match
  // wins: 9 and not 10. The name comes back as stored, spaces included.
  EXPECT_EQ(StaffIdentity::defaultStaff(), (StaffRef{9, "  DEFAULT STAFF "}));
  // The tip goes to the default account just when the owner operates. Here a staff account is
  // signed in, so it goes to the acting member.
  EXPECT_EQ(StaffIdentity::tipPayee(), (StaffRef{0, "Green Fork"}));

  // A session that cannot be read opens no owner-only control.
  waitTask(Storage().saveIdentifierStorage("[1,2]"));
  EXPECT_FALSE(StaffIdentity::isOwnerOperating());
  EXPECT_EQ(StaffIdentity::activeStaff(), std::nullopt);
  EXPECT_EQ(StaffIdentity::tipPayee(), fallback);
}

TEST_F(StaffIdentityTest, PasscodeLookupPrefersTheSessionsEmployeeWithTheCachedRights) {
  Json employees = book->sessionEmployees();
  employees[1]["permissions"] = {{"help", {{"view", true}}}};  // Maria's own map, older than the cache's
  signIn(ownerAccount(employees));
  cacheDemoStaff();

  // The typed passcode is trimmed before the lookup.
  const std::optional<UserModel> maria = resolve(" 111111 ");
  ASSERT_TRUE(maria.has_value());
  EXPECT_EQ(maria->userid, "41");
  EXPECT_EQ(maria->username, "Maria Lopez");
  // A cached identity has no e-mail field, so this value shows that the person came from the
  // session.
  EXPECT_EQ(maria->useremail, "maria@quillmart.test");
  // The resolved user carries a digest, so code that receives it can check a passcode but not read
  // one.
  EXPECT_TRUE(PasscodeDigest::isDigest(*maria->passcode));
  EXPECT_TRUE(PasscodeDigest::matches("111111", maria->passcode));
  ASSERT_TRUE(maria->permissions.has_value());
  // These are the rights of Maria's role from the cache. The older "help" map in the session
  // loses, so changed rights apply without a new sign-in.
  EXPECT_EQ(maria->permissions->toJson(), book->roles[0]["permissions"]);

  EXPECT_EQ(resolve("999999"), std::nullopt);
  EXPECT_EQ(resolve("   "), std::nullopt);
  EXPECT_EQ(resolve(""), std::nullopt);
  // An inactive member is neither in the session's list nor in the cache.
  EXPECT_EQ(resolve("333333"), std::nullopt);
}

TEST_F(StaffIdentityTest, PasscodeKnownOnlyToTheCache) {
  // No session at all: the cache alone still knows the staff.
  cacheDemoStaff();
  std::optional<UserModel> sam = resolve("222222");
  ASSERT_TRUE(sam.has_value());
  EXPECT_EQ(sam->userid, "42");
  EXPECT_EQ(sam->username, "Sam Carter");
  // Token and logo belong to a session, and there is none to take them from, so they stay empty.
  EXPECT_EQ(sam->token, "");
  EXPECT_EQ(sam->logo, "");
  EXPECT_TRUE(PasscodeDigest::matches("222222", sam->passcode));
  EXPECT_TRUE(sam->employees.empty());
  EXPECT_EQ(sam->loginUser, nullptr);
  ASSERT_TRUE(sam->permissions.has_value());
  EXPECT_TRUE(sam->permissions->grants("orders", "create"));

  const QString d1 = PasscodeDigest::digest("414141");
  const QString d2 = PasscodeDigest::digest("525252");
  // Digests the same passcode as d1, so two entries fit 414141. The lookups below return the first
  // one, "Empty Rights", and not "Second".
  const QString d3 = PasscodeDigest::digest("414141");
  // The list opens with an element that is no object. It has to be skipped without losing the
  // entries after it.
  setData("staff_identities",
          QString::fromStdString(Json::array({"not an object",
                                              {{"passcode", d1.toStdString()}, {"id", "x7"}, {"name", "Empty Rights"},
                                               {"permissions", Json::object()}},
                                              {{"passcode", d2.toStdString()}, {"id", 8}, {"name", "No Rights"},
                                               {"permissions", "none"}},
                                              {{"passcode", d3.toStdString()}, {"id", 9}, {"name", "Second"}}})
                                     .dump()));
  const std::optional<UserModel> empty = resolve("414141");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->userid, "x7");
  EXPECT_EQ(empty->permissions, PermissionMap());  // an empty map grants nothing
  // The user keeps the id "x7" as text, but a reference needs a number and falls back to 0.
  EXPECT_EQ(waitTask(StaffIdentity::cachedIdentity("414141")), (StaffRef{0, "Empty Rights"}));
  EXPECT_EQ(waitTask(StaffIdentity::cachedPermissions("414141")), Json::object());

  const std::optional<UserModel> none = resolve("525252");
  ASSERT_TRUE(none.has_value());
  // Rights that are no object give no map at all, which differs from the empty map above: one
  // means unknown, the other means nothing granted.
  EXPECT_EQ(none->permissions, std::nullopt);
  EXPECT_EQ(waitTask(StaffIdentity::cachedIdentity(" 525252")), (StaffRef{8, "No Rights"}));
  EXPECT_EQ(waitTask(StaffIdentity::cachedPermissions("525252")), std::nullopt);

  // Empty text, cut-off JSON, an object in place of a list, and a list without objects: each one
  // must read as an unknown passcode, not as an exception.
  for (const char* broken : {"", "{", "{\"a\":1}", "[1,2]"}) {
    SCOPED_TRACE(broken);
    setData("staff_identities", broken);
    EXPECT_EQ(waitTask(StaffIdentity::cachedIdentity("414141")), std::nullopt);
    EXPECT_EQ(resolve("414141"), std::nullopt);
  }
}

}  // namespace
