#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/passcode_throttle.h"
#include "core/inactivity_monitor.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/staff/repository/staff_repository.h"
#include "features/staff/screen/lock_password_widget.h"
#include "services/passcode_digest.h"
#include "services/qm_storage.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

// The icon in a 1280 x 720 window, with an app-wide UserBloc and the demo staff cached.
class LockIconTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    InactivityMonitor::instance().lockDialogShowing = false;
    PasscodeThrottle::resetAll();  // wrong tries of earlier tests do not count
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
    AppScope::setInstance(&scope);
    window.resize(1280, 720);
  }
  void TearDown() override {
    delete lock;
    AppScope::setInstance(nullptr);
    InactivityMonitor::instance().lockDialogShowing = false;
    StaffFixture::TearDown();
  }

  void cacheDemoStaff() {
    std::vector<StaffModel> staff;
    for (const Json& member : book->staff) staff.push_back(StaffModel::fromMap(member));
    StaffRepository repository;
    waitTask(repository.savePasscodes(staff));
  }
  // The owner signed in with the demo staff (and a passcode of the owner's own when given).
  void signInOwner(const std::optional<QString>& passcode = std::nullopt, const Json& loginUser = nullptr) {
    Json account = ownerAccount(book->sessionEmployees());
    if (passcode) account["passcode"] = passcode->toStdString();
    if (!loginUser.is_null()) account["loginUser"] = loginUser;
    signIn(account);
  }
  void build() {
    lock = new LockPasswordWidget(&window);
    window.show();
    QSignalSpy loaded(lock.data(), &LockPasswordWidget::passcodeLoaded);
    lock->loadPasscode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 10000));
  }
  PasscodeKeypadDialog* open() {
    QTest::mouseClick(lock, Qt::LeftButton);
    return lock->dialog();
  }
  static void type(PasscodeKeypadDialog* dialog, const QString& digits) {
    for (const QChar digit : digits) QTest::mouseClick(dialog->keyButton(QString(digit)), Qt::LeftButton);
  }
  // Waits for the test of six typed digits to end: refused, or the dialog gone.
  static bool settled(const QPointer<PasscodeKeypadDialog>& dialog) {
    return QTest::qWaitFor([&] { return !dialog || !dialog->isVisible() || !dialog->isTesting(); }, 10000);
  }
  static Json storedJson() {
    const auto text = waitTask(Storage().getIdentifierStorage());
    return text ? Json::parse(text->toStdString()) : Json();
  }

  AppScope scope;
  QWidget window;
  QPointer<LockPasswordWidget> lock;
};

TEST_F(LockIconTest, NoPasscodeAnywhereShowsNoIconAndOpensNothing) {
  signIn(ownerAccount());
  build();
  EXPECT_FALSE(lock->showLock());
  EXPECT_EQ(lock->size(), QSize(0, 0));
  QTest::mouseClick(lock, Qt::LeftButton);
  lock->showPasscodeDialog();
  EXPECT_EQ(lock->dialog(), nullptr);
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);
}

