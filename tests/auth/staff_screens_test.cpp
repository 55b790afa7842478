/*
 * Drives the staff, roles and owner profile screens through their real widgets against a fake back
 * office, and checks both what they show and what they send. A test first shapes the server's data
 * in `book` and signs someone in, because a screen loads as soon as it is opened. It then clicks,
 * waits up to ten seconds for a condition and reads the snack bar, the tiles or the last logged
 * request. The base fixture keeps the open screens in guarded pointers, and the form and owner
 * profile fixtures build on it. The tests on rights often try a change twice, once through the
 * widgets and once on the cubit itself, so that a refusal cannot depend on a hidden button alone.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QStandardItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QSignalSpy>
#include <QToolButton>

#include "core/app_scope.h"
#include "core/clock.h"
#include "core/inactivity_monitor.h"
#include "core/passcode_keypad_dialog.h"
#include "core/passcode_throttle.h"
#include "features/auth/bloc/user_bloc.h"
#include "core/snack_bar.h"
#include "features/staff/bloc/staff_cubit.h"
#include "features/staff/screen/owner_profile_dialog.h"
#include "features/staff/screen/role_form_dialog.h"
#include "features/staff/screen/roles_screen.h"
#include "features/staff/screen/lock_password_widget.h"
#include "features/staff/screen/staff_form_dialog.h"
#include "features/staff/screen/staff_screen.h"
#include "features/staff/screen/staff_widgets.h"
#include "staff_test_support.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// Null when the menu has no such entry. Most callers trigger the result at once, so they also
// depend on the entry being offered to the signed-in user.
QAction* actionNamed(const QList<QAction*>& actions, const QString& text) {
  for (QAction* a : actions)
    if (a->text() == text) return a;
  return nullptr;
}

QStringList actionTexts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions) out << a->text();
  return out;
}

// A hidden bar reads as empty text, just like no bar at all. That lets a wait for "not empty" mean
// that a message is showing now, not that one was shown earlier.
QString snackText(QWidget* w) {
  SnackBar* bar = SnackBar::of(w);
  return bar && bar->isVisible() ? bar->text() : QString();
}

// Does not look at visibility: the flag is read from whatever bar belongs to the widget. Check the
// text with snackText first, so that the flag is known to belong to a message on show.
bool snackIsError(QWidget* w) { return SnackBar::of(w) && SnackBar::of(w)->isError(); }

// The staff screens over the demo staff, signed in as the owner unless a test signs in otherwise.
class StaffScreensTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    signInOwner();
  }
  // The screens go before the base fixture is taken down. A test may have deleted its screen
  // already; the guarded pointer is then null, and deleting null does nothing.
  void TearDown() override {
    delete staffScreen;
    delete rolesScreen;
    StaffFixture::TearDown();
  }
  void signInOwner() { signIn(ownerAccount(book->sessionEmployees())); }
  // A staff member at the till whose role grants these employee actions.
  void signInStaff(std::initializer_list<const char*> actions) {
    // Only the employees module is granted, so this member lacks every right elsewhere. For
    // example {"view", "update"} becomes {"employees": {"view": true, "update": true}}. The rest
    // of the account is the owner's, with `loginUser` replaced. The id 42 is Sam's own in the
    // book, which makes the Cashier role his own role in the tests on roles.
    Json granted = Json::object();
    for (const char* a : actions) granted[a] = true;
    Json account = ownerAccount(book->sessionEmployees());
    account["loginUser"] = Json{{"userid", "42"}, {"username", "Sam Carter"}, {"type", "2"},
                                {"permissions", Json{{"employees", granted}}}};
    signIn(account);
  }

  // Returns once the first load has ended, whether it succeeded or failed, so the tests of a
  // failed load can use it too. The pointer is simply overwritten: delete the previous screen
  // before opening another, or TearDown will no longer reach it.
  StaffScreen* openStaff(QSize size = {1280, 720}) {
    staffScreen = new StaffScreen;
    staffScreen->resize(size);
    staffScreen->show();
    // An EXPECT, because the ASSERT macros can only be used in functions that return void. After a
    // timeout the caller still gets the screen, in its loading state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return staffScreen->cubit()->state().status != StaffStatus::loading; }, 10000));
    return staffScreen;
  }
  // Same contract as openStaff: it returns on success or failure of the first load, and the
  // previous roles screen has to be deleted by then.
  RolesScreen* openRoles(QSize size = {1280, 720}) {
    rolesScreen = new RolesScreen;
    rolesScreen->resize(size);
    rolesScreen->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rolesScreen->cubit()->state().status != RolesStatus::loading; }, 10000));
    return rolesScreen;
  }
  // Searches the screen's current tiles on each call, so a lookup after a reload gives the tile
  // that is there now. Null means that nobody of that name is listed, which the deletion test
  // waits for.
  StaffTile* tileOf(const QString& name) const {
    for (StaffTile* t : staffScreen->tiles())
      if (t->staff().name() == name) return t;
    return nullptr;
  }
  RoleTile* roleTileOf(const QString& name) const {
    for (RoleTile* t : rolesScreen->tiles())
      if (t->role().name() == name) return t;
    return nullptr;
  }
  // Keeps the order in which the screen gives its tiles, so one comparison checks the filter and
  // the sort together.
  QStringList tileNames() const {
    QStringList out;
    for (StaffTile* t : staffScreen->tiles()) out << t->staff().name();
    return out;
  }
  // Waits for a showing dialog of this type anywhere below `parent`, and gives null after ten
  // seconds without one. Dialogs that are closed but not yet deleted are passed over. The type
  // also matches derived classes, so asking for a plain QDialog accepts any dialog under that
  // parent.
  template <class Dialog>
  static Dialog* openDialog(QWidget* parent) {
    Dialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (Dialog* d : parent->findChildren<Dialog*>())
        if (d->isVisible()) found = d;
      return found != nullptr;
    }, 10000);
    return found;
  }
  // Matches on the object name, since the type alone would also accept a form that happens to be
  // open. Null after ten seconds without one.
  static QDialog* confirmDialog(QWidget* parent) {
    // A closed one may linger until its deferred deletion: take the one showing.
    QDialog* found = nullptr;
    (void)QTest::qWaitFor([&] {
      for (QDialog* d : parent->findChildren<QDialog*>(QStringLiteral("ConfirmDialog")))
        if (d->isVisible()) found = d;
      return found != nullptr;
    }, 10000);
    return found;
  }
  // A missing button fails the test, but the ASSERT leaves only this helper; the caller's next
  // lines still run.
  static void click(QWidget* parent, const char* objectName) {
    auto* button = parent->findChild<QAbstractButton*>(QString::fromLatin1(objectName));
    ASSERT_TRUE(button) << objectName;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Sends key presses instead of setting the text, so that validators and length limits act as
  // they do for a user. Clearing first replaces what a loaded form already shows, and an empty
  // `text` just empties the field.
  static void type(QWidget* parent, const char* objectName, const QString& text) {
    auto* edit = parent->findChild<QLineEdit*>(QString::fromLatin1(objectName));
    ASSERT_TRUE(edit) << objectName;
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Collects the texts of all field errors that are not hidden, joined by " | ", so a comparison
  // also fails on an error nobody expected. No error gives an empty string.
  static QString errorUnder(QWidget* parent) {
    QStringList shown;
    for (auto* e : parent->findChildren<StaffUi::FieldError*>())
      if (!e->isHidden()) shown << e->text();
    return shown.join(" | ");
  }

  // Guarded pointers: they turn null when a screen is deleted in the middle of a test, which is
  // what keeps TearDown from deleting it twice.
  QPointer<StaffScreen> staffScreen;
  QPointer<RolesScreen> rolesScreen;
};

TEST_F(StaffScreensTest, OwnerSeesTheListWithPasscodeLinesAndEveryControl) {
  openStaff();
  EXPECT_EQ(staffScreen->bodyKind(), "list");
  EXPECT_EQ(tileNames(), (QStringList{"Default Staff", "Jo Banks", "Maria Lopez", "Sam Carter"}));
  EXPECT_TRUE(staffScreen->ownerButton()->isVisibleTo(staffScreen));
  EXPECT_TRUE(staffScreen->addButton()->isVisibleTo(staffScreen));
  // The line tells whether a passcode exists and shows dots in its place, even to the owner.
  EXPECT_EQ(tileOf("Maria Lopez")->passcodeLine(), "Passcode: ••••••");
  EXPECT_EQ(tileOf("Default Staff")->passcodeLine(), "No passcode");
  EXPECT_EQ(tileOf("Maria Lopez")->initials(), "ML");
  // The middle entry follows the member's status: Maria is active and can be deactivated, Jo is
  // inactive and can be activated.
  EXPECT_EQ(actionTexts(tileOf("Maria Lopez")->menuActions()), (QStringList{"Edit", "Deactivate", "Delete"}));
  EXPECT_EQ(actionTexts(tileOf("Jo Banks")->menuActions()), (QStringList{"Edit", "Activate", "Delete"}));
}

// Runs of blanks separate words and only the first two words count, so "  mary   ann    lee "
// gives "MA". One word gives one letter, and no word at all gives "?". The "é" case needs
// upper-casing that goes beyond ASCII.
TEST_F(StaffScreensTest, InitialsOfTheFirstTwoWords) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"  mary   ann    lee ", "MA"}, {"Cher", "C"}, {"   ", "?"}, {"", "?"}, {"élan vital", "ÉV"}};
  for (const auto& [name, initials] : cases) EXPECT_EQ(StaffTile::initialsOf(name), initials) << name.toStdString();
}

TEST_F(StaffScreensTest, SearchFiltersAndSortDriveTheList) {
  openStaff();
  // None of the names holds this text, so the match has to come from another field. The blanks in
  // front and the capitals must not matter either. Default Staff is the one member who drops out.
  QTest::keyClicks(staffScreen->searchField(), "  QUILLMART.test");
  EXPECT_EQ(tileNames(), (QStringList{"Jo Banks", "Maria Lopez", "Sam Carter"}));
  staffScreen->searchField()->clear();
  staffScreen->statusBox()->setCurrentIndex(staffScreen->statusBox()->findData("inactive"));
  EXPECT_EQ(staffScreen->cubit()->state().statusFilter, "inactive");
  EXPECT_EQ(tileNames(), (QStringList{"Jo Banks"}));
  // Index 0 lifts the status filter. Without this step the role filter below would act on inactive
  // members only and find just Jo.
  staffScreen->statusBox()->setCurrentIndex(0);
  EXPECT_EQ(staffScreen->roleBox()->itemText(0), "All roles");
  EXPECT_EQ(staffScreen->roleBox()->count(), 3);  // All roles, Cashier, Manager
  staffScreen->roleBox()->setCurrentIndex(staffScreen->roleBox()->findData("Cashier"));
  EXPECT_EQ(tileNames(), (QStringList{"Jo Banks", "Sam Carter"}));
  // Sorting works on top of the role filter: the same two cashiers stay, now with Sam before Jo.
  staffScreen->sortBox()->setCurrentIndex(staffScreen->sortBox()->findData(static_cast<int>(StaffSort::newest)));
  EXPECT_EQ(tileNames(), (QStringList{"Sam Carter", "Jo Banks"}));
  // The search adds to the role filter still in force. With nobody left, the body changes to its
  // empty form instead of showing a bare list.
  QTest::keyClicks(staffScreen->searchField(), "nobody");
  EXPECT_EQ(staffScreen->bodyKind(), "empty");
}

TEST_F(StaffScreensTest, TheGateDecidesWhichWritesAreOffered) {
  // Three sign-ins in turn, each on a new screen. This one may view and update, but neither create
  // nor delete, so the Add button is missing and no menu has a Delete entry.
  signInStaff({"view", "update"});
  openStaff();
  EXPECT_FALSE(staffScreen->addButton()->isVisibleTo(staffScreen));
  EXPECT_FALSE(staffScreen->ownerButton()->isVisibleTo(staffScreen));
  // The manager's status takes rights of her role he does not hold; a member without a role's does not.
  EXPECT_EQ(actionTexts(tileOf("Maria Lopez")->menuActions()), (QStringList{"Edit"}));
  // Default Staff has no role whose rights could exceed the editor's, so the update right is
  // enough to change his status.
  EXPECT_EQ(actionTexts(tileOf("Default Staff")->menuActions()), (QStringList{"Edit", "Deactivate"}));
  // Blank for this reader, where the owner sees the dots.
  EXPECT_EQ(tileOf("Maria Lopez")->passcodeLine(), "");
  delete staffScreen;

  signInStaff({"view", "create", "delete"});
  openStaff();
  EXPECT_TRUE(staffScreen->addButton()->isVisibleTo(staffScreen));
  // The delete right alone does not reach Maria, because her role grants more than this member
  // holds. Default Staff, without a role, can be deleted.
  EXPECT_EQ(actionTexts(tileOf("Maria Lopez")->menuActions()), (QStringList{}));
  EXPECT_EQ(actionTexts(tileOf("Default Staff")->menuActions()), (QStringList{"Delete"}));
  // No edit right: a tap opens nothing.
  QTest::mouseClick(tileOf("Maria Lopez"), Qt::LeftButton, {}, QPoint(60, 20));
  // Lets pending events run before looking for the form. Without it the check could pass merely
  // because a queued opening had not happened yet.
  QTest::qWait(0);
  EXPECT_FALSE(staffScreen->findChild<StaffFormDialog*>());
  delete staffScreen;

  signInStaff({"view"});
  openStaff();
  EXPECT_TRUE(tileOf("Maria Lopez")->menuActions().isEmpty());
  EXPECT_FALSE(staffScreen->addButton()->isVisibleTo(staffScreen));
}

// A tap where the user sees `target`: it reaches whichever widget is on top at that point.
void tapWhereShown(QWidget* target) {
  // A click sent straight to `target` would reach it even with another widget laid over it.
  // Finding the widget at that point in the window, as the mouse would, is what makes a covered
  // button fail the test.
  QWidget* top = target->window();
  const QPoint at = target->mapTo(top, target->rect().center());
  QWidget* hit = top->childAt(at);
  // childAt gives null where no child lies at the point; the window itself then takes the click.
  if (!hit) hit = top;
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, at));
}

TEST_F(StaffScreensTest, AddStaffOpensItsFormAtEveryWindowSize) {
  // The sizes matter because the Add button floats over the list, so what lies on top can change
  // with the layout. The manager case matters because her rights lead to other controls than the
  // owner's.
  struct Case {
    const char* name;
    QSize size;
    bool manager;
  } cases[] = {{"owner, maximised till", {1920, 1080}, false},
               {"manager, maximised till", {1920, 1080}, true},
               {"owner, first window size", {1280, 720}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sign-in comes before openStaff. It is also repeated for the owner cases, since the
    // second case leaves the manager signed in.
    if (c.manager) signInStaff({"view", "create", "update"});
    else signInOwner();
    openStaff(c.size);
    ASSERT_EQ(staffScreen->bodyKind(), "list");
    tapWhereShown(staffScreen->addButton());
    auto* form = openDialog<StaffFormDialog>(staffScreen);
    ASSERT_NE(form, nullptr) << "the list covers the Add Staff button";
    EXPECT_EQ(form->windowTitle(), "Add Staff");
    // Closes the form without saving, and the screen is deleted right after it, so each case
    // starts with a newly loaded list.
    form->reject();
    delete staffScreen;
  }
  // The roles screen floats its Add Role button the same way.
  signInOwner();
  openRoles({1920, 1080});
  ASSERT_EQ(rolesScreen->bodyKind(), "list");
  tapWhereShown(rolesScreen->addButton());
  EXPECT_NE(openDialog<RoleFormDialog>(rolesScreen), nullptr) << "the list covers the Add Role button";
}

TEST_F(StaffScreensTest, WithoutAnActiveRoleTheFormDoesNotOpen) {
  // Changed in the book before the screen opens, so its first load already finds no active role.
  for (Json& role : book->roles) role["is_active"] = 0;
  // There are three ways to the form: the Add button, a tap on a tile and the Edit entry. Each has
  // to stop with the same hint, since a form without a role to choose could not be filled in.
  openStaff();
  for (const auto& open : std::vector<std::function<void()>>{
           [&] { QTest::mouseClick(staffScreen->addButton(), Qt::LeftButton); },
           [&] { QTest::mouseClick(tileOf("Sam Carter"), Qt::LeftButton, {}, QPoint(60, 20)); },
           [&] { actionNamed(tileOf("Sam Carter")->menuActions(), "Edit")->trigger(); }}) {
    SnackBar::of(staffScreen) ? SnackBar::of(staffScreen)->hide() : void();
    open();
    EXPECT_EQ(snackText(staffScreen), "No active roles yet. Create a role first (Roles).");
    EXPECT_FALSE(staffScreen->findChild<StaffFormDialog*>());
  }
}

TEST_F(StaffScreensTest, SuspendedMemberIsActivatedAndDeleteAsksFirst) {
  // Index 3 is Jo Banks. Any status other than "active" has to lead to the Activate entry, so
  // "suspended" is tried here besides the "inactive" of the demo data.
  book->staff[3]["status"] = "suspended";
  openStaff();
  QAction* activate = actionNamed(tileOf("Jo Banks")->menuActions(), "Activate");
  ASSERT_TRUE(activate);
  activate->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText(staffScreen).isEmpty(); }, 10000));
  EXPECT_EQ(snackText(staffScreen), "Employee activated");
  EXPECT_EQ(server.requestsTo("employee/activate").size(), 1);
  // The message and the refreshed list arrive separately, so the tile gets its own wait. It is
  // looked up again on every turn and checked for null, because the list may be changing
  // meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tileOf("Jo Banks") && tileOf("Jo Banks")->staff().status() == "active"; }, 10000));

  actionNamed(tileOf("Sam Carter")->menuActions(), "Delete")->trigger();
  QDialog* ask = confirmDialog(staffScreen);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->findChild<QLabel*>("text")->text(), "Delete \"Sam Carter\"? This cannot be undone.");
  // Cancelling must send nothing. The log is read only after pending events have run, so a request
  // sent late would still be seen.
  click(ask, "cancel");
  QTest::qWait(0);
  EXPECT_TRUE(server.requestsTo("employee/delete").isEmpty());

  actionNamed(tileOf("Sam Carter")->menuActions(), "Delete")->trigger();
  // The cancelled question may still exist here; confirmDialog takes the visible one, so this
  // click lands on the second question.
  click(confirmDialog(staffScreen), "confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(staffScreen) == "Employee deleted successfully"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tileOf("Sam Carter"); }, 10000));
}

TEST_F(StaffScreensTest, FailedWriteShowsRedAndFailedFirstLoadShowsRetry) {
  openStaff();
  server.script("employee/deactivate", Reply::json({{"type", 0}, {"message", "Not allowed"}}, 422));
  // Counted before the write. The same count afterwards shows that a refused write does not reload
  // the list.
  const int loads = server.requestsTo("employees").size();
  actionNamed(tileOf("Sam Carter")->menuActions(), "Deactivate")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText(staffScreen).isEmpty(); }, 10000));
  EXPECT_EQ(snackText(staffScreen), "Not allowed");
  EXPECT_TRUE(snackIsError(staffScreen));
  EXPECT_EQ(server.requestsTo("employees").size(), loads);
  // A failed reload keeps the list.
  pointAt(unreachableBase());
  QTest::mouseClick(staffScreen->refreshButton(), Qt::LeftButton);
  // Waits for the error state itself, since the list on show looks the same before and after the
  // failed reload.
  ASSERT_TRUE(QTest::qWaitFor([&] { return staffScreen->cubit()->state().status == StaffStatus::error; }, 10000));
  EXPECT_EQ(staffScreen->bodyKind(), "list");
  delete staffScreen;

  // The server is still out of reach. This new screen has no earlier list to fall back on, so the
  // failure takes over the whole body.
  openStaff();
  EXPECT_EQ(staffScreen->bodyKind(), "error");
  EXPECT_EQ(staffScreen->messageText(), "No Internet connection.");
  // The address is put right before the tap on retry; the same screen then has to recover without
  // being opened again.
  pointAt(server.baseUrl());
  click(staffScreen, "retry");
  ASSERT_TRUE(QTest::qWaitFor([&] { return staffScreen->bodyKind() == "list"; }, 10000));
}

// ---- the staff form ----

class StaffFormTest : public StaffScreensTest {
 protected:
  // Opens the staff screen and then the form: for adding when `member` is empty, otherwise through
  // that member's Edit entry. The member must be listed and editable by whoever is signed in.
  // Delete the staff screen before calling this again. Null when no form appears.
  StaffFormDialog* form(const std::optional<QString>& member = std::nullopt) {
    openStaff();
    if (member)
      actionNamed(tileOf(*member)->menuActions(), "Edit")->trigger();
    else
      QTest::mouseClick(staffScreen->addButton(), Qt::LeftButton);
    return openDialog<StaffFormDialog>(staffScreen);
  }
  // Enters `digits` at the till's lock: the account signed in once it opened, or none (with the
  // keypad's text in `error`) while it stays locked.
  std::optional<Json> unlockWith(const QString& digits, QString* error = nullptr) {
    // The lock finds its UserBloc through the application scope, so one is provided for the length
    // of this call. It is declared before the window and therefore outlives every widget that
    // might use it.
    AppScope scope;
    scope.provide<UserBloc>(AppScope::Creation::Lazy, [] { return new UserBloc; });
    AppScope::setInstance(&scope);
    // This flag sits in a singleton and survives from call to call. It is cleared before and
    // after, so a keypad left showing by one attempt cannot affect the next.
    InactivityMonitor::instance().lockDialogShowing = false;
    // Forgets earlier wrong attempts, so that only the digits decide the outcome and not a waiting
    // time.
    PasscodeThrottle::resetAll();
    std::optional<Json> opened;
    {
      // The inner block destroys the window and all it holds before the scope is withdrawn below.
      QWidget window;
      window.resize(1280, 720);
      auto* lock = new LockPasswordWidget(&window);
      window.show();
      // The spy is set up before loadPasscode, so the signal cannot be missed. The tap waits for
      // it, because digits entered before the load has ended would have nothing to be compared
      // with.
      QSignalSpy loaded(lock, &LockPasswordWidget::passcodeLoaded);
      lock->loadPasscode();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 10000));
      QTest::mouseClick(lock, Qt::LeftButton);
      // Guarded, because the keypad may close and be deleted as soon as a passcode is accepted;
      // the checks below therefore ask for null first.
      QPointer<PasscodeKeypadDialog> keypad = lock->dialog();
      EXPECT_TRUE(keypad);
      if (keypad) {
        // Presses the on-screen keys one by one. The wait after them ends when the keypad is gone,
        // hidden or done testing the digits, which covers acceptance and refusal alike.
        for (const QChar digit : digits) QTest::mouseClick(keypad->keyButton(QString(digit)), Qt::LeftButton);
        (void)QTest::qWaitFor([&] { return !keypad || !keypad->isVisible() || !keypad->isTesting(); }, 10000);
      }
      if (keypad && error) *error = keypad->errorText().value_or(QString());
      // A closed keypad means the till opened. Who opened it is read from the account in storage,
      // not from the lock, so the callers can check whose passcode it was.
      if (!keypad || !keypad->isVisible())
        opened = Json::parse(waitTask(Storage().getIdentifierStorage()).value_or("{}").toStdString())["loginUser"];
      delete lock;
    }
    // Withdrawn before the local scope goes out of life, so that no dangling pointer is left
    // behind for the next test.
    AppScope::setInstance(nullptr);
    InactivityMonitor::instance().lockDialogShowing = false;
    return opened;
  }
  // Clicks the primary button and gives the body of the request it causes. Counting first makes
  // the wait end on a new request, not on one logged earlier to the same path. The reply may still
  // be on its way on return, so callers wait again before they look at the screen.
  Json submitted(StaffFormDialog* dialog, const QString& path) {
    const int before = server.requestsTo(path).size();
    click(dialog, "primary");
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(path).size() > before; }, 10000));
    return server.requestsTo(path).last().json();
  }
};

struct FormCase {
  const char* name;
  std::optional<QString> member;  // edit this member; add when absent
  // The keys are compared by address, not by text, so the order in which the fields are filled is
  // not fixed. No case may depend on one field being typed before another.
  std::map<const char*, QString> entries;
  QString errors;
};

TEST_F(StaffFormTest, ChecksShowTheirTextsAndSendNothing) {
  // After the first case, which shows that all errors appear in one pass, each case leaves a
  // single thing wrong so that just one text is expected. Without an email the passcode is needed;
  // with one, the password is. "lee@x" passes as an email here, so the missing password is the
  // only error of its case.
  const std::vector<FormCase> cases = {
      {"nothing entered", std::nullopt, {},
       "Full name is required | Staff without an email need a pass code to sign in"},
      {"email without @", std::nullopt, {{"name", "Lee"}, {"email", "lee.x.test"}, {"passcode", "123456"}, {"password", "secret1"}},
       "Enter a valid email"},
      {"five digits", std::nullopt, {{"name", "Lee"}, {"passcode", "12345"}}, "Pass code must be exactly 6 digits"},
      {"email and no password", std::nullopt, {{"name", "Lee"}, {"email", "lee@x"}},
       "Password must be at least 6 characters"},
      {"short new password when editing", QString("Sam Carter"), {{"password", "abc"}},
       "Password must be at least 6 characters"},
  };
  for (const FormCase& c : cases) {
    StaffFormDialog* dialog = form(c.member);
    ASSERT_TRUE(dialog) << c.name;
    for (const auto& [field, text] : c.entries) type(dialog, field, text);
    // Emptied after the screen has loaded and just before the click, so what is counted below can
    // only come from this save.
    server.clearLog();
    click(dialog, "primary");
    EXPECT_EQ(errorUnder(dialog), c.errors) << c.name;
    EXPECT_TRUE(dialog->isVisible()) << c.name;
    EXPECT_TRUE(server.requestsTo("employee/store").isEmpty() && server.requestsTo("employee/update").isEmpty()) << c.name;
    // form opens a new staff screen for each case, so this one has to go first.
    delete staffScreen;
  }
}

TEST_F(StaffFormTest, PasscodeTakesSixDigitsOnlyAndIsMasked) {
  StaffFormDialog* dialog = form();
  auto* passcode = dialog->findChild<QLineEdit*>("passcode");
  // Letters are dropped and input stops at six digits: "12a34x5678" leaves 1, 2, 3, 4, 5 and 6,
  // while 7 and 8 no longer fit.
  QTest::keyClicks(passcode, "12a34x5678");
  EXPECT_EQ(passcode->text(), "123456");
  EXPECT_EQ(passcode->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog->findChild<QLabel*>("title")->text(), "Add Staff");
  EXPECT_EQ(dialog->findChild<QPushButton*>("primary")->text(), "Add");
}

TEST_F(StaffFormTest, AddingWithPasscodeOnlySendsAndReportsTheServer) {
  StaffFormDialog* dialog = form();
  type(dialog, "name", "  Lee Park ");
  type(dialog, "passcode", "555555");
  auto* period = dialog->findChild<QComboBox*>("payPeriod");
  period->setCurrentIndex(period->findText("Semi-monthly (1st–15th, 16th–end)"));
  // Semi-monthly periods are tied to fixed days of the month, so the form hides the anchor button.
  // The body still carries an anchor, namely the default one, as checked below.
  EXPECT_FALSE(dialog->findChild<QPushButton*>("anchor")->isVisibleTo(dialog));
  const Json body = submitted(dialog, "employee/store");
  EXPECT_EQ(body["employee_name"], "Lee Park");
  EXPECT_EQ(body["passcode"], "555555");
  // When adding, an unused password goes out as an empty string. When editing, a blank field is
  // left out of the body altogether.
  EXPECT_EQ(body["password"], "");
  // No role was picked, so this is the one the form preselects: id 1, the Manager.
  EXPECT_EQ(body["role_id"], 1);
  EXPECT_EQ(body["pay_period"], "semimonthly");
  EXPECT_EQ(body["pay_period_anchor"], StaffFormDialog::defaultAnchor().toString("yyyy-MM-dd").toStdString());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText(staffScreen).isEmpty(); }, 10000));
  EXPECT_EQ(snackText(staffScreen), "Employee created successfully");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tileOf("Lee Park"); }, 10000));
}

TEST_F(StaffFormTest, EditingShowsNoStoredPasscodeAndABlankOneKeepsIt) {
  book->staff[2]["pay_period"] = "weekly";
  // An anchor that cannot be read as a date must not break the form. It falls back to the default
  // anchor, which is a Monday, as the weekday check below pins down.
  book->staff[2]["pay_period_anchor"] = "not a date";
  book->roles[1]["is_active"] = 0;  // Sam's role is no longer offered
  StaffFormDialog* dialog = form(QString("Sam Carter"));
  EXPECT_EQ(dialog->findChild<QLabel*>("title")->text(), "Edit Staff");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("passcode")->text(), "");
  // With Sam's own role out of the list the box falls back to the remaining active role. Saving
  // the form then sends that one, id 1, although nobody touched the box.
  EXPECT_EQ(dialog->findChild<QComboBox*>("role")->currentText(), "Manager");
  EXPECT_EQ(dialog->payPeriod(), PayPeriodType::weekly);
  EXPECT_EQ(dialog->payPeriodAnchor(), StaffFormDialog::defaultAnchor());
  EXPECT_EQ(dialog->payPeriodAnchor().dayOfWeek(), 1);
  EXPECT_EQ(dialog->findChild<QLabel*>("anchorHelp")->text(), "Every period starts on this weekday.");
  const Json body = submitted(dialog, "employee/update");
  // The key has to be missing, not empty: that is how a blank field leaves the stored passcode
  // alone. The book still holds 222222 at the end.
  EXPECT_FALSE(body.contains("passcode"));
  EXPECT_FALSE(body.contains("password"));
  EXPECT_EQ(body["role_id"], 1);
  EXPECT_EQ(body["pay_period"], "weekly");
  EXPECT_EQ(book->staff[2]["passcode"], "222222");
}

TEST_F(StaffFormTest, AnEmptyOkMessageGivesTheFormsOwnTextAndARefusalKeepsTheForm) {
  StaffFormDialog* dialog = form(QString("Maria Lopez"));
  // Success without a message, so the text shown has to come from the form. The scripted reply
  // serves one request; the second save below is answered from the book again.
  server.script("employee/update", Reply::json({{"success", 1}}));
  dialog->setAnchor(QDate(2025, 2, 3));
  const Json body = submitted(dialog, "employee/update");
  EXPECT_EQ(body["pay_period_anchor"], "2025-02-03");
  ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(staffScreen) == "Staff updated"; }, 10000));

  dialog = nullptr;
  actionNamed(tileOf("Maria Lopez")->menuActions(), "Edit")->trigger();
  // The first form has been accepted but may still exist. openDialog takes the visible one, so
  // `dialog` now points at the new form.
  dialog = openDialog<StaffFormDialog>(staffScreen);
  type(dialog, "passcode", "222222");  // Sam's
  submitted(dialog, "employee/update");
  // submitted returns as soon as the request is logged. The form is busy until the answer is in,
  // and only then can a refusal be told from a save still under way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 10000));
  EXPECT_TRUE(dialog->isVisible());
  // A refusal is shown on the form's own bar, while a success is shown on the staff screen,
  // because the form has closed by then.
  EXPECT_EQ(snackText(dialog), "The passcode has already been taken.");
  EXPECT_TRUE(snackIsError(dialog));
  EXPECT_EQ(dialog->findChild<QLineEdit*>("passcode")->text(), "222222");
}

// Giving a role is granting its rights: a manager gives only roles whose rights she holds, and
// never changes her own.
TEST_F(StaffFormTest, AManagerGivesOnlyRolesWithinHerRightsAndKeepsHerOwn) {
  // Changing settings is beyond the manager's rights, so this is the role Maria must not be able
  // to give. It is added before the screen loads.
  book->roles.push_back({{"id", 3},
                         {"name", "Deputy"},
                         {"description", "Runs the till's settings"},
                         {"is_active", 1},
                         {"permissions", Json{{"settings", Json{{"view", true}, {"update", true}}}}}});
  // She holds every right of the cashier's role too, so Sam's role is hers to change.
  Json rights = book->roles[0]["permissions"];
  rights["phone_sale"] = Json{{"view", true}};
  Json account = ownerAccount(book->sessionEmployees());
  account["loginUser"] = Json{{"userid", "41"}, {"username", "Maria Lopez"}, {"type", "2"}, {"permissions", rights}};
  signIn(account);
  // Lists what a user could really choose: an entry counts only if it is enabled and the box is
  // too. A disabled box therefore gives an empty list, whatever it displays.
  const auto offered = [](StaffFormDialog* dialog) {
    auto* box = dialog->findChild<QComboBox*>("role");
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
      if (box->isEnabled() && model->item(i)->isEnabled()) names << box->itemText(i);
    return names;
  };

  // Her own form keeps her role as it is.
  StaffFormDialog* dialog = form(QString("Maria Lopez"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<QComboBox*>("role")->currentText(), "Manager");
  EXPECT_EQ(offered(dialog), QStringList());
  // The unchanged role still goes out with the save, so keeping one's own role must not be
  // mistaken for changing it.
  EXPECT_EQ(submitted(dialog, "employee/update")["role_id"], 1);
  delete staffScreen;

  // Sam keeps his role; of the others, only those within her rights are offered.
  dialog = form(QString("Sam Carter"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(offered(dialog), QStringList({"Manager", "Cashier"}));

  // Whatever reaches the holder, neither is sent.
  const size_t sends = server.requestsTo("employee/update").size();
  // Calls the cubit directly and so goes round the form, which would not offer these choices. The
  // two arguments are the member's id and the id of the role to give.
  const auto save = [&](qint64 member, qint64 role) {
    return waitTask(staffScreen->cubit()->saveStaff("", member, "x", "", std::nullopt, std::nullopt, "biweekly",
                                                    "2025-01-06", "", role));
  };
  // Sam is within Maria's reach, but role 3 grants settings rights she lacks. The save after it
  // fails for another reason: 41 is Maria herself, and role 2 is not hers.
  const StaffWriteResult widened = save(42, 3);
  EXPECT_FALSE(widened.ok);
  EXPECT_EQ(widened.message, "You can only give a role whose permissions you hold yourself.");
  const StaffWriteResult own = save(41, 2);
  EXPECT_FALSE(own.ok);
  EXPECT_EQ(own.message, "You cannot change your own role.");
  // The same count as before the two calls, so both were refused before anything reached the
  // server.
  EXPECT_EQ(server.requestsTo("employee/update").size(), sends);
  delete staffScreen;

  // The owner gives any role.
  signInOwner();
  dialog = form(QString("Sam Carter"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(offered(dialog), QStringList({"Manager", "Cashier", "Deputy"}));
}

// A member's pass code, password, deletion and deactivation take every right of her role: an
// editor without the manager's refund right cannot make her passcode his and take the till as her.
TEST_F(StaffFormTest, AnEditorWithoutTheManagersRightsLeavesHerPasscodeAndTheLockStaysHers) {
  // Starts from the manager's own rights and takes away the refund module. That one gap is enough
  // to put Maria's passcode, password, status and deletion out of his reach, although he holds the
  // staff rights themselves.
  Json held = book->roles[0]["permissions"];
  held.erase("refund");
  held["phone_sale"] = Json{{"view", true}};  // every right of the cashier's role
  held["employees"]["delete"] = true;
  Json account = ownerAccount(book->sessionEmployees());
  account["loginUser"] = Json{{"userid", "44"}, {"username", "Lee Park"}, {"type", "2"}, {"permissions", held}};
  signIn(account);

  StaffFormDialog* dialog = form(QString("Maria Lopez"));
  ASSERT_TRUE(dialog);
  type(dialog, "passcode", "999999");
  type(dialog, "password", "secret99");
  type(dialog, "phone", "555-0199");
  // The typed passcode and password are left out of the request while the phone number goes
  // through. Ordinary details stay editable even where the sensitive ones are not.
  const Json body = submitted(dialog, "employee/update");
  EXPECT_FALSE(body.contains("passcode"));
  EXPECT_FALSE(body.contains("password"));
  EXPECT_EQ(body["employee_phone"], "555-0199");
  EXPECT_EQ(book->staff[1]["passcode"], "111111");
  // The checks below expect no request at all, so a list that is still loading has to finish
  // first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return staffScreen->cubit()->state().status == StaffStatus::loaded; }, 10000));

  // Whatever reaches the holder, nothing of it is sent.
  const QString refusal =
      "You can only change the role, pass code, password or status of staff whose permissions you hold yourself.";
  StaffCubit* cubit = staffScreen->cubit();
  // Keeps Maria's role at 1 and changes the passcode or the password, one at a time, so each has
  // to be refused on its own account.
  const auto saveMaria = [&](std::optional<QString> passcode, std::optional<QString> password) {
    return waitTask(cubit->saveStaff("maria@quillmart.test", 41, "Maria Lopez", "", passcode, password, "biweekly",
                                     "2025-01-06", "555-0199", 1));
  };
  server.clearLog();
  for (const StaffWriteResult& result : {saveMaria(QString("999999"), std::nullopt), saveMaria(std::nullopt, QString("secret99"))}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), refusal.toStdString());
  }
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(book->staff[1]["passcode"], "111111");
  delete staffScreen;

  // At the lock, 999999 opens nothing; the manager's own passcode opens the till as her.
  QString error;
  // This is the real test of the refusals above: had any of them let 999999 through to the server,
  // the lock would accept it.
  EXPECT_FALSE(unlockWith("999999", &error)) << "999999 opened the till";
  EXPECT_EQ(error, QString("Incorrect passcode. Try again."));
  const std::optional<Json> opened = unlockWith("111111");
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["userid"], "41");
  EXPECT_EQ((*opened)["username"], "Maria Lopez");

  // Her deletion and deactivation are not offered either, nor taken by the holder; the cashier's
  // rights he holds, so the cashier's passcode and status are his to change.
  signIn(account);
  openStaff();
  EXPECT_EQ(actionTexts(tileOf("Maria Lopez")->menuActions()), QStringList({"Edit"}));
  EXPECT_EQ(actionTexts(tileOf("Sam Carter")->menuActions()), QStringList({"Edit", "Deactivate", "Delete"}));
  // The earlier screen was deleted, so the cubit is taken again from the one now open.
  cubit = staffScreen->cubit();
  server.clearLog();
  for (const StaffWriteResult& result : {waitTask(cubit->deleteStaff(41)), waitTask(cubit->setActive(41, false))}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), refusal.toStdString());
  }
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(book->staff[1]["name"], "Maria Lopez");
  EXPECT_EQ(book->staff[1]["status"], "active");
  // The counterpart to the refusals: he holds every right of the cashier's role, so the same kind
  // of save goes through for Sam, whose passcode changes from 222222 to 777777.
  EXPECT_TRUE(waitTask(cubit->saveStaff("sam@quillmart.test", 42, "Sam Carter", "", QString("777777"), std::nullopt,
                                        "biweekly", "2025-01-06", "555-0142", 2))
                  .ok);
  EXPECT_EQ(book->staff[2]["passcode"], "777777");
}

// Sam holds the cashier's rights and the staff rights, not the manager's. Neither a lower role
// for the manager first, nor her role stripped of what he lacks first, brings her pass code,
// status or deletion within his reach: her role and the Manager role stay as they are.
TEST_F(StaffFormTest, AnEditorWithoutTheManagersRightsNeitherLowersHerRoleNorStripsIt) {
  // The cashier's rights, with the employees module replaced by all four staff rights. He may
  // therefore do everything to staff in general, and only the comparison with the manager's role
  // stands in his way.
  Json held = book->roles[1]["permissions"];
  held["employees"] = Json{{"view", true}, {"create", true}, {"update", true}, {"delete", true}};
  Json account = ownerAccount(book->sessionEmployees());
  account["loginUser"] = Json{{"userid", "42"}, {"username", "Sam Carter"}, {"type", "2"}, {"permissions", held}};
  signIn(account);
  const QString memberRefusal =
      "You can only change the role, pass code, password or status of staff whose permissions you hold yourself.";
  const QString roleRefusal = "You can only change a role whose permissions you hold yourself.";

  // The staff form keeps her role and says why.
  StaffFormDialog* dialog = form(QString("Maria Lopez"));
  ASSERT_TRUE(dialog);
  auto* role = dialog->findChild<QComboBox*>("role");
  EXPECT_EQ(role->currentText(), "Manager");
  // Shown but locked: the box still names her role, and the note beside it gives the reason.
  EXPECT_FALSE(role->isEnabled());
  auto* note = dialog->findChild<QLabel*>("roleNote");
  EXPECT_TRUE(note && note->isVisibleTo(dialog));
  EXPECT_EQ(note ? note->text().toStdString() : std::string(), memberRefusal.toStdString());
  // whatever the box is made to show, the form stays open in red and sends nothing
  role->setCurrentIndex(role->findText("Cashier"));
  // A disabled box still obeys a change made in code, so the form now holds the Cashier role for
  // her. The save has to be stopped by the check behind the box, not by the box itself.
  server.clearLog();
  click(dialog, "primary");
  // Being idle is not enough, since the form is idle before the save begins as well; the message
  // shows that an answer has come.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy() && !snackText(dialog).isEmpty(); }, 10000));
  EXPECT_EQ(snackText(dialog).toStdString(), memberRefusal.toStdString());
  EXPECT_TRUE(snackIsError(dialog));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(server.requestsTo("employee/update").isEmpty());

  // Whatever reaches the holder: the Cashier role for her, then her pass code.
  StaffCubit* cubit = staffScreen->cubit();
  server.clearLog();
  const auto saveMaria = [&](std::optional<QString> passcode, qint64 roleId) {
    return waitTask(cubit->saveStaff("maria@quillmart.test", 41, "Maria Lopez", "", passcode, std::nullopt, "biweekly",
                                     "2025-01-06", "555-0141", roleId));
  };
  // The first call only lowers her role; the second lowers it and sets a passcode in one save. If
  // the new role were what he is measured against, both would pass, as he holds all the cashier's
  // rights. Her current role has to count.
  for (const StaffWriteResult& result : {saveMaria(std::nullopt, 2), saveMaria(QString("999999"), 2)}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), memberRefusal.toStdString());
  }
  // The role in the book is still the Manager's, which the next round of refusals depends on.
  EXPECT_EQ(book->staff[1]["role"]["id"], 1);
  for (const StaffWriteResult& result : {saveMaria(QString("999999"), 1), waitTask(cubit->setActive(41, false)),
                                         waitTask(cubit->deleteStaff(41))}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), memberRefusal.toStdString());
  }
  EXPECT_TRUE(server.requestsTo("employee/update").isEmpty());
  EXPECT_EQ(book->staff[1]["passcode"], "111111");
  EXPECT_EQ(book->staff[1]["status"], "active");
  delete staffScreen;

  // The roles screen offers nothing on the Manager role; a role within his rights stays his to edit.
  book->roles.push_back({{"id", 3}, {"name", "Host"}, {"is_active", 1}, {"employees_count", 0},
                         {"permissions", Json{{"menu", Json{{"view", true}}}}}});
  openRoles();
  // The tile can be there before its menu is filled, so the wait covers both. The Host role grants
  // only a right that he holds, which is why he gets both entries.
  ASSERT_TRUE(QTest::qWaitFor([&] { return roleTileOf("Host") && !roleTileOf("Host")->menuActions().isEmpty(); }, 10000));
  EXPECT_EQ(actionTexts(roleTileOf("Host")->menuActions()), QStringList({"Edit", "Delete"}));
  EXPECT_TRUE(roleTileOf("Manager")->menuActions().isEmpty());
  QTest::mouseClick(roleTileOf("Manager"), Qt::LeftButton, {}, QPoint(60, 20));
  QTest::qWait(0);
  EXPECT_FALSE(rolesScreen->findChild<RoleFormDialog*>());

  // Nor does the holder take the Manager role stripped of what he lacks, nor its deletion.
  const Json managerRights = book->roles[0]["permissions"];
  // Builds the Manager role reduced to what he holds: an action stays on only if the role grants
  // it and he has it too. The module is looked for before it is indexed, because indexing a
  // missing one would insert a null, on which value() throws.
  PermissionMap stripped;
  for (const auto& [module, actions] : managerRights.items()) {
    PermissionActions flags;
    for (const auto& [action, on] : actions.items())
      flags.emplace_back(QString::fromStdString(action),
                         on.get<bool>() && held.contains(module) && held[module].value(action, false));
    stripped.set(QString::fromStdString(module), std::move(flags));
  }
  RolesCubit* roles = rolesScreen->cubit();
  server.clearLog();
  // Every right in the proposed map is his, so a check of the new map alone would let this save
  // pass. The refusal has to come from the role as it stands now.
  for (const StaffWriteResult& result :
       {waitTask(roles->saveRole("Runs the floor", qint64(1), true, "Manager", stripped)), waitTask(roles->deleteRole(1))}) {
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), roleRefusal.toStdString());
  }
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(book->roles[0]["permissions"], managerRights);
  delete rolesScreen;

  // And the till opens with 999999 for nobody.
  EXPECT_FALSE(unlockWith("999999")) << "999999 opened the till";
}

// ---- the roles screen and the role form ----

TEST_F(StaffScreensTest, RolesListAndTheirTiles) {
  // A template that is not editable shows a lock and offers nothing, and a tap on it must not open
  // the form either. The Cashier role is merely not deletable, so it keeps Edit and loses Delete.
  Json& manager = book->roles[0];
  manager["is_template"] = true;
  manager["editable"] = false;
  book->roles[1]["deletable"] = false;
  openRoles();
  EXPECT_EQ(rolesScreen->bodyKind(), "list");
  RoleTile* locked = roleTileOf("Manager");
  EXPECT_TRUE(locked->hasLock());
  EXPECT_TRUE(locked->menuActions().isEmpty());
  QTest::mouseClick(locked, Qt::LeftButton, {}, QPoint(60, 20));
  QTest::qWait(0);
  EXPECT_FALSE(rolesScreen->findChild<RoleFormDialog*>());
  EXPECT_EQ(actionTexts(roleTileOf("Cashier")->menuActions()), (QStringList{"Edit"}));
  // Counts the rights that are switched on and the members who hold the role. The two are Jo and
  // Sam, the same pair that the staff screen's role filter finds.
  EXPECT_EQ(roleTileOf("Cashier")->findChild<QLabel*>("counts")->text(), "5 permissions · 2 staff");
}

TEST_F(StaffScreensTest, DeletingARoleHeldByStaffIsRefusedAndATemplateCopyAsksBack) {
  // Three situations side by side. An ordinary role with holders cannot be deleted, since its
  // staff would be left without one. Host and Runner are copies that stand in for a template, so
  // their holders have something to fall back on and deletion stays possible.
  book->roles[1]["employees_count"] = 3;
  book->roles.push_back({{"id", 7}, {"name", "Host"}, {"is_active", 1}, {"replaces_template", true}, {"employees_count", 2},
                         {"permissions", Json::object()}});
  book->roles.push_back({{"id", 8}, {"name", "Runner"}, {"is_active", 1}, {"replaces_template", true}, {"employees_count", 0},
                         {"permissions", Json::object()}});
  openRoles();
  actionNamed(roleTileOf("Cashier")->menuActions(), "Delete")->trigger();
  EXPECT_EQ(snackText(rolesScreen), "\"Cashier\" is assigned to 3 staff and cannot be deleted.");
  EXPECT_TRUE(snackIsError(rolesScreen));
  QTest::qWait(0);
  // The refusal comes before any question is asked, so there is no confirmation to dismiss.
  EXPECT_FALSE(rolesScreen->findChild<QDialog*>("ConfirmDialog"));

  actionNamed(roleTileOf("Host")->menuActions(), "Delete (back to template)")->trigger();
  QDialog* ask = confirmDialog(rolesScreen);
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->windowTitle(), "Back to Template");
  EXPECT_EQ(ask->findChild<QLabel*>("text")->text(),
            "Delete your \"Host\" role? 2 staff will switch back to the shared \"Host\" template.");
  click(ask, "cancel");
  QTest::qWait(0);
  EXPECT_TRUE(server.requestsTo("employee/role/delete").isEmpty());

  // Host has two holders and Runner none, so the question is worded differently: here nobody
  // switches back, and the template merely appears again.
  actionNamed(roleTileOf("Runner")->menuActions(), "Delete (back to template)")->trigger();
  ask = confirmDialog(rolesScreen);
  EXPECT_EQ(ask->findChild<QLabel*>("text")->text(),
            "Delete your \"Runner\" role? The shared \"Runner\" template will be shown again.");
  click(ask, "confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(rolesScreen) == "Role deleted successfully"; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !roleTileOf("Runner"); }, 10000));
}

TEST_F(StaffScreensTest, RolesBodyFollowsTheState) {
  // No roles and a failed load have to look different: the first invites the user to add one, the
  // second reports the connection.
  book->roles = Json::array();
  openRoles();
  EXPECT_EQ(rolesScreen->bodyKind(), "empty");
  EXPECT_EQ(rolesScreen->findChild<QLabel*>("emptyText")->text(), "No roles yet. Tap \"Add Role\".");
  delete rolesScreen;
  pointAt(unreachableBase());
  openRoles();
  EXPECT_EQ(rolesScreen->bodyKind(), "error");
  EXPECT_EQ(rolesScreen->messageText(), "No Internet connection.");
  delete rolesScreen;

  pointAt(server.baseUrl());
  // The screen first loads the demo roles, and only then does the connection go. The failed
  // refresh must leave both tiles in place, unlike the failed first load above.
  book->roles = FakeStaffBook::demo().roles;
  openRoles();
  pointAt(unreachableBase());
  QTest::mouseClick(rolesScreen->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rolesScreen->cubit()->state().status == RolesStatus::error; }, 10000));
  EXPECT_EQ(rolesScreen->bodyKind(), "list");
  EXPECT_EQ(rolesScreen->tiles().size(), 2);
}

TEST_F(StaffScreensTest, RoleGatedByTheEmployeesRights) {
  // Grants just one right, and one that Sam will hold, so of the three roles this is the only one
  // he can edit. Delete is missing from its menu because he has no delete right.
  book->roles.push_back({{"id", 3}, {"name", "Trainee"}, {"is_active", 1}, {"employees_count", 0},
                         {"permissions", Json{{"employees", Json{{"view", true}}}}}});
  signInStaff({"view", "update"});
  openRoles();
  EXPECT_FALSE(rolesScreen->addButton()->isVisibleTo(rolesScreen));
  EXPECT_EQ(actionTexts(roleTileOf("Trainee")->menuActions()), (QStringList{"Edit"}));
  // The Manager role grants rights he lacks.
  EXPECT_TRUE(roleTileOf("Manager")->menuActions().isEmpty());
  // Sam holds the Cashier role himself.
  EXPECT_TRUE(roleTileOf("Cashier")->menuActions().isEmpty());
}

// Maria (Manager) edits roles: a role she edits grants only rights she holds, and her own role
// opens for nobody but the owner.
TEST_F(StaffScreensTest, ARoleGrantsOnlyWhatItsEditorHoldsAndNobodyEditsTheirOwn) {
  // She holds every right of the cashier's role too, so that role is hers to edit.
  Json rights = book->roles[0]["permissions"];
  rights["phone_sale"] = Json{{"view", true}};
  Json account = ownerAccount(book->sessionEmployees());
  account["loginUser"] = Json{{"userid", "41"}, {"username", "Maria Lopez"}, {"type", "2"}, {"permissions", rights}};
  signIn(account);
  openRoles();
  // Her own role offers nothing once the server's staff list has said which one it is.
  ASSERT_TRUE(QTest::qWaitFor([&] { return roleTileOf("Manager") && roleTileOf("Manager")->menuActions().isEmpty(); },
                              10000));
  QTest::mouseClick(roleTileOf("Manager"), Qt::LeftButton, {}, QPoint(60, 20));
  QTest::qWait(0);
  EXPECT_FALSE(rolesScreen->findChild<RoleFormDialog*>());

  actionNamed(roleTileOf("Cashier")->menuActions(), "Edit")->trigger();
  auto* dialog = openDialog<RoleFormDialog>(rolesScreen);
  ASSERT_TRUE(dialog);
  // A chip can be used only if the editor holds that right herself. The click on the disabled one
  // below must leave it unchecked.
  EXPECT_TRUE(dialog->chip("orders", "delete")->isEnabled());
  EXPECT_FALSE(dialog->chip("settings", "update")->isEnabled());
  EXPECT_FALSE(dialog->chip("kiosk_settings", "access")->isEnabled());
  QTest::mouseClick(dialog->chip("settings", "update"), Qt::LeftButton);
  EXPECT_FALSE(dialog->chip("settings", "update")->isChecked());
  // "All" switches on what she holds: "view" of reports, not "edit".
  QTest::mouseClick(dialog->moduleButton("reports"), Qt::LeftButton);
  EXPECT_TRUE(dialog->chip("reports", "view")->isChecked());
  EXPECT_FALSE(dialog->chip("reports", "edit")->isChecked());
  click(dialog, "primary");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo("employee/role/update").isEmpty(); }, 10000));
  const Json sent = server.requestsTo("employee/role/update").last().json()["permissions"];
  // The JSON type keeps its keys in order, so comparing the text checks names, values and order at
  // once. Rights that are off are sent as false, not left out.
  EXPECT_EQ(sent["reports"].dump(), R"({"view":true,"edit":false})");
  EXPECT_EQ(sent["settings"]["update"], false);

  // Whatever reaches the holder, a right she lacks is not sent, nor a change of her own role.
  const size_t sends = server.requestsTo("employee/role/update").size();
  // Goes round the disabled chips and asks the cubit to give the Cashier role a settings right
  // that Maria lacks.
  PermissionMap everything;
  everything.set("settings", PermissionActions{{"view", true}, {"update", true}});
  const StaffWriteResult escalated =
      waitTask(rolesScreen->cubit()->saveRole("", qint64(2), true, "Cashier", everything));
  EXPECT_FALSE(escalated.ok);
  // The empty map would only take rights away, yet it is refused as well: her own role is closed
  // to her in both directions.
  const StaffWriteResult own =
      waitTask(rolesScreen->cubit()->saveRole("", qint64(1), true, "Manager", PermissionMap()));
  EXPECT_FALSE(own.ok);
  EXPECT_EQ(server.requestsTo("employee/role/update").size(), sends);

  // The owner holds every right and edits every role.
  delete rolesScreen;
  signInOwner();
  openRoles();
  EXPECT_FALSE(roleTileOf("Manager")->menuActions().isEmpty());
  actionNamed(roleTileOf("Manager")->menuActions(), "Edit")->trigger();
  dialog = openDialog<RoleFormDialog>(rolesScreen);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->chip("settings", "update")->isEnabled());
}

TEST_F(StaffScreensTest, RoleFormGridAllClearAndWhatIsSent) {
  // The stored map holds an action the module list lacks; it is dropped on save.
  book->roles[1]["permissions"]["orders"]["void"] = true;
  openRoles();
  actionNamed(roleTileOf("Cashier")->menuActions(), "Edit")->trigger();
  auto* dialog = openDialog<RoleFormDialog>(rolesScreen);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Edit Role");
  EXPECT_EQ(dialog->chip("orders", "view")->text(), "✓ View");
  // The button offers "All" as long as any action of the module is off and "Clear" once every one
  // is on. The first click turns on the rest; switching off "delete" alone brings "All" back.
  EXPECT_EQ(dialog->moduleButton("orders")->text(), "All");
  QTest::mouseClick(dialog->moduleButton("orders"), Qt::LeftButton);
  EXPECT_EQ(dialog->moduleButton("orders")->text(), "Clear");
  QTest::mouseClick(dialog->chip("orders", "delete"), Qt::LeftButton);
  EXPECT_EQ(dialog->moduleButton("orders")->text(), "All");
  EXPECT_EQ(dialog->moduleButton("kiosk_settings")->text(), "All");
  click(dialog, "primary");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo("employee/role/update").isEmpty(); }, 10000));
  const Json sent = server.requestsTo("employee/role/update").last().json()["permissions"];
  // The extra "void" action from the book is gone, and the order is that of the module list.
  EXPECT_EQ(sent["orders"].dump(), R"({"view":true,"create":true,"update":true,"delete":false})");
  // All modules are sent, including those with nothing switched on, so the saved map is always
  // complete.
  EXPECT_EQ(sent.size(), 17u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(rolesScreen) == "Role updated successfully"; }, 10000));

  QTest::mouseClick(rolesScreen->addButton(), Qt::LeftButton);
  // The edit form may still be around, and openDialog could not tell it from this one because both
  // have the same type. The window title picks the right one.
  dialog = nullptr;
  (void)QTest::qWaitFor([&] {
    for (auto* d : rolesScreen->findChildren<RoleFormDialog*>())
      if (d->isVisible() && d->windowTitle() == "Add Role") dialog = d;
    return dialog != nullptr;
  }, 10000);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("active")->isChecked());
  click(dialog, "primary");
  // The empty name is caught in the form, which stays open so that the same dialog can be
  // completed and saved below.
  EXPECT_EQ(errorUnder(dialog), "Role name is required");
  type(dialog, "name", "Bartender");
  click(dialog, "primary");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo("employee/role/store").isEmpty(); }, 10000));
  const Json created = server.requestsTo("employee/role/store").last().json();
  EXPECT_EQ(created["is_active"], true);
  // A new role starts without any right: every listed action is sent, and each one is false.
  for (const auto& [module, actions] : created["permissions"].items())
    for (const auto& [action, on] : actions.items()) EXPECT_FALSE(on.get<bool>()) << module << "/" << action;
}

TEST_F(StaffScreensTest, TemplateFormSavesACopy) {
  // Unlike the locked template in the tile test, this one is left editable. It opens under another
  // title and saves a copy instead of changing the shared role.
  book->roles[0]["is_template"] = true;
  openRoles();
  actionNamed(roleTileOf("Manager")->menuActions(), "Edit")->trigger();
  auto* dialog = openDialog<RoleFormDialog>(rolesScreen);
  EXPECT_EQ(dialog->windowTitle(), "Customize Template");
  EXPECT_TRUE(dialog->findChild<QLabel*>("templateNote"));
  EXPECT_EQ(dialog->findChild<QPushButton*>("primary")->text(), "Save my copy");
}

// ---- the owner profile ----

class OwnerProfileTest : public StaffScreensTest {
 protected:
  void SetUp() override {
    StaffScreensTest::SetUp();
    // One path serves both loading and saving: an empty body asks for the profile, anything else
    // is a save. A save is kept in `saved` for the tests, and the reply echoes the phone and the
    // email, with the passcode only if one was sent.
    server.route("owner_profile", [this](const FakeBackOffice::Request& req) {
      const Json body = req.json();
      if (body.empty()) return Reply::json({{"success", 1}, {"contact_name", "Ava Green"}, {"phone", "555-0100"},
                                            {"email", "ava@greenfork.test"}, {"passcode", "909090"}});
      saved = body;
      Json reply{{"success", 1}, {"phone", body.value("phone", "")}, {"email", body.value("email", "")}};
      if (body.contains("passcode")) reply["passcode"] = body["passcode"];
      return Reply::json(reply);
    });
  }
  // Returns once loading has ended, also when it failed; the test of a failed load depends on
  // that.
  OwnerProfileDialog* open() {
    dialog = new OwnerProfileDialog;
    dialog->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isLoading(); }, 10000));
    return dialog;
  }
  // The dialog goes first, while the fixture it works with is still whole. The guarded pointer
  // covers the tests that never opened one.
  void TearDown() override {
    delete dialog;
    StaffScreensTest::TearDown();
  }
  QPointer<OwnerProfileDialog> dialog;
  // Null until a save reaches the server, which is how a test can tell that nothing was sent.
  Json saved;
};

TEST_F(OwnerProfileTest, LoadedProfileShowsNoPasscodeAndABlankOneIsNotSent) {
  open();
  EXPECT_EQ(dialog->findChild<QLineEdit*>("ownerName")->text(), "Ava Green");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("passcode")->text(), "");
  EXPECT_TRUE(dialog->saveButton()->isEnabled());
  type(dialog, "phone", "555-0199");
  click(dialog, "save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  // Comparing the whole text proves that no passcode key was sent, not even an empty one. The
  // reply to the load did contain a passcode, and the form neither showed it nor returned it.
  EXPECT_EQ(saved.dump(), R"({"contact_name":"Ava Green","phone":"555-0199","email":"ava@greenfork.test"})");
  EXPECT_EQ(stored()->userphone, "555-0199");
}

TEST_F(OwnerProfileTest, StaffScreenOpensItAndReportsTheSave) {
  openStaff();
  QTest::mouseClick(staffScreen->ownerButton(), Qt::LeftButton);
  auto* opened = openDialog<OwnerProfileDialog>(staffScreen);
  ASSERT_TRUE(opened);
  // The Save button becomes available only after the profile has loaded; a click before that would
  // do nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return opened->saveButton()->isEnabled(); }, 10000));
  click(opened, "save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return snackText(staffScreen) == "Owner info saved"; }, 10000));
}

TEST_F(StaffFormTest, AnchorPickerOffersItsRangeAndKeepsTheAnchorWhenDismissed) {
  StaffFormDialog* dialog = form(QString("Maria Lopez"));
  EXPECT_EQ(dialog->payPeriodAnchor(), QDate(2025, 1, 6));
  click(dialog, "anchor");
  // The picker is a plain QDialog, so the search starts at the form and not at the screen, where
  // it would also find the form itself.
  auto* picker = openDialog<QDialog>(dialog);
  ASSERT_TRUE(picker);
  auto* calendar = picker->findChild<QCalendarWidget*>("calendar");
  EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate::currentDate().addDays(365));
  EXPECT_EQ(calendar->selectedDate(), QDate(2025, 1, 6));
  // Dismissing the picker must leave the anchor at the value loaded from the book.
  picker->reject();
  QTest::qWait(0);
  EXPECT_EQ(dialog->payPeriodAnchor(), QDate(2025, 1, 6));
  click(dialog, "anchor");
  picker = openDialog<QDialog>(dialog);
  // Selecting a date changes the calendar only; the form takes the date over when the picker is
  // accepted.
  picker->findChild<QCalendarWidget*>("calendar")->setSelectedDate(QDate(2025, 2, 14));
  picker->accept();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->payPeriodAnchor() == QDate(2025, 2, 14); }, 10000));
  EXPECT_EQ(dialog->findChild<QPushButton*>("anchor")->text(), "2025-02-14");
}

TEST_F(OwnerProfileTest, NewPasscodeIsStoredOnlyAsADigest) {
  open();
  type(dialog, "passcode", "424242");
  click(dialog, "save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
  EXPECT_EQ(saved["passcode"], "424242");
  // The server receives the six digits, while nothing kept on this device may contain them. The
  // two checks below make sure that a value was stored at all, as otherwise this one would pass
  // for an empty store.
  EXPECT_FALSE(everythingStored().contains("424242"));
  ASSERT_TRUE(stored()->passcode);
  EXPECT_FALSE(stored()->passcode->isEmpty());
}

TEST_F(OwnerProfileTest, FailedLoadLeavesSaveUnavailable) {
  server.script("owner_profile", Reply::json({{"message", "Server Error"}}, 500));
  open();
  EXPECT_FALSE(dialog->saveButton()->isEnabled());
  EXPECT_EQ(snackText(dialog), "Could not load the owner profile - check the connection");
  // Calls save directly, past the disabled button. Saving a form that never loaded could overwrite
  // the profile with blanks, so it must send nothing; the one logged request is the failed load.
  dialog->save();
  QTest::qWait(0);
  EXPECT_TRUE(saved.is_null());
  EXPECT_EQ(server.requestsTo("owner_profile").size(), 1);
}

TEST_F(OwnerProfileTest, ChecksAndLimits) {
  open();
  // Stricter than the staff form: the domain needs a dot, so "ava@greenfork" fails where "lee@x"
  // passes there. Blanks and a second @ fail too, while an empty email is allowed. The good values
  // come last, so they also show that an earlier error is cleared.
  const std::vector<std::pair<QString, QString>> emails = {{"ava@greenfork", "Enter a valid email"},
                                                           {"ava @greenfork.test", "Enter a valid email"},
                                                           {"ava@@greenfork.test", "Enter a valid email"},
                                                           {"", ""},
                                                           {"ava@greenfork.test", ""}};
  for (const auto& [email, error] : emails) {
    type(dialog, "email", email);
    dialog->validate();
    EXPECT_EQ(errorUnder(dialog), error) << email.toStdString();
  }
  type(dialog, "passcode", "12345");
  EXPECT_FALSE(dialog->validate());
  EXPECT_EQ(errorUnder(dialog), "The passcode must be exactly 6 digits");
  // Thirty characters are typed into each field, and the input stops at its limit: 25 for the name
  // and 20 for the phone.
  type(dialog, "ownerName", QString(30, 'x'));
  EXPECT_EQ(dialog->findChild<QLineEdit*>("ownerName")->text().size(), 25);
  type(dialog, "phone", QString(30, '5'));
  EXPECT_EQ(dialog->findChild<QLineEdit*>("phone")->text().size(), 20);
}

TEST_F(OwnerProfileTest, RefusedSaveStaysOpenInRed) {
  open();
  // Scripted only after open, since the load uses the same path and would otherwise take this
  // reply. The refusal is told by "success" being 0, without an error status.
  server.script("owner_profile", Reply::json({{"success", 0}, {"message", "Email already in use"}}));
  click(dialog, "save");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 10000));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(snackText(dialog), "Email already in use");
  EXPECT_TRUE(snackIsError(dialog));
}

}  // namespace
