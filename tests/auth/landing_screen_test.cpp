/*
 * Runs the landing screen with its real lock dialog, stores and a local back office, and checks
 * who can take the till, when it locks and how logging out ends. A test stores an account with
 * signInOwner() or signIn(), then launch() waits for the authentication holder to confirm it and
 * shows the screen; passcodes are entered by clicking the keypad. The five-minute wait and the
 * retry delay run on a fake clock, while hashing, storage and network replies are waited for in
 * the event loop. The InactivityMonitor and the passcode throttle are shared by the whole process,
 * so the fixture resets them around the tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/passcode_throttle.h"
#include "core/inactivity_monitor.h"
#include "core/navigator.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/authentication_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/auth/screen/landing_screen.h"
#include "features/dashboard/screen/dashboard_screen.h"
#include "features/dashboard/screen/dashboard_top_bar.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/screen/lock_password_widget.h"
#include "features/staff/screen/owner_profile_dialog.h"
#include "features/staff/screen/staff_screen.h"
#include "main/routes.h"
#include "services/db_helper.h"
#include "tables/order_table.h"
#include "services/passcode_digest.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

// A staff member whose role grants only "sales" and "employees" "view".
Json kim() {
  // The same passcode and rights are used twice: in the stored sign-in record and, through
  // SetUp(), in the back office's staff list. Changing one without the other would make the two
  // sources disagree.
  return Json{{"userid", "77"},
              {"username", "Kim Lee"},
              {"passcode", "246810"},
              {"permissions", {{"sales", {{"view", true}}}, {"employees", {{"view", true}}}}}};
}

// The landing screen on the real stores and a local back office, with the app-wide holders and
// the application's activity listener; time is a fake clock.
class LandingLockTest : public StaffFixture {
 protected:
  // The holders are lazy. AuthenticationBloc starts checking the session when it is first read, so
  // a test has to store the account before it calls launch() or reads the bloc itself. The
  // activity listener is installed on the application, so it sees events for every window, dialogs
  // included.
  void SetUp() override {
    StaffFixture::SetUp();
    InactivityMonitor::instance().lockDialogShowing = false;
    Clock::setInstance(&clock);
    PasscodeThrottle::resetAll();  // wrong tries of earlier tests do not count
    scope.provide<AuthenticationBloc>(AppScope::Creation::Lazy, [] {
      auto* bloc = new AuthenticationBloc;
      bloc->add(CheckingAuthenticationStarted{});
      return bloc;
    });
    scope.provide<AccountBloc>(AppScope::Creation::Lazy, [] { return new AccountBloc; });
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
    AppScope::setInstance(&scope);
    qApp->installEventFilter(&activity);
    // Kim is on the server's staff list too, with a role of the same rights.
    book->staff.push_back({{"id", 77}, {"name", "Kim Lee"}, {"email", ""}, {"phone", ""}, {"passcode", "246810"},
                           {"status", "active"}, {"role", {{"id", 5}, {"name", "Floor"}, {"permissions", kim()["permissions"]}}}});
  }
  // The landing screen is deleted while the scope and clock are still installed. The monitor
  // outlives the test, so its flag and callback are cleared here; a leftover callback could
  // otherwise reach a deleted screen.
  void TearDown() override {
    delete landing;
    qApp->removeEventFilter(&activity);
    AppScope::setInstance(nullptr);
    Clock::setInstance(nullptr);
    InactivityMonitor::instance().lockDialogShowing = false;
    InactivityMonitor::instance().onActivity = nullptr;
    StaffFixture::TearDown();
  }

  // The owner signed in with a passcode of the owner's own and one staff member.
  void signInOwner(const Json& loginUser = nullptr) {
    // The default nullptr becomes a JSON null, which leaves loginUser unset and puts the owner at
    // the till. Any other value names the staff member who is there when the program starts.
    Json account = ownerAccount(Json::array({kim()}));
    account["passcode"] = "864200";
    if (!loginUser.is_null()) account["loginUser"] = loginUser;
    signIn(account);
  }
  // A launch: the stored session is confirmed, then the landing screen shows in a window of `size`.
  void launch(QSize size = {1280, 720}) {
    // Needs a stored session; without one the wait for Authenticated runs out. An ASSERT in here
    // ends only this helper, not the test that called it.
    auto* auth = scope.read<AuthenticationBloc>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth->state()); }, 10000));
    landing = new LandingScreen;
    // The spy is attached before the event loop runs again, so it also catches the first loading.
    // A new spy per launch makes the count start from zero.
    loads = std::make_unique<QSignalSpy>(landing.data(), &LandingScreen::passcodesLoaded);
    landing->resize(size);
    landing->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(landing));
  }
  // Polls until the lock is visible. After a timeout it returns what there is, possibly null, so
  // callers assert on the result.
  PasscodeKeypadDialog* waitForLock() {
    QTest::qWaitFor([&] { return landing->lockDialog() && landing->lockDialog()->isVisible(); }, 10000);
    return landing->lockDialog();
  }
  // Enters digits by clicking the on-screen keys, the way a touch screen would, so a key that is
  // disabled simply takes nothing.
  static void type(PasscodeKeypadDialog* dialog, const QString& digits) {
    for (const QChar digit : digits) QTest::mouseClick(dialog->keyButton(QString(digit)), Qt::LeftButton);
  }
  static QString message(PasscodeKeypadDialog* dialog) {
    return dialog->findChild<QLabel*>(QStringLiteral("passcodeMessage"))->text();
  }
  // Gives an empty list while the dashboard or its quick access does not exist, which lets tests
  // poll it without checking first.
  QStringList tileLabels() const {
    QStringList labels;
    if (!landing->dashboard() || !landing->dashboard()->quickAccess()) return labels;
    for (DashboardTile* tile : landing->dashboard()->quickAccess()->tiles()) labels << tile->app().label;
    return labels;
  }
  // Unlocks the launch lock with the owner's passcode.
  void unlockAsOwner() {
    // The QPointer turns null when the dialog is destroyed, so "!dialog" is the sign of a
    // successful unlock throughout these tests.
    QPointer<PasscodeKeypadDialog> dialog = waitForLock();
    ASSERT_TRUE(dialog);
    type(dialog, "864200");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  }
  // Gives a JSON null when nothing is stored. Comparing two of these snapshots shows whether an
  // action changed the session.
  static Json storedJson() {
    const auto text = waitTask(Storage().getIdentifierStorage());
    return text ? Json::parse(text->toStdString()) : Json();
  }

  FakeClock clock;
  AppScope scope;
  ActivityListener activity;
  QPointer<LandingScreen> landing;
  std::unique_ptr<QSignalSpy> loads;  // loadings of the passcodes of the last launch
};

TEST_F(LandingLockTest, LaunchWithStoredSessionLocksAndTheOwnersPasscodeOpensTheDashboard) {
  signInOwner();
  launch();
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<QLabel*>("pinPadTitle")->text(), "Session Locked");
  EXPECT_EQ(message(dialog), "Enter your passcode to continue.");
  EXPECT_FALSE(dialog->isCompact());
  EXPECT_NE(dialog->findChild<QPushButton*>("lockLogout"), nullptr);
  EXPECT_TRUE(InactivityMonitor::instance().lockDialogShowing);
  // The dashboard already exists behind the lock; unlocking uncovers it.
  ASSERT_NE(landing->dashboard(), nullptr);
  // Taken before any passcode is tried, so it can show that neither the wrong try nor the owner's
  // own unlock rewrites the session.
  const Json before = storedJson();

  // A wrong passcode: the error, empty dots, nothing stored.
  type(dialog, "111112");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorText().has_value(); }, 10000));
  EXPECT_EQ(dialog->errorLabel()->text(), "Incorrect passcode. Try again.");
  // The entry is emptied after a refusal, so the next six digits form a complete passcode without
  // any deleting.
  EXPECT_EQ(dialog->enteredCount(), 0);

  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);
  EXPECT_FALSE(landing->lockDialogOpen());
  EXPECT_EQ(storedJson(), before);  // the owner was at the till: nothing changes
  EXPECT_TRUE(landing->inactivityTimerRunning());
  EXPECT_EQ(tileLabels().size(), 19);
  QTRY_COMPARE_WITH_TIMEOUT(landing->dashboard()->topBar()->staffName(), QStringLiteral("SHOP OWNER"), 10000);
}

TEST_F(LandingLockTest, AStaffPasscodeHandsTheTillToThatMemberAndItsTilesOnly) {
  signInOwner();
  launch();
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  ASSERT_EQ(tileLabels().size(), 19);
  type(dialog, "246810");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));

  // The account stays the owner's, with the owner's token, and the staff member is nested under
  // loginUser. That nested record has an empty staff list and no loginUser of its own, so it does
  // not grow with each handover.
  const Json after = storedJson();
  ASSERT_TRUE(after["loginUser"].is_object());
  EXPECT_EQ(after["loginUser"]["username"], "Kim Lee");
  EXPECT_EQ(after["loginUser"]["employees"], Json::array());
  EXPECT_EQ(after["loginUser"]["loginUser"], nullptr);
  EXPECT_EQ(after["token"], "owner-token");
  // Searches everything that was stored for the plain digits; the passcode itself must not be
  // written anywhere.
  EXPECT_FALSE(everythingStored().contains("246810"));
  // The dashboard stays and follows the new person at once.
  const QStringList expected = {"Sale", "Tables", "Open Checks", "Staffs", "Time Clock", "Timesheets", "Apps"};
  QTRY_COMPARE_WITH_TIMEOUT(tileLabels(), expected, 10000);
  QTRY_COMPARE_WITH_TIMEOUT(landing->dashboard()->topBar()->staffName(), QStringLiteral("Kim Lee"), 10000);

  // The owner takes the till back through the inactivity lock.
  clock.advanceSeconds(300);
  dialog = waitForLock();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(message(dialog), "You have been inactive for 5 minutes.");
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  // When the owner returns, the nested staff record is replaced by null, and the full set of 19
  // tiles follows.
  EXPECT_EQ(storedJson()["loginUser"], nullptr);
  QTRY_COMPARE_WITH_TIMEOUT(tileLabels().size(), 19, 10000);
}

TEST_F(LandingLockTest, OnlyPointerInputKeepsTheTillOpen) {
  signInOwner();
  launch();
  unlockAsOwner();
  ASSERT_TRUE(landing->inactivityTimerRunning());

  // One second short of the limit, so nothing may open yet.
  clock.advanceSeconds(299);
  EXPECT_EQ(landing->lockDialog(), nullptr);
  // A pointer move starts the wait again.
  QTest::mouseMove(landing, QPoint(200, 200));
  QTest::mouseMove(landing, QPoint(220, 240));
  // By now 598 seconds have passed since the unlock, so the lock stays away only because the
  // pointer move began a new wait.
  clock.advanceSeconds(299);
  EXPECT_EQ(landing->lockDialog(), nullptr);
  // A key press does not.
  QTest::keyClick(landing, Qt::Key_A);
  // This is second 300 after the last pointer move. Had the key press restarted the wait, only one
  // second would have counted and no lock would appear.
  clock.advanceSeconds(1);
  PasscodeKeypadDialog* dialog = waitForLock();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(message(dialog), "You have been inactive for 5 minutes.");
  // While the lock shows, pointer input neither restarts nor cancels anything, and nothing more opens.
  QTest::mouseMove(dialog, QPoint(10, 10));
  EXPECT_FALSE(landing->inactivityTimerRunning());
  // Twice the limit, with the lock already open: the same dialog must still be there, not a second
  // one.
  clock.advanceSeconds(600);
  EXPECT_EQ(landing->lockDialog(), dialog);
}

TEST_F(LandingLockTest, TheLockIconsKeypadKeepsTheTimerFromOpeningASecondDialog) {
  signInOwner();
  launch();
  unlockAsOwner();
  LockPasswordWidget* icon = landing->dashboard()->topBar()->lock();
  // The icon shows its lock only after the passcodes have been loaded, so this is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->showLock(); }, 10000));
  icon->showPasscodeDialog();
  ASSERT_NE(icon->dialog(), nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(icon->dialog()));
  ASSERT_TRUE(InactivityMonitor::instance().lockDialogShowing);

  // The wait runs out while the icon's keypad is open. The shared lockDialogShowing flag keeps the
  // landing screen from opening its own lock, and the timer stays off afterwards instead of
  // running again by itself.
  clock.advanceSeconds(300);
  EXPECT_EQ(landing->lockDialog(), nullptr);
  EXPECT_FALSE(landing->lockDialogOpen());
  EXPECT_FALSE(landing->inactivityTimerRunning());
  // The next pointer event (over the icon's keypad) starts the wait again.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), icon->dialog()->mapToGlobal(QPointF(30, 30)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  // The event goes to the keypad, not to the landing screen. It still counts, because the listener
  // filters events for the whole application.
  QApplication::sendEvent(icon->dialog(), &move);
  EXPECT_TRUE(landing->inactivityTimerRunning());
}

// The limit is a window height of 560: at 559 the keypad is still compact, at 560 it has its full
// form.
TEST_F(LandingLockTest, ShortWindowsGetTheCompactLock) {
  struct Case {
    int height;
    bool compact;
  } cases[] = {{500, true}, {559, true}, {560, false}};
  signInOwner();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    launch(QSize(1000, c.height));
    PasscodeKeypadDialog* dialog = waitForLock();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->isCompact(), c.compact);
    EXPECT_EQ(dialog->findChild<QLabel*>("pinPadTitle")->text(), "Session Locked");
    // Deletes the screen with its lock still open. The shared flag has to be cleared by that, or
    // the next launch would believe a lock is already showing.
    delete landing;
    EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);
  }
}

TEST_F(LandingLockTest, NoPasscodeAnywhereMeansNoLockUntilTheServerBringsOne) {
  signIn(ownerAccount());
  // The refresh cannot reach a server, so only what is stored can supply a passcode, and this
  // account has none.
  pointAt(unreachableBase());
  launch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads->size() >= 2; }, 10000));  // the stored ones, then the refresh
  ASSERT_NE(landing->dashboard(), nullptr);
  EXPECT_FALSE(landing->hasPasscode());
  EXPECT_FALSE(landing->inactivityTimerRunning());
  // Ten minutes pass without a lock: with no passcode known, nobody could open it again.
  clock.advanceSeconds(600);
  EXPECT_EQ(landing->lockDialog(), nullptr);
  delete landing;

  // The server's staff bring passcodes: the inactivity lock applies, the launch lock does not open.
  pointAt(server.baseUrl());
  launch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads->size() >= 2; }, 10000));
  EXPECT_TRUE(landing->hasPasscode());
  EXPECT_TRUE(landing->inactivityTimerRunning());
  EXPECT_EQ(landing->lockDialog(), nullptr);
  clock.advanceSeconds(300);
  PasscodeKeypadDialog* dialog = waitForLock();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(message(dialog), "You have been inactive for 5 minutes.");
}

// A passcode that only the lock's set of digests knows, with nobody on the staff list behind it,
// is refused: Sam stays at the till with Sam's rights, and nothing is stored.
TEST_F(LandingLockTest, APasscodeKnownToNoStaffMemberIsRefusedAndTheTillKeepsItsOperator) {
  signInOwner(Json{{"userid", "42"}, {"username", "Sam Carter"}, {"permissions", book->roles[1]["permissions"]}});
  pointAt(unreachableBase());  // the refresh keeps the caches as they are
  StaffRepository repository;
  // Puts a digest in the lock's set without a matching person. Together with the emptied staff
  // list below, the digits are recognised but lead to nobody who could take the till.
  waitTask(repository.savePasscodes({StaffModel::fromMap(Json{{"id", 90}, {"name", "Ghost"}, {"passcode", "135790"},
                                                              {"status", "active"}})}));
  // The staff list the server gave since no longer holds the member.
  waitTask(BigStorage().save(QStringLiteral("staff_identities"), QStringLiteral("[]")));
  launch();
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  const Json before = storedJson();
  type(dialog, "135790");
  // The check runs asynchronously and a wrong unlock would destroy the dialog, so the guard is
  // tested before it is used.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->errorText().has_value(); }, 10000));
  EXPECT_EQ(dialog->errorLabel()->text(), "Incorrect passcode. Try again.");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(storedJson(), before);
  // Calls the check directly with digits that are in neither place; the answer is false, as for
  // the passcode with nobody behind it.
  EXPECT_FALSE(waitTask(landing->unlockWithPasscode(QStringLiteral("000000"))));
}

// Kim is still in the sign-in record, but the server's staff list no longer has her: once that
// list is in, her passcode opens neither the lock nor the icon; staff on the list still do.
TEST_F(LandingLockTest, StaffRemovedOnTheServerNoLongerTakeTheTill) {
  // Removes the last entry, which is Kim because SetUp() appends her at the end. Adding another
  // member after her there would make this line remove the wrong person.
  book->staff.erase(book->staff.end() - 1);  // Kim left
  Json employees = book->sessionEmployees();
  // Kim is put back in the sign-in record only, so that record and the server's list now disagree
  // about her.
  employees.push_back(kim());
  Json account = ownerAccount(employees);
  account["passcode"] = "864200";
  account["loginUser"] = Json{{"userid", "42"}, {"username", "Sam Carter"}, {"permissions", book->roles[1]["permissions"]}};
  signIn(account);
  launch();
  // The first loading uses the stored record, which still names Kim. Trying her passcode before
  // the second loading would test the wrong list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loads->size() >= 2; }, 10000));  // the server's list is in
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  const Json before = storedJson();
  type(dialog, "246810");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->errorText().has_value(); }, 10000));
  EXPECT_EQ(storedJson(), before);
  EXPECT_EQ(storedJson()["loginUser"]["username"], "Sam Carter");

  // Maria is on the list: she takes the till with her role's rights.
  type(dialog, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_EQ(storedJson()["loginUser"]["username"], "Maria Lopez");
  EXPECT_EQ(storedJson()["loginUser"]["permissions"], book->roles[0]["permissions"]);

  // The icon's keypad is a second way to take the till, so it has to apply the same staff list.
  // Maria stays at the till after Kim's refusal.
  LockPasswordWidget* icon = landing->dashboard()->topBar()->lock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->showLock(); }, 10000));
  icon->showPasscodeDialog();
  dialog = icon->dialog();
  ASSERT_TRUE(dialog);
  type(dialog, "246810");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->errorText().has_value(); }, 10000));
  EXPECT_EQ(storedJson()["loginUser"]["username"], "Maria Lopez");
}

// The owner replaces the passcode in the staff screen's owner dialog: the lock and the lock icon
// open with the new one at once, and the old one opens neither.
TEST_F(LandingLockTest, TheOwnersNewPasscodeOpensTheLockAndTheIconAndTheOldOneNeither) {
  // Echoes the passcode only when the request carried one, so the dialog gets confirmation of the
  // new passcode for a save that really sent it.
  server.route("owner_profile", [](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    Json reply{{"success", 1}, {"contact_name", "Ava Green"}, {"phone", "555-0100"}, {"email", "ava@greenfork.test"}};
    if (body.is_object() && body.contains("passcode")) reply["passcode"] = body["passcode"];
    return FakeBackOffice::Reply::json(reply);
  });
  signInOwner();
  launch();
  unlockAsOwner();

  // A separate window, not opened through the dashboard; the change has to reach the landing
  // screen through what the two share.
  StaffScreen staff;
  staff.resize(1280, 720);
  staff.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return staff.ownerButton()->isVisibleTo(&staff); }, 10000));
  QTest::mouseClick(staff.ownerButton(), Qt::LeftButton);
  QPointer<OwnerProfileDialog> owner;
  // Picks the visible owner dialog and waits for its save button, which becomes usable only once
  // the profile can be edited.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (OwnerProfileDialog* d : staff.findChildren<OwnerProfileDialog*>())
      if (d->isVisible()) owner = d;
    return owner && owner->saveButton()->isEnabled();
  }, 10000));
  auto* passcode = owner->findChild<QLineEdit*>(QStringLiteral("passcode"));
  passcode->clear();
  QTest::keyClicks(passcode, QStringLiteral("135791"));
  QTest::mouseClick(owner->saveButton(), Qt::LeftButton);
  // The dialog may be hidden or already destroyed after saving; either one means the save went
  // through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !owner || !owner->isVisible(); }, 10000));
  staff.hide();

  // No fake time passed during the edit, and the clicks above count as pointer input, so a full
  // 300 seconds is needed from here.
  clock.advanceSeconds(300);
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  // The old passcode is tried first. Its refusal leaves the dialog open, so the new one can be
  // checked in the same lock.
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->errorText().has_value(); }, 10000));
  type(dialog, "135791");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));

  LockPasswordWidget* icon = landing->dashboard()->topBar()->lock();
  ASSERT_TRUE(QTest::qWaitFor([&] { return icon->showLock(); }, 10000));
  icon->showPasscodeDialog();
  dialog = icon->dialog();
  ASSERT_TRUE(dialog);
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && dialog->errorText().has_value(); }, 10000));
  type(dialog, "135791");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
}

// Five wrong passcodes in a row: the lock takes nothing for 30 seconds and counts them down on
// the error line; then it takes the owner's passcode again.
TEST_F(LandingLockTest, FiveWrongPasscodesMakeTheLockWaitThirtySeconds) {
  signInOwner();
  launch();
  QPointer<PasscodeKeypadDialog> dialog = waitForLock();
  ASSERT_TRUE(dialog);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    type(dialog, "111112");
    // Waiting for isTesting() to end matters from the second round on: the error of the previous
    // try may still be set, and digits typed during a check would not count as a new try.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog && !dialog->isTesting() && dialog->errorText(); }, 10000));
  }
  EXPECT_EQ(dialog->errorLabel()->text(), "Too many wrong passcodes. Try again in 30 s.");
  // Even the right passcode is ignored while the lock waits: the keys add no digits, so no check
  // can start.
  type(dialog, "864200");
  EXPECT_EQ(dialog->enteredCount(), 0);
  // Lets pending events run, so an unlock that had been queued by mistake would show up as a
  // destroyed dialog.
  QTest::qWait(0);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  clock.advanceSeconds(1);
  EXPECT_EQ(dialog->errorLabel()->text(), "Too many wrong passcodes. Try again in 29 s.");
  // The countdown goes 30, 29 after one second and 1 after 28 more. At that last second a key is
  // still refused; one second later the line is empty and the passcode works.
  clock.advanceSeconds(28);
  EXPECT_EQ(dialog->errorLabel()->text(), "Too many wrong passcodes. Try again in 1 s.");
  type(dialog, "8");
  EXPECT_EQ(dialog->enteredCount(), 0);
  clock.advanceSeconds(1);
  EXPECT_EQ(dialog->errorLabel()->text(), "");
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
}

TEST_F(LandingLockTest, LogoutFromTheLockEndsAtTheLogOutRouteWithTheTimerOff) {
  signInOwner();
  // launch() is not used here because the landing screen has to live inside a Navigator for the
  // route change to be seen, so the wait for the confirmed session is repeated.
  auto* auth = scope.read<AuthenticationBloc>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth->state()); }, 10000));
  Navigator nav(&generateRoute);
  nav.resize(1280, 720);
  nav.show();
  nav.push(PageRoute{RouteSettings{QStringLiteral("landing"), {}},
                     [this] {
                       // The member is set as well, so waitForLock() can find the screen. The
                       // navigator owns it, and the QPointer turns null when the route is removed.
                       landing = new LandingScreen;
                       return static_cast<QWidget*>(landing.data());
                     },
                     true});
  PasscodeKeypadDialog* dialog = waitForLock();
  ASSERT_NE(dialog, nullptr);
  QTest::mouseClick(dialog->findChild<QPushButton*>("lockLogout"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav.routeNames().first() == "/logout"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !landing; }, 10000));
  // Leaving through logout has to clear the shared flag and the activity callback; otherwise
  // pointer input at the login screen would still call into the landing screen.
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);
  EXPECT_FALSE(InactivityMonitor::instance().onActivity);
}

TEST_F(LandingLockTest, LogoutWithAnUnsentSaleAsksFirstAndStayingKeepsTheLock) {
  signInOwner();
  AppDatabase& db = DbHelper::instance().database();
  // The table is in the shared database. It is emptied first so that the question names exactly
  // the 3 sales inserted below, and again at the end for later tests.
  waitTask(db.customStatement(QStringLiteral("DELETE FROM \"order_table\"")));
  for (int i = 0; i < 3; ++i)
    waitTask(OrderRecords(db).insertOrder(OrderTableCompanion{.order = QStringLiteral("[]"),
                                                              .payloadJson = std::optional<QString>(QStringLiteral("{}"))}));
  auto* auth = scope.read<AuthenticationBloc>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::holds_alternative<Authenticated>(auth->state()); }, 10000));
  Navigator nav(&generateRoute);
  nav.resize(1280, 720);
  nav.show();
  nav.push(PageRoute{RouteSettings{QStringLiteral("landing"), {}},
                     [this] {
                       landing = new LandingScreen;
                       return static_cast<QWidget*>(landing.data());
                     },
                     true});
  PasscodeKeypadDialog* lock = waitForLock();
  ASSERT_NE(lock, nullptr);
  QPointer<PasscodeKeypadDialog> lockGuard(lock);
  // Looks for a visible question under the lock dialog at each call. One that has been answered
  // may still exist for a moment, so hidden ones are passed over.
  const auto question = [&]() -> QDialog* {
    for (QDialog* d : lock->findChildren<QDialog*>(QStringLiteral("UnsentSignOutDialog")))
      if (d->isVisible()) return d;
    return nullptr;
  };

  QTest::mouseClick(lock->findChild<QPushButton*>("lockLogout"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 10000));
  EXPECT_TRUE(question()->findChild<QLabel*>("text")->text().startsWith("3 sales have not reached the server yet."))
      << question()->findChild<QLabel*>("text")->text().toStdString();
  QTest::mouseClick(question()->findChild<QPushButton*>("staySignedIn"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return question() == nullptr; }, 10000));
  // still signed in, and still locked
  EXPECT_EQ(nav.routeNames().first(), "landing");
  EXPECT_TRUE(lockGuard && lockGuard->isVisible());
  EXPECT_TRUE(std::holds_alternative<Authenticated>(auth->state()));

  // Having answered "stay" once is not remembered: the second logout asks again, and only
  // confirming it leads to the logout route.
  QTest::mouseClick(lock->findChild<QPushButton*>("lockLogout"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return question() != nullptr; }, 10000));
  QTest::mouseClick(question()->findChild<QPushButton*>("signOutAnyway"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav.routeNames().first() == "/logout"; }, 10000));
  waitTask(db.customStatement(QStringLiteral("DELETE FROM \"order_table\"")));
}

}  // namespace