TEST_F(LockIconTest, StaffPasscodeTakesTheTillAndAWrongOneChangesNothing) {
  signInOwner();
  cacheDemoStaff();
  build();
  ASSERT_TRUE(lock->showLock());
  auto* bloc = scope.read<UserBloc>();

  QPointer<PasscodeKeypadDialog> dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isCompact());
  EXPECT_EQ(dialog->findChild<QLabel*>("pinPadTitle")->text(), "Enter Passcode");
  EXPECT_TRUE(InactivityMonitor::instance().lockDialogShowing);
  const Json before = storedJson();

  type(dialog, "123456");
  ASSERT_TRUE(settled(dialog));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->errorText(), QString("Incorrect passcode. Try again."));
  EXPECT_EQ(dialog->errorLabel()->text(), "Incorrect passcode. Try again.");
  EXPECT_EQ(dialog->enteredCount(), 0);
  EXPECT_TRUE(dialog->dots()->error());
  EXPECT_EQ(storedJson(), before);

  // A digit clears the error; the dots show what is entered.
  type(dialog, "1");
  EXPECT_EQ(dialog->errorText(), std::nullopt);
  EXPECT_EQ(dialog->dots()->filled(), 1);
  type(dialog, "11111");
  ASSERT_TRUE(settled(dialog));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);

  const Json after = storedJson();
  const Json& staff = after["loginUser"];
  ASSERT_TRUE(staff.is_object());
  EXPECT_EQ(staff["userid"], "41");
  EXPECT_EQ(staff["username"], "Maria Lopez");
  EXPECT_EQ(staff["employees"], Json::array());
  EXPECT_EQ(staff["loginUser"], nullptr);
  EXPECT_TRUE(PasscodeDigest::matches("111111", QString::fromStdString(staff["passcode"].get<std::string>())));
  EXPECT_EQ(after["employees"].size(), 3u);
  EXPECT_EQ(after["token"], "owner-token");
  EXPECT_FALSE(everythingStored().contains("111111"));

  // The session's readers reload.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto* loaded = std::get_if<UserLoaded>(&bloc->state());
        return loaded && loaded->user.loginUser && loaded->user.loginUser->userid == "41";
      },
      10000));
}

TEST_F(LockIconTest, OwnerPasscodeTakesTheTillBackAndStoresNothingWhenAlreadyAtIt) {
  signInOwner(QString("864200"), Json{{"userid", "42"}, {"username", "Sam Carter"}});
  build();
  QPointer<PasscodeKeypadDialog> dialog = open();
  ASSERT_TRUE(dialog);
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_EQ(storedJson()["loginUser"], nullptr);
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);

  // The owner already at the till: the keypad closes and the stored text stays as it is.
  const auto text = waitTask(Storage().getIdentifierStorage());
  QSignalSpy unlocked(lock, &LockPasswordWidget::unlocked);
  dialog = open();
  ASSERT_TRUE(dialog);
  type(dialog, "864200");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_EQ(unlocked.size(), 1);
  EXPECT_EQ(waitTask(Storage().getIdentifierStorage()), text);
}

TEST_F(LockIconTest, RefusesACachedPasscodeTheStaffIdentityDoesNotKnow) {
  signInOwner();
  // Only the lock's cache knows this passcode; no staff member goes with it.
  setData("staff_passcodes", QString::fromStdString(Json::array({PasscodeDigest::digest("575757").toStdString()}).dump()));
  build();
  ASSERT_TRUE(lock->showLock());
  QPointer<PasscodeKeypadDialog> dialog = open();
  const Json before = storedJson();
  type(dialog, "575757");
  ASSERT_TRUE(settled(dialog));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->errorText(), QString("Incorrect passcode. Try again."));
  EXPECT_EQ(storedJson(), before);
}

// The icon's keypad waits 30 seconds after five wrong passcodes in a row, counting down.
TEST_F(LockIconTest, FiveWrongPasscodesMakeTheKeypadWaitThirtySeconds) {
  FakeClock clock;
  Clock::setInstance(&clock);
  signInOwner();
  cacheDemoStaff();
  build();
  QPointer<PasscodeKeypadDialog> dialog = open();
  ASSERT_TRUE(dialog);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    type(dialog, "123456");
    ASSERT_TRUE(settled(dialog));
  }
  EXPECT_EQ(dialog->errorLabel()->text(), "Too many wrong passcodes. Try again in 30 s.");
  type(dialog, "111111");
  EXPECT_EQ(dialog->enteredCount(), 0);
  EXPECT_TRUE(dialog->isVisible());
  clock.advanceSeconds(12);
  EXPECT_EQ(dialog->errorLabel()->text(), "Too many wrong passcodes. Try again in 18 s.");
  clock.advanceSeconds(18);
  type(dialog, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  EXPECT_EQ(storedJson()["loginUser"]["username"], "Maria Lopez");
  Clock::setInstance(nullptr);
}

