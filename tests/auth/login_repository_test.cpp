/*
 * Runs the sign-in and password-reset repository against a fake back office, checking both what
 * the caller gets and what was sent. A sign-in ends in a UserModel, a TevPinRequiredException or a
 * LoginFailure, so the tests tell the two exceptions apart. The server answers for its demo
 * accounts unless a test scripts a reply, and it records the requests for later comparison. The
 * bloc test sends the same kinds of sign-in through LoginBloc and reads the states it emits.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "auth/sign_in_support.h"
#include "features/auth/bloc/login_bloc.h"
#include "features/auth/repository/login_repository.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

class LoginRepositoryTest : public ::testing::Test, public SignInFixture {
 protected:
  // Blocks until the login task ends. A failed login throws out of waitTask here, so callers can
  // wrap this one call in try or EXPECT_THROW.
  UserModel signIn(const QString& email, const QString& password, const QString& pin = QString()) {
    return waitTask(LoginRepository().login(email, password, pin));
  }
};

TEST_F(LoginRepositoryTest, DemoAccountSignsInWithItsFieldsAndOnlyTheGivenKeys) {
  const UserModel user = signIn(demo.email, demo.password);
  EXPECT_EQ(user.userid, "1001");
  EXPECT_EQ(user.token, demo.token);
  EXPECT_EQ(user.username, "Demo Diner");
  // An account without a logo holds the text "null", not an empty string; a failed logo download
  // ends the same way.
  EXPECT_EQ(user.logo, "null");  // no logo in the reply
  EXPECT_DOUBLE_EQ(user.tax, 8.25);
  const auto requests = server.requestsTo("login");
  ASSERT_EQ(requests.size(), 1);
  // Sent as typed, in order, without a PIN key.
  EXPECT_EQ(requests[0].body, R"({"login_email":"demo@quillmart.test","login_password":"demo1234"})");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(LoginRepositoryTest, BlanksAreSentAsTypedAndAnEmptyPinIsLeftOut) {
  // The demo server refuses the padded credentials, so the throw itself depends on the blanks
  // reaching it.
  EXPECT_THROW(signIn(QStringLiteral(" demo@quillmart.test "), QStringLiteral("demo1234 ")), LoginFailure);
  // Comparing the whole object also proves that no tev_pin key was sent: an extra key would make
  // the two unequal.
  EXPECT_EQ(server.requestsTo("login")[0].json(),
            (Json{{"login_email", " demo@quillmart.test "}, {"login_password", "demo1234 "}}));
}

TEST_F(LoginRepositoryTest, PinRequestThenPinSignIn) {
  try {
    signIn(demo.multiEmail, demo.password);
    FAIL() << "no PIN request";
  } catch (const TevPinRequiredException& e) {
    EXPECT_EQ(e.message(), "This email has several restaurants. Enter the restaurant's TEV PIN.");
  }
  const UserModel user = signIn(demo.multiEmail, demo.password, demo.tevPin);
  EXPECT_EQ(user.userid, "1002");
  // value() falls back to an empty text when the key is absent, so a forgotten PIN shows up as a
  // mismatch instead of a JSON exception.
  EXPECT_EQ(server.requestsTo("login").last().json().value("tev_pin", ""), demo.tevPin.toStdString());
  // A PIN request is not a failure: nothing of it in the log.
  EXPECT_FALSE(logBytes().contains("several restaurants"));
}

// One reply and how the sign-in must end: pin selects TevPinRequiredException over LoginFailure.
// An empty text means the exact wording is not checked, only that there is some.
struct RefusalCase {
  const char* name;
  Reply reply;
  bool pin;
  QString text;
};

TEST_F(LoginRepositoryTest, RepliesAreReadAsTheServerMeansThem) {
  // The flag decides before the status does: requires_pin as "1" or 1 asks for a PIN even on a
  // 401, while "0" is an ordinary refusal. A 200 is no sign-in either when userid is absent or
  // null.
  const RefusalCase cases[] = {
      {"pin without message", Reply::json({{"requires_pin", "1"}}), true, LoginRepository::kPinPrompt},
      {"pin as integer on 401", Reply::json({{"requires_pin", 1}, {"message", "PIN please"}}, 401), true,
       QStringLiteral("PIN please")},
      {"pin 0 is a refusal", Reply::json({{"requires_pin", "0"}, {"message", "No"}}, 401), false, QStringLiteral("No")},
      {"refused with message", Reply::json({{"message", "Account suspended"}}, 403), false,
       QStringLiteral("Account suspended")},
      {"200 without userid", Reply::json({{"message", "Wrong password"}}), false, QStringLiteral("Wrong password")},
      {"null userid", Reply::json({{"userid", nullptr}, {"message", "Nope"}}), false, QStringLiteral("Nope")},
      {"not JSON", Reply::text(QStringLiteral("<html>Bad gateway</html>"), 502), false,
       LoginRepository::kRefusedWithoutMessage},
      {"logo not text", Reply::json({{"userid", "5"}, {"logo", 12}}), false,
       QStringLiteral("The account logo is not a text.")},
      {"unreadable rating", Reply::json({{"userid", "5"}, {"res_review_starrating", 4.5}}), false, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("login", c.reply);
    try {
      signIn(QStringLiteral("a@b.co"), QStringLiteral("pw"));
      // ADD_FAILURE records the miss without returning, so the remaining cases still run.
      ADD_FAILURE() << "signed in";
    } catch (const TevPinRequiredException& e) {
      EXPECT_TRUE(c.pin);
      EXPECT_EQ(e.message(), c.text);
    } catch (const LoginFailure& e) {
      EXPECT_FALSE(c.pin);
      if (!c.text.isEmpty()) EXPECT_EQ(e.message(), c.text);
      EXPECT_FALSE(e.message().isEmpty());
      // The log must hold the caller's message behind a fixed prefix, for example "[login error]
      // No" for the "pin 0" case.
      EXPECT_TRUE(logBytes().contains(("[login error] " + e.message()).toUtf8()));
    }
  }
}

TEST_F(LoginRepositoryTest, LogoIsCachedAsALocalFileAndAFailedDownloadDoesNotStopTheSignIn) {
  server.route("/logo.png", Reply::picture(QStringLiteral("logo")));
  server.script("login", Reply::json({{"userid", "7"}, {"token", "t"}, {"logo", server.url("/logo.png").toStdString()}}));
  const UserModel user = signIn(QStringLiteral("a@b.co"), QStringLiteral("pw"));
  // On success the logo field holds the path of a local file in place of the URL from the reply.
  QFile cached(user.logo);
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly)) << user.logo.toStdString();
  EXPECT_EQ(cached.readAll(), FakeBackOffice::pictureBytes(QStringLiteral("logo")));
  // Removes the downloaded picture so that the test leaves no file behind.
  cached.remove();

  server.script("login", Reply::json({{"userid", "7"}, {"token", "t"}, {"logo", server.url("/missing.png").toStdString()}}));
  EXPECT_EQ(signIn(QStringLiteral("a@b.co"), QStringLiteral("pw")).logo, "null");
}

TEST_F(LoginRepositoryTest, UnreachableServerAndMissingConfiguration) {
  // Port 1 on the loopback address stands for a server that does not answer; no listener is
  // expected there.
  const QString deadUrl = QStringLiteral("http://127.0.0.1:1/webservice_ionic/tevApiNew");
  waitTask(Storage().saveStorage(deadUrl, StorageKeys::serverUrl));
  try {
    signIn(demo.email, demo.password);
    FAIL();
  } catch (const LoginFailure& e) {
    EXPECT_EQ(e.message(), "Exception: No Internet connection.");
  }
  // Before any configuration the sign-in URL is empty; the reset still has its path.
  waitTask(Storage().saveStorage(server.baseUrl(), StorageKeys::serverUrl));
  Enviroment::reset();
  EXPECT_THROW(signIn(demo.email, demo.password), LoginFailure);
  // Neither failed sign-in got as far as the fake server: one went to the dead port, the other had
  // no URL.
  EXPECT_TRUE(server.requestsTo("login").isEmpty());
  EXPECT_FALSE(waitTask(LoginRepository().requestPasswordReset(demo.email)).isEmpty());
}

TEST_F(LoginRepositoryTest, PasswordResetTexts) {
  struct Case {
    const char* name;
    // Without a value nothing is scripted and the demo server gives its own answer.
    std::optional<Reply> reply;
    bool ok;
    QString text;
  };
  const Case cases[] = {
      {"demo answer", std::nullopt, true, QStringLiteral("We have emailed your password reset link.")},
      {"200 without message", Reply::json({{"type", 1}}), true, LoginRepository::kResetSent},
      {"429 whatever it says", Reply::json({{"message", "Slow down"}}, 429), false, LoginRepository::kTooManyRequests},
      {"422 with message", Reply::json({{"message", "Unknown address"}}, 422), false, QStringLiteral("Unknown address")},
      {"500 not JSON", Reply::text(QStringLiteral("oops"), 500), false, LoginRepository::kResetFailed},
      {"500 null message", Reply::json({{"message", nullptr}}, 500), false, LoginRepository::kResetFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) server.script("forgot_password", *c.reply);
    try {
      // The blanks around the address are trimmed before sending, as the body check below shows,
      // whereas sign-in sends the email as typed.
      EXPECT_EQ(waitTask(LoginRepository().requestPasswordReset(QStringLiteral("  owner@place.test "))), c.text);
      // Both branches check ok, so a reply that ends the wrong way fails even if its text matches.
      EXPECT_TRUE(c.ok);
    } catch (const LoginFailure& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(e.message(), c.text);
    }
    EXPECT_EQ(server.requestsTo("forgot_password").last().body, R"({"email":"owner@place.test"})");
  }
}

TEST_F(LoginRepositoryTest, DemoServerLimitsResetLinks) {
  // Three requests for one address pass; the fourth, below, is refused with the too-many-requests
  // text.
  for (int i = 0; i < 3; ++i) waitTask(LoginRepository().requestPasswordReset(QStringLiteral("x@y.test")));
  try {
    waitTask(LoginRepository().requestPasswordReset(QStringLiteral("x@y.test")));
    FAIL();
  } catch (const LoginFailure& e) {
    EXPECT_EQ(e.message(), LoginRepository::kTooManyRequests);
  }
  try {
    // An address that is not valid gets the format message, even right after the limit was hit for
    // another one.
    waitTask(LoginRepository().requestPasswordReset(QStringLiteral("nobody")));
    FAIL();
  } catch (const LoginFailure& e) {
    EXPECT_EQ(e.message(), "The email must be a valid email address.");
  }
}

TEST_F(LoginRepositoryTest, BlocEmitsOneOutcomePerRequest) {
  LoginBloc bloc;
  QList<LoginState> seen;
  // Copies the state at each signal, since the bloc itself holds only the current one.
  QObject::connect(&bloc, &StateHolder::stateChanged, [&] { seen.append(bloc.state()); });
  bloc.add(LoginPressed{demo.multiEmail, demo.password, QString()});
  // Each request adds two states, Logging and then its outcome, so the outcomes sit at indexes 1,
  // 3, 5 and 7. Waiting for the size first keeps the indexing below in range.
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 10000);
  EXPECT_TRUE(std::holds_alternative<Logging>(seen[0]));
  EXPECT_EQ(seen[1], LoginState(LoginPinRequired{"This email has several restaurants. Enter the restaurant's TEV PIN."}));

  bloc.add(LoginPressed{demo.multiEmail, demo.password, QStringLiteral("0000")});
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 4, 10000);
  // A wrong PIN asks for the PIN again rather than ending in ErrorLogin.
  EXPECT_EQ(seen[3], LoginState(LoginPinRequired{"That TEV PIN is not right."}));

  bloc.add(LoginPressed{demo.email, QStringLiteral("wrong"), QString()});
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 6, 10000);
  EXPECT_EQ(seen[5], LoginState(ErrorLogin{"Invalid email or password"}));

  bloc.add(LoginPressed{demo.email, demo.password, QString()});
  QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 8, 10000);
  // Must be an ASSERT: std::get on the next line throws if another state is held.
  ASSERT_TRUE(std::holds_alternative<Logged>(seen[7]));
  EXPECT_EQ(std::get<Logged>(seen[7]).user.userid, "1001");
}

}  // namespace
