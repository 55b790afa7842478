/*
 * Tests AccountRepository, and the AccountBloc that reads the account, against a fake back office
 * and the real session storage. A test scripts or holds a server reply, runs a repository call to
 * its end with waitTask(), and then checks the request that was sent and the session read back
 * through stored(). Two tests park a reply instead, so that another writer changes the session
 * while the first call is still waiting.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "auth/sign_in_support.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/repository/account_repository.h"
#include "features/auth/repository/session_record.h"
#include "services/passcode_digest.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

class AccountRepositoryTest : public ::testing::Test, public SignInFixture {
 protected:
  // The tests start signed in with the demo session; those about a lost sign-in remove it
  // themselves.
  void SetUp() override { storeDemoSession(); }
};

TEST_F(AccountRepositoryTest, PaymentSettingsPostOnlyTheGivenKeysWithBothSessionHeaders) {
  // Given a value here so that the bearerAuth header has its own text, different from the token in
  // Authorization.
  sessionIdentifier = QStringLiteral(R"({"userid":"1001"})");
  struct Case {
    const char* name;
    PaymentSettings settings;
    Json body;
  };
  // The numbers go out as texts with fixed decimals: the tax 7.25 as 7.250 with three, the
  // percentage 3 as 3.00 with two. Flags become 1 or 0, and the label loses its outer spaces.
  const Case cases[] = {
      {"sales tax", PaymentSettings{.salesTax = 7.25}, Json{{"tax", "7.250"}}},
      {"cash discount percentage", PaymentSettings{.cashDiscountPercentage = 3}, Json{{"cash_discount_percentage", "3.00"}}},
      {"flags and label in order",
       PaymentSettings{.tipAskInPerson = true, .ebtEnabled = false, .cashDiscountMarkupPrices = true,
                       .taxLabel = QStringLiteral("  VAT ")},
       Json{{"tip_ask_in_person", "1"}, {"ebt_enabled", "0"}, {"cash_discount_markup_prices", "1"}, {"tax_label", "VAT"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(waitTask(AccountRepository().updatePaymentSettings(c.settings)));
    const auto request = server.requestsTo("payment_settings").last();
    // Compares the raw bytes, so the order of the keys counts as well as their values; the ordered
    // JSON type keeps the order written in the table.
    EXPECT_EQ(request.body, QByteArray::fromStdString(c.body.dump()));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + demo.token.toUtf8());
    EXPECT_EQ(request.header("bearerAuth"), "Bearer " + sessionIdentifier.toUtf8());
  }
  // The cases ran one after another on the same session, so the values of all three updates must
  // be present together.
  const UserModel user = stored();
  EXPECT_DOUBLE_EQ(user.tax, 7.25);
  EXPECT_DOUBLE_EQ(user.cashDiscountPercentage, 3.0);
  EXPECT_TRUE(user.tipAskInPerson);
  EXPECT_TRUE(user.cashDiscountMarkupPrices);
  EXPECT_EQ(user.taxLabel, "VAT");
  EXPECT_TRUE(PasscodeDigest::matches("4321", user.passcode));  // untouched
  EXPECT_EQ(user.token, demo.token);

  // Nothing to send: no request, success.
  const auto before = server.requestsTo("payment_settings").size();
  EXPECT_TRUE(waitTask(AccountRepository().updatePaymentSettings(PaymentSettings{})));
  EXPECT_EQ(server.requestsTo("payment_settings").size(), before);
}

TEST_F(AccountRepositoryTest, StoredSettingsFollowTheReplyAndRefusalsChangeNothing) {
  // The stored text is compared as a whole, so a refused reply that changed even one other key
  // would show up.
  const QString before = *waitTask(Storage().getIdentifierStorage());
  struct Case {
    const char* name;
    Reply reply;
  };
  // Each reply breaks one condition: the success value, the HTTP status, the format, or a tax that
  // can be read as a number. The tax of 9 must not be stored in any of these cases.
  const Case refused[] = {
      {"success true is not 1", Reply::json({{"success", true}, {"tax", "9.000"}})},
      {"status 422", Reply::json({{"success", 1}, {"tax", "9.000"}}, 422)},
      {"not JSON", Reply::text(QStringLiteral("ok"))},
      {"unreadable tax", Reply::json({{"success", 1}, {"tax", "lots"}})},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    server.script("payment_settings", c.reply);
    EXPECT_FALSE(waitTask(AccountRepository().updatePaymentSettings(PaymentSettings{.salesTax = 9})));
    EXPECT_EQ(*waitTask(Storage().getIdentifierStorage()), before);
  }
  // The reply, not the request, decides; a null value and a missing key keep the stored value.
  server.script("payment_settings",
                Reply::json({{"success", 1}, {"tax", "6.5"}, {"ebt_enabled", nullptr}, {"tax_label", nullptr}}));
  // The request asks for a tax of 9 and the reply says 6.5, so 6.5 is stored. The request turns
  // ebtEnabled on, but the reply has null for it, so it stays off.
  EXPECT_TRUE(waitTask(AccountRepository().updatePaymentSettings(PaymentSettings{.ebtEnabled = true, .salesTax = 9})));
  EXPECT_DOUBLE_EQ(stored().tax, 6.5);
  EXPECT_FALSE(stored().ebtEnabled);
  // For the label, a null in the reply is stored as an empty text.
  EXPECT_EQ(stored().taxLabel, "");
  // The in-memory identifier is not rewritten.
  EXPECT_TRUE(sessionIdentifier.isEmpty());
}

TEST_F(AccountRepositoryTest, ProfileRefreshOverlaysOnlyNonEmptyValues) {
  server.script("profile", Reply::json({{"success", "1"},
                                        {"username", "Renamed Diner"},
                                        {"tax", "8.5"},
                                        {"tip_ask_in_person", "1"},
                                        {"userphone", ""},
                                        {"useraddress", nullptr},
                                        {"token", "other-token"},
                                        {"passcode", "9999"}}));
  // The empty phone and the null address in this reply count as a success too; they do not make
  // the refresh fail.
  EXPECT_TRUE(waitTask(AccountRepository().refreshProfile()));
  UserModel user = stored();
  EXPECT_EQ(user.username, "Renamed Diner");
  EXPECT_DOUBLE_EQ(user.tax, 8.5);
  EXPECT_TRUE(user.tipAskInPerson);
  EXPECT_EQ(user.taxLabel, "Sales Tax");  // no key: kept
  EXPECT_EQ(user.token, demo.token);      // never taken from the profile
  EXPECT_TRUE(PasscodeDigest::matches("4321", user.passcode));
  EXPECT_EQ(user.logo, "null");  // no logo to cache: kept

  // The two empty values act differently: an empty tax keeps the 8.5 of the refresh before, while
  // a null label empties the stored one.
  server.script("profile", Reply::json({{"success", 1}, {"tax", ""}, {"tax_label", nullptr}}));
  EXPECT_TRUE(waitTask(AccountRepository().refreshProfile()));
  user = stored();
  EXPECT_DOUBLE_EQ(user.tax, 8.5);
  EXPECT_EQ(user.taxLabel, "");

  // A scripted reply serves one request, so the refresh after this one gets the server's normal
  // answer again.
  server.script("profile", Reply::json({{"success", 0}}));
  EXPECT_FALSE(waitTask(AccountRepository().refreshProfile()));
  // The demo server's own profile reads back.
  EXPECT_TRUE(waitTask(AccountRepository().refreshProfile()));
  EXPECT_EQ(stored().username, "Demo Diner");
  EXPECT_EQ(stored().taxLabel, "Sales Tax");
}

TEST_F(AccountRepositoryTest, OverlappingWritersKeepEachOthersKeys) {
  // The profile reply names a logo whose download is held back, so the refresh is still on its
  // way while the settings update and a change of staff member at the till are stored.
  server.route("/logo.png", Reply::picture(QStringLiteral("logo")));
  server.hold("/logo.png");
  server.script("profile", Reply::json({{"success", 1},
                                        {"username", "Renamed Diner"},
                                        {"logo", server.url("/logo.png").toStdString()}}));
  bool refreshed = false;
  bool done = false;
  // The lambda has a name because its coroutine reaches the captured variables through the lambda
  // object, which must live until the coroutine has ended.
  auto refresh = [&]() -> QCoro::Task<void> {
    refreshed = co_await AccountRepository().refreshProfile();
    done = true;
  };
  QCoro::Task<void> running = refresh();
  // Waits until the logo request is parked. Without this the two writers below could finish before
  // the refresh has its profile, and nothing would overlap.
  QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount("/logo.png"), 1, 10000);

  EXPECT_TRUE(waitTask(AccountRepository().updatePaymentSettings(PaymentSettings{.salesTax = 7.25})));
  const Json till = {{"loginUser", {{"userid", "77"}, {"username", "Sam"}}}};
  EXPECT_TRUE(waitTask(SessionRecord::apply(till)));
  server.release("/logo.png");
  // Waits for done and not for refreshed, so that a refresh that fails is reported by the next
  // check instead of by a timeout.
  QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
  EXPECT_TRUE(refreshed);

  // One key from each writer must survive: the name from the refresh, the tax from the settings
  // update and the staff member from the till. A refresh that saved the session as it was at its
  // start would lose the last two.
  const UserModel user = stored();
  EXPECT_EQ(user.username, "Renamed Diner");
  EXPECT_DOUBLE_EQ(user.tax, 7.25);
  ASSERT_TRUE(user.loginUser);
  EXPECT_EQ(user.loginUser->username, "Sam");
  EXPECT_NE(user.logo, "null");
  // The stored logo is the path of a downloaded file, which would otherwise stay on the disk after
  // the test.
  QFile::remove(user.logo);
}

TEST_F(AccountRepositoryTest, AnAnswerForAnEarlierSignInIsNotWrittenIntoANewOne) {
  server.hold("payment_settings");
  bool result = false;
  bool done = false;
  auto update = [&]() -> QCoro::Task<void> {
    const PaymentSettings settings{.salesTax = 1};
    result = co_await AccountRepository().updatePaymentSettings(settings);
    done = true;
  };
  QCoro::Task<void> running = update();
  // The update must have sent its request under the first sign-in before the session is exchanged
  // below.
  QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount("payment_settings"), 1, 10000);
  UserModel other = UserModel::fromJson(Json{{"userid", "2002"}, {"token", "another"}, {"tax", 3}});
  waitTask(Storage().saveIdentifierStorage(other.toText()));
  server.release("payment_settings");
  QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
  // The server accepted the update, so the call succeeds although nothing is stored. The new
  // session keeps its tax of 3; the late answer belongs to the request for a tax of 1.
  EXPECT_TRUE(result);
  EXPECT_DOUBLE_EQ(stored().tax, 3.0);
  EXPECT_EQ(stored().userid, "2002");
}

TEST_F(AccountRepositoryTest, OwnerProfileReadAndSave) {
  const auto profile = waitTask(AccountRepository().fetchOwnerProfile());
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, (OwnerProfile{"Dana Demo", "555-0100", demo.email, demo.ownerPasscode}));
  // Reading the profile also sends a body, an empty object; the save below uses the same endpoint
  // with the fields filled in.
  EXPECT_EQ(server.requestsTo("owner_profile").last().body, "{}");

  // An empty text means that the save succeeded; otherwise the result is the message. The
  // arguments are name, email, passcode and phone, while the body has the phone before the email.
  EXPECT_EQ(waitTask(AccountRepository().updateOwnerProfile("Dana D", "dana@demo.test", "135790", "555-0199")), "");
  EXPECT_EQ(server.requestsTo("owner_profile").last().body,
            R"({"contact_name":"Dana D","phone":"555-0199","email":"dana@demo.test","passcode":"135790"})");
  const UserModel user = stored();
  EXPECT_EQ(user.userphone, "555-0199");
  EXPECT_EQ(user.useremail, "dana@demo.test");
  EXPECT_TRUE(PasscodeDigest::matches("135790", user.passcode));
  // The session may hold the new passcode only as a digest, so its digits must not appear in the
  // stored text.
  EXPECT_FALSE(waitTask(Storage().getIdentifierStorage())->contains("135790"));

  EXPECT_EQ(waitTask(AccountRepository().updateOwnerProfile("D", "bad", "", "1")),
            "The email must be a valid email address.");
  // This reply carries no message of its own, so the general text is expected.
  server.script("owner_profile", Reply::json({{"success", 0}}, 500));
  EXPECT_EQ(waitTask(AccountRepository().updateOwnerProfile("D", "d@x.co", "", "1")), AccountRepository::kCouldNotSave);
  server.script("owner_profile", Reply::json({{"success", 0}}));
  EXPECT_FALSE(waitTask(AccountRepository().fetchOwnerProfile()).has_value());
}

TEST_F(AccountRepositoryTest, CallsWithoutASignInAreRefused) {
  waitTask(Storage().removeIdentifierStorage());
  // The server address is stored so that the update can still reach the fake server, where its
  // empty Authorization header is checked.
  waitTask(Storage().saveStorage(server.baseUrl(), StorageKeys::serverUrl));
  EXPECT_FALSE(waitTask(AccountRepository().refreshProfile()));
  EXPECT_FALSE(waitTask(AccountRepository().updatePaymentSettings(PaymentSettings{.salesTax = 1})));
  EXPECT_EQ(server.requestsTo("payment_settings").last().header("Authorization"), "");
}

TEST_F(AccountRepositoryTest, AccountBlocReadsNameAndLogo) {
  AccountBloc bloc;
  bloc.add(FetchAccountStarted{});
  // The bloc handles the event asynchronously, so the state is polled until it arrives.
  QTRY_VERIFY(std::holds_alternative<FetchedAccount>(bloc.state()));
  EXPECT_EQ(bloc.account(), (AccountModel{"Demo Diner", "null"}));

  waitTask(Storage().removeIdentifierStorage());
  waitTask(Storage().saveStorage(server.baseUrl(), StorageKeys::serverUrl));
  bloc.add(FetchAccountStarted{});
  QTRY_VERIFY(std::holds_alternative<FetchedAccount>(bloc.state()));
  // No sign-in is not an error: the bloc gives an account with empty values.
  EXPECT_EQ(bloc.account(), AccountModel{});

  // Valid JSON, but an array and not an object, so it cannot be read as a session. This gives the
  // error state and no account at all.
  waitTask(Storage().saveIdentifierStorage(QStringLiteral("[1,2]")));
  bloc.add(FetchAccountStarted{});
  QTRY_VERIFY(std::holds_alternative<ErrorFetchedAccount>(bloc.state()));
  EXPECT_FALSE(bloc.account().has_value());
}

}  // namespace