// The till's wrong passcodes count together, whichever keypad took them: five within ten minutes
// make the keypads wait 30 seconds, and neither a right passcode nor a restart clears the count.
TEST_F(LockIconTest, FiveWrongPasscodesAtTheTillWithinTenMinutesMakeItWait) {
  enum Step {
    wrong,       // a wrong passcode on the lock icon's keypad
    own,         // Maria's own passcode there: it opens the till
    clockWrong,  // a wrong passcode on the time clock's keypad
    restart,     // the program starts again over the same files
    tenMinutes,  // ten minutes go by
    clockBack,   // the clock is set back an hour
    waitOut,     // 30 seconds go by
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool waits;
  };
  const std::vector<Case> cases = {
      {"four wrong", {wrong, wrong, wrong, wrong}, false},
      {"own passcode between", {wrong, wrong, wrong, wrong, own, wrong, wrong, wrong, wrong, own, wrong}, true},
      {"restart between", {wrong, wrong, wrong, wrong, restart, wrong}, true},
      {"two keypads", {clockWrong, clockWrong, clockWrong, wrong, wrong}, true},
      {"ten minutes apart", {wrong, wrong, wrong, wrong, tenMinutes, wrong}, false},
      {"clock set back between", {wrong, wrong, wrong, wrong, clockBack, wrong}, true},
      {"clock set back in the wait", {wrong, wrong, wrong, wrong, wrong, clockBack, waitOut}, false},
      {"the wait over, the count starts again", {wrong, wrong, wrong, wrong, wrong, waitOut, wrong}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    Clock::setInstance(&clock);
    PasscodeThrottle::resetAll();
    signInOwner();
    cacheDemoStaff();
    if (!lock) build();
    QPointer<PasscodeKeypadDialog> dialog;
    const auto keypad = [&] {
      if (!dialog) dialog = open();
      return dialog.data();
    };
    for (const Step step : c.steps) {
      switch (step) {
        case wrong:
        case own:
          ASSERT_TRUE(keypad());
          if (dialog->isWaiting()) {  // the keypad takes nothing
            type(dialog, step == own ? "111111" : "123456");
            EXPECT_EQ(dialog->enteredCount(), 0);
            break;
          }
          type(dialog, step == own ? "111111" : "123456");
          ASSERT_TRUE(settled(dialog));
          if (step == own) ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
          break;
        case clockWrong:
          PasscodeThrottle::of(PasscodeThrottle::timeClock).refused();
          break;
        case restart:
          delete dialog.data();
          delete lock.data();
          QmStorage::resetForTesting();
          waitTask(QmStorage::init());
          build();
          break;
        case tenMinutes:
          clock.advanceSeconds(600);
          break;
        case clockBack:
          clock.setNowMs(clock.nowMs() - 3600 * 1000);
          if (dialog) (void)dialog->isWaiting();  // a keypad on screen looks again within the second
          break;
        case waitOut:
          clock.advanceSeconds(30);
          break;
      }
    }
    // A keypad opened now shows what the till's count says.
    delete dialog.data();
    ASSERT_TRUE(keypad());
    EXPECT_EQ(dialog->isWaiting(), c.waits);
    EXPECT_EQ(dialog->errorLabel()->text().startsWith("Too many wrong passcodes."), c.waits);
    // Waiting, even the right passcode is not taken.
    type(dialog, "111111");
    if (c.waits) EXPECT_EQ(dialog->enteredCount(), 0);
    if (c.waits) EXPECT_TRUE(dialog->isVisible());
    (void)settled(dialog);
    delete dialog.data();
    Clock::setInstance(nullptr);
  }
}

TEST_F(LockIconTest, SignedOutWhileTheKeypadIsOpenNothingIsWrittenBack) {
  signInOwner();
  cacheDemoStaff();
  build();
  QPointer<PasscodeKeypadDialog> dialog = open();
  ASSERT_TRUE(dialog);
  waitTask(Storage().removeIdentifierStorage());
  cacheDemoStaff();  // the cache alone still knows Maria
  type(dialog, "111111");
  ASSERT_TRUE(settled(dialog));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->errorText(), QString("Incorrect passcode. Try again."));
  EXPECT_EQ(waitTask(Storage().getIdentifierStorage()), std::nullopt);
}

