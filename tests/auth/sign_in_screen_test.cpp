/*
 * Drives the sign-in screens, the reset dialog and the profile page as a user would, with clicks
 * and keys, against the fake server of the sign-in fixture. A test types into fields found by
 * object name, waits for the answer, and then checks both the screen and the requests the server
 * received. The screens find their blocs through the global AppScope, and the dialog takes its
 * time from the global Clock, so the fixtures install these before a widget is made and take them
 * away at the end.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "auth/sign_in_support.h"
#include "core/app_scope.h"
#include "core/snack_bar.h"
#include "data_protection.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/screen/forgot_password_dialog.h"
#include "features/auth/screen/login_register_screen.h"
#include "features/auth/screen/profile_part.h"
#include "features/auth/screen/landing_screen.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/dashboard/screen/dashboard_top_bar.h"

namespace {

using Reply = FakeBackOffice::Reply;

class SignInScreenTest : public ::testing::Test, public SignInFixture {
 protected:
  void SetUp() override {
    // The blocs are created lazily, on first use, so a test pays only for those its screen asks
    // for.
    scope.provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] { return new AuthenticationBloc; });
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
    scope.provide<AccountBloc>(AppScope::Creation::Lazy, [] { return new AccountBloc; });
    AppScope::setInstance(&scope);
  }
  // Both globals point at members of the fixture and must be cleared before it is destroyed. The
  // clock is reset here as well because ResetDialogTest installs one and inherits this method.
  void TearDown() override {
    AppScope::setInstance(nullptr);
    Clock::setInstance(nullptr);
  }
  static QLineEdit* field(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(name); }
  static QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(name); }
  // A hidden bar counts as no message, so the text of an earlier message can't satisfy a check.
  static QString snackText(QWidget* w) {
    SnackBar* bar = SnackBar::of(w);
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  AppScope scope;
};

TEST_F(SignInScreenTest, PinRequestShowsThePinFieldAndTheNextPostCarriesIt) {
  LandingScreen gate;
  gate.resize(1280, 720);
  gate.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gate));
  ASSERT_NE(gate.signIn(), nullptr);
  LoginFrom* form = gate.signIn()->form();
  QLineEdit* pin = field(form, "pin");
  ASSERT_NE(pin, nullptr);
  // The PIN field exists from the start but stays hidden until the server answers that the email
  // belongs to several restaurants.
  EXPECT_FALSE(pin->isVisible());

  QTest::keyClicks(field(form, "email"), demo.multiEmail);
  QTest::keyClicks(field(form, "password"), demo.password);
  QTest::mouseClick(button(form, "signIn"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(pin->isVisible(), 10000);
  EXPECT_EQ(pin->placeholderText(), "TEV PIN (this email has multiple restaurants)");
  EXPECT_EQ(snackText(&gate), "This email has several restaurants. Enter the restaurant's TEV PIN.");
  EXPECT_TRUE(SnackBar::of(&gate)->styleSheet().contains("#303030"));

  // Refused by the form until a PIN is typed.
  QTest::mouseClick(button(form, "signIn"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->findChild<QLabel*>("pinError")->text(), "Please input the restaurant's TEV PIN");
  // Still the one request from the first click, so the empty PIN was stopped before anything was
  // sent.
  EXPECT_EQ(server.requestsTo("login").size(), 1);

  // The spaces are typed on purpose: the posted tev_pin has to equal the bare PIN, so the form
  // must trim it.
  QTest::keyClicks(pin, QStringLiteral(" ") + demo.tevPin + QStringLiteral(" "));
  QTest::mouseClick(button(form, "signIn"), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(gate.dashboard() != nullptr, 10000);
  EXPECT_EQ(server.requestsTo("login").last().json().value("tev_pin", ""), demo.tevPin.toStdString());
  QTRY_COMPARE_WITH_TIMEOUT(gate.dashboard()->topBar()->restaurantName(), QStringLiteral("Demo Diner Uptown"), 10000);

  // The session is stored, protected at rest, and is the identifier in memory.
  const UserModel user = stored();
  EXPECT_EQ(user.userid, "1002");
  EXPECT_EQ(sessionIdentifier, user.toText());
  QFile file(QmStorage::session()->mainFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray raw = file.readAll();
  EXPECT_TRUE(DataProtection::isProtected(raw));
  EXPECT_FALSE(raw.contains(demo.token.toUtf8()));
}

TEST_F(SignInScreenTest, RefusalShowsTheServersMessageAndChecksRunFirst) {
  LoginRegisterSrceen screen;
  screen.resize(1280, 720);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  LoginFrom* form = screen.form();
  // With both fields empty, each shows its own error at once and no login request goes out.
  QTest::mouseClick(button(form, "signIn"), Qt::LeftButton);
  EXPECT_EQ(form->findChild<QLabel*>("emailError")->text(), "Please input email");
  EXPECT_EQ(form->findChild<QLabel*>("passwordError")->text(), "Please input password");
  EXPECT_TRUE(server.requestsTo("login").isEmpty());

  QTest::keyClicks(field(form, "email"), demo.email);
  QTest::keyClicks(field(form, "password"), QStringLiteral("wrong"));
  QTest::mouseClick(button(form, "signIn"), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(snackText(&screen), QStringLiteral("Invalid email or password"), 10000);
  EXPECT_FALSE(form->findChild<QLabel*>("emailError")->isVisible());
  EXPECT_EQ(field(form, "password")->text(), "wrong");  // the form keeps its texts
  // A refused sign-in must not leave an identifier behind.
  EXPECT_FALSE(sessionIdentifier.size());
}

TEST_F(SignInScreenTest, ServerChoiceIsStoredAndMarked) {
  // With no stored choice neither segment is checked, so the state after the click comes from the
  // click alone.
  waitTask(Storage().removeStorage(StorageKeys::serverUrl));
  {
    LoginRegisterSrceen screen;
    QPushButton* demoSegment = button(screen.form(), "server_Demo");
    QPushButton* live = button(screen.form(), "server_Live");
    ASSERT_TRUE(demoSegment && live);
    EXPECT_FALSE(demoSegment->isChecked());
    EXPECT_FALSE(live->isChecked());
    demoSegment->click();
    EXPECT_TRUE(demoSegment->isChecked());
    EXPECT_FALSE(live->isChecked());
    demoSegment->click();  // a second tap keeps it
    EXPECT_TRUE(demoSegment->isChecked());
    EXPECT_EQ(Storage().getStorageSync(StorageKeys::serverUrl), Enviroment::servers()[0].baseUrl);
  }
  // A new screen has only the store to learn the choice from, since the first one was destroyed at
  // the end of its block.
  LoginRegisterSrceen again;
  EXPECT_TRUE(button(again.form(), "server_Demo")->isChecked());
  EXPECT_EQ(again.form()->chosenUrl(), Enviroment::servers()[0].baseUrl);
}

TEST_F(SignInScreenTest, CompactLayoutBelow900WideOr600High) {
  struct Case {
    QSize size;
    bool compact;
    int button;
  };
  // 390 wide is compact by width, and 1024 by 560 is compact by height alone. The button shrinks
  // from 60 to 48 only in the low window, so its size follows the height and not the compact flag.
  for (const Case& c : {Case{{1280, 720}, false, 60}, Case{{390, 844}, true, 60}, Case{{1024, 560}, true, 48}}) {
    LoginRegisterSrceen screen;
    screen.resize(c.size);
    screen.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.isCompactLayout(), c.compact) << c.size.width();
    EXPECT_EQ(button(screen.form(), "signIn")->height(), c.button) << c.size.width();
    EXPECT_LE(screen.findChild<QWidget*>("signInCard")->width(), 858);
  }
}

// Adds a fake clock to the sign-in fixture, so the cool-down can be stepped through without real
// waiting. It is installed after the base set-up and before a dialog exists.
class ResetDialogTest : public SignInScreenTest {
 protected:
  void SetUp() override {
    SignInScreenTest::SetUp();
    Clock::setInstance(&clock);
  }
  FakeClock clock;
};

TEST_F(ResetDialogTest, SuccessStartsASixtySecondCoolDown) {
  ForgotPasswordDialog dialog(QStringLiteral("  owner@place.test  "));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // The address handed in is trimmed. As it is already filled in, the field does not take the
  // focus, which it does in an empty dialog.
  EXPECT_EQ(dialog.emailField()->text(), "owner@place.test");
  EXPECT_FALSE(dialog.emailField()->hasFocus());
  EXPECT_EQ(dialog.sendButton()->text(), "Send reset link");
  EXPECT_EQ(dialog.closeButton()->text(), "Cancel");

  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.successText().isEmpty(), 10000);
  EXPECT_EQ(dialog.successText(), "We have emailed your password reset link.");
  EXPECT_EQ(dialog.closeButton()->text(), "Done");
  EXPECT_FALSE(dialog.emailField()->isVisible());
  EXPECT_EQ(dialog.sendButton()->text(), "Send again (60s)");
  EXPECT_FALSE(dialog.sendButton()->isEnabled());

  // A second request inside the 60 seconds is refused.
  clock.advance(30000);
  EXPECT_EQ(dialog.sendButton()->text(), "Send again (30s)");
  // Called directly because the button is disabled and would swallow a click. The request count of
  // 1 shows that send() itself keeps the rule.
  dialog.send();
  EXPECT_EQ(server.requestsTo("forgot_password").size(), 1);
  // 30 and 29 seconds have now passed, which leaves 1 of the 60.
  clock.advance(29000);
  EXPECT_EQ(dialog.sendButton()->text(), "Send again (1s)");
  clock.advance(1000);
  EXPECT_EQ(dialog.sendButton()->text(), "Send again");
  EXPECT_TRUE(dialog.sendButton()->isEnabled());

  // Again: the count starts over at 60.
  QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(server.requestsTo("forgot_password").size(), 2, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(dialog.sendButton()->text(), QStringLiteral("Send again (60s)"), 10000);
}

// A failure leaves the button usable at once; only a success starts the count. The server's
// message is shown for 422, but 429 has its own text in place of "Slow down", and a body that is
// not JSON gives the general one.
TEST_F(ResetDialogTest, FailuresShowTheirTextsAndStartNoCoolDown) {
  struct Case {
    const char* name;
    Reply reply;
    QString text;
  };
  const Case cases[] = {
      {"429", Reply::json({{"message", "Slow down"}}, 429),
       QStringLiteral("Too many requests. Please wait a few minutes and try again.")},
      {"500 not JSON", Reply::text(QStringLiteral("boom"), 500),
       QStringLiteral("Could not send the reset link. Please try again.")},
      {"422 message", Reply::json({{"message", "Unknown address"}}, 422), QStringLiteral("Unknown address")},
  };
  // One dialog serves all the cases, which also shows that a failure does not block the next
  // request. Each expected text differs from the one before, so the wait can't end on an old
  // error.
  ForgotPasswordDialog dialog(QStringLiteral("owner@place.test"));
  dialog.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.script("forgot_password", c.reply);
    dialog.send();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.errorText(), c.text, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isSending(), 10000);
    EXPECT_EQ(dialog.secondsLeft(), 0);
    EXPECT_TRUE(dialog.sendButton()->isEnabled());
  }
  // The unreachable server's text, without "Exception: ".
  waitTask(Storage().saveStorage(QStringLiteral("http://127.0.0.1:1/api"), StorageKeys::serverUrl));
  dialog.send();
  QTRY_COMPARE_WITH_TIMEOUT(dialog.errorText(), QStringLiteral("No Internet connection."), 10000);
}

TEST_F(ResetDialogTest, EmailChecksAndLateAnswers) {
  EXPECT_EQ(ForgotPasswordDialog::checkEmail("   "), QStringLiteral("Please enter your email"));
  // The samples have no dot after the sign, a space, a doubled sign, no sign at all, and two signs
  // apart from each other. An accepted address gives an empty optional instead of a text.
  for (const char* bad : {"a@b", "a b@c.d", "a@@b.c", "ab.c", "a@b.c@d.e"})
    EXPECT_EQ(ForgotPasswordDialog::checkEmail(bad), QStringLiteral("Please enter a valid email address")) << bad;
  EXPECT_FALSE(ForgotPasswordDialog::checkEmail("a@b.co").has_value());

  {
    // The braces matter: with round brackets this line would declare a function and not a dialog.
    ForgotPasswordDialog empty{QString()};
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    QTRY_VERIFY(empty.emailField()->hasFocus());
    empty.send();
    EXPECT_TRUE(server.requestsTo("forgot_password").isEmpty());
  }

  // A request that completes after the dialog closed changes nothing.
  server.hold("forgot_password");
  // Made with new so that it can be deleted while the server still holds the answer.
  auto* dialog = new ForgotPasswordDialog(QStringLiteral("owner@place.test"));
  dialog->show();
  dialog->send();
  // Waits until the request has reached the server, otherwise the dialog could close before
  // anything was under way.
  QTRY_COMPARE_WITH_TIMEOUT(server.parkedCount("forgot_password"), 1, 10000);
  dialog->reject();
  delete dialog;
  server.release("forgot_password");
  // Turns the event loop enough times for the late answer to arrive. There is nothing left to
  // compare, so the test passes by getting through this without touching the deleted dialog.
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
}

TEST_F(SignInScreenTest, ProfilePageShowsTheAccountName) {
  storeDemoSession();
  ProfilePart page;
  // The page starts with a placeholder name; the account's name replaces it only after the page is
  // shown and the stored user has loaded, hence the wait below.
  EXPECT_EQ(page.nameText(), "Construction shop");
  page.show();
  QTRY_COMPARE(page.nameText(), QStringLiteral("Demo Diner"));
  EXPECT_EQ(page.logoBox()->width(), 70);
  EXPECT_EQ(page.logoBox()->text(), "Logo");  // no logo file
}

}  // namespace