TEST_F(LockIconTest, OneDialogAtATimeAndNoWayOutButAPasscode) {
  signInOwner();
  cacheDemoStaff();
  build();

  // The landing screen's lock is open: a tap does nothing.
  InactivityMonitor::instance().lockDialogShowing = true;
  EXPECT_EQ(open(), nullptr);
  InactivityMonitor::instance().lockDialogShowing = false;

  QPointer<PasscodeKeypadDialog> dialog = open();
  ASSERT_TRUE(dialog);
  lock->showPasscodeDialog();
  EXPECT_EQ(lock->dialog(), dialog);
  EXPECT_EQ(window.findChildren<PasscodeKeypadDialog*>().size(), 1);

  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->close();
  dialog->reject();
  QCoreApplication::processEvents();
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());

  // Keys act on the press; the release adds nothing. Backspace with nothing entered does nothing.
  QTest::mousePress(dialog->keyButton("backspace"), Qt::LeftButton);
  QTest::mouseRelease(dialog->keyButton("backspace"), Qt::LeftButton);
  EXPECT_EQ(dialog->enteredCount(), 0);
  QTest::mousePress(dialog->keyButton("7"), Qt::LeftButton);
  EXPECT_EQ(dialog->enteredCount(), 1);
  QTest::mouseRelease(dialog->keyButton("7"), Qt::LeftButton);
  EXPECT_EQ(dialog->enteredCount(), 1);
  type(dialog, "123");
  QTest::mouseClick(dialog->keyButton("backspace"), Qt::LeftButton);
  QTest::mouseClick(dialog->keyButton("backspace"), Qt::LeftButton);
  EXPECT_EQ(dialog->enteredCount(), 2);

  // The keypad is destroyed with its window, unanswered: the flag does not stay set.
  delete dialog.data();
  EXPECT_FALSE(InactivityMonitor::instance().lockDialogShowing);
  EXPECT_NE(open(), nullptr);
}

TEST_F(LockIconTest, ShortScreensUseTheCompactLayout) {
  signInOwner();
  cacheDemoStaff();
  for (const auto& [height, compact] : {std::pair{500, true}, std::pair{559, true}, std::pair{560, false}}) {
    SCOPED_TRACE(height);
    window.resize(1280, height);
    if (!lock) build();
    QPointer<PasscodeKeypadDialog> dialog = open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->isCompact(), compact);
    EXPECT_NE(dialog->findChild<QLabel*>("pinPadTitle"), nullptr);
    type(dialog, "222222");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  }
}

TEST_F(LockIconTest, TheKeypadKeepsItsSizeWhenItMustWait) {
  FakeClock clock;
  Clock::setInstance(&clock);
  signInOwner();
  cacheDemoStaff();
  for (const int height : {720, 500}) {
    SCOPED_TRACE(height);
    PasscodeThrottle::resetAll();
    window.resize(1280, height);
    if (!lock) build();
    QPointer<PasscodeKeypadDialog> dialog = open();
    ASSERT_TRUE(dialog);
    QTest::qWait(1);
    const QSize before = dialog->size();
    const int labelWidth = dialog->errorLabel()->width();
    while (!dialog->isWaiting()) {
      type(dialog, "123456");
      ASSERT_TRUE(settled(dialog));
    }
    QTest::qWait(1);
    QLabel* error = dialog->errorLabel();
    ASSERT_TRUE(error->text().startsWith(QStringLiteral("Too many wrong passcodes.")));
    EXPECT_EQ(dialog->size(), before);
    EXPECT_EQ(error->width(), labelWidth);
    // the whole message shows inside the keypad, wrapped
    EXPECT_TRUE(dialog->rect().contains(QRect(error->mapTo(dialog.data(), QPoint()), error->size())));
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    clock.advanceSeconds(30);
    type(dialog, "222222");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 10000));
  }
  Clock::setInstance(nullptr);
}

}  // namespace
