/*
 * Drives the manager's week schedule with real mouse clicks and checks three places at once: the
 * screen, the local database and the fake back office. The fixture seeds shifts through the
 * repository, opens the screen on the same database and engine, taps grid cells or cards, and then
 * finds the dialog that appears. An edit is stored locally first and pushed by the engine, so
 * tests drain the engine's runs or wait for a state before comparing. Further tests check layout
 * widths, text formatting and card looks, and the shift editor without any server.
 */
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "core/snack_bar.h"
#include "features/auth/models/user_model.h"
#include "features/schedule/repository/schedule_repository.h"
#include "features/schedule/screen/schedule_screen.h"
#include "features/schedule/screen/shift_card.h"
#include "features/schedule/screen/shift_editor_dialog.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "support/fake_back_office/schedule_routes.h"
#include "support/fake_back_office/staff_routes.h"
#include "sync/sync_test_support.h"

namespace {

// Routes of the fake back office, used to script a failure, to hold a request back or to count
// what was sent.
const QString kSave = QStringLiteral("schedule/shifts/save");
const QString kDelete = QStringLiteral("schedule/shifts/delete");
const QString kPublish = QStringLiteral("schedule/week/publish");
const QString kCopy = QStringLiteral("schedule/week/copy");
// The Monday of the week that contains the fixture's today. Day columns count from it, so column 0
// is March 10 and column 2 is today.
const QDate kMonday(2025, 3, 10);
using Json = nlohmann::ordered_json;

// The week screen over a real database file, its own engine and the back office's schedule and
// staff; the owner is signed in. Today is Wednesday 2025-03-12.
class ScheduleScreenTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    fake = installScheduleRoutes(server);
    book = installStaffRoutes(server);
    clock.setNowMs(QDateTime(QDate(2025, 3, 12), QTime(12, 0)).toMSecsSinceEpoch());
    // Storage has to be ready before signIn writes the account to it, and the account has to be
    // there before a screen is opened.
    waitTask(QmStorage::init());
    signIn(std::nullopt);
  }
  void TearDown() override {
    // The screen goes before the base fixture because it uses that fixture's database and engine.
    // The stored account is removed as well, so that the next test does not start signed in as
    // this one's user.
    delete screen;
    QTest::qWait(0);
    waitTask(Storage().removeIdentifierStorage());
    SyncDbTest::TearDown();
  }
  // The owner, or a staff member with these permissions at the till.
  static void signIn(const std::optional<Json>& staffPermissions) {
    Json account{{"userid", "1001"}, {"token", "owner-token"}, {"username", "Green Fork"}};
    // The owner's account is always the base. A staff member is added to it as loginUser with
    // their own permissions, and leaving that part out means the owner is at the till.
    if (staffPermissions)
      account["loginUser"] = Json{{"userid", "42"}, {"username", "Sam Carter"}, {"permissions", *staffPermissions}};
    waitTask(Storage().saveIdentifierStorage(UserModel::fromJson(account).toText()));
  }
  // A new repository for each call, but over the same database and engine as the screen, so what a
  // test writes here shows up there.
  ScheduleRepository repo() { return ScheduleRepository(*db, engine.get()); }
  // Stores a draft and returns the local row without waiting for the push, so a test that needs it
  // on the server calls drainRuns next. Id 41 is given Maria's name and any other id Sam's; no id
  // makes an open shift with an empty name. The default times make 8 hours.
  ScheduledShift create(QDate day, std::optional<qint64> staff, const char* start = "09:00", const char* end = "17:00",
                        std::optional<QString> note = std::nullopt) {
    const QString name = staff ? (*staff == 41 ? QStringLiteral("Maria Lopez") : QStringLiteral("Sam Carter")) : QString();
    return waitTask(repo().create(NewShiftInput{staff, name, QString(), day, QString::fromLatin1(start),
                                                QString::fromLatin1(end), 0, note}));
  }
  // Reads this device's row, while onServer reads the back office's copy. Comparing the two is how
  // the tests tell an edit that was merely stored from one that was accepted.
  std::optional<ScheduledShift> find(const QString& cid) { return waitTask(repo().byClientId(cid)); }
  ScheduleScreen* open(QSize size = {1280, 720}) {
    screen = new ScheduleScreen(nullptr, db.get(), engine.get());
    screen->resize(size);
    screen->show();
    // Waits for the staff as well as for the shifts. The list holds four people, and until they
    // have arrived rowOf could miss a name and give -1.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return !screen->cubit()->state().loading && screen->cubit()->state().staff.size() == 4;
    }, 10000));
    drainRuns();
    QTest::qWait(0);
    return screen;
  }
  // Gives -1 when no row has the name, which some tests use to show that a person is left out.
  int rowOf(const QString& name) const {
    for (int i = 0; i < screen->grid()->rowCount(); ++i)
      if (screen->grid()->row(i).name == name) return i;
    return -1;
  }
  void tapCell(int row, int day) {
    WeekGrid* grid = screen->grid();
    // Scrolling moves the cells, so the row is brought into view before its rectangle is read.
    grid->ensureRowVisible(row);
    const QRect cell = grid->cellRect(row, day);
    // Clicks just above the bottom edge and not in the centre, where a shift card could take the
    // click instead of the cell.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), cell.bottom() - 3));
  }
  // The index selects among the cards of one cell, beginning with 0.
  void tapCard(int row, int day, int index = 0) {
    WeekGrid* grid = screen->grid();
    grid->ensureRowVisible(row);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cardRect(row, day, index).center());
  }
  template <class T = QDialog>
  static T* dialog(const char* name) {
    T* found = nullptr;
    // A dialog opens some time after the click, so this polls up to five seconds for a visible
    // widget with the right type and object name. The result of the wait is not checked here: on a
    // timeout found is still null, and callers must test for that before using it.
    QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible() && d->objectName() == QLatin1String(name)) found = d;
      return found != nullptr;
    }, 5000);
    return found;
  }
  // Looks once and does not wait. To show that a tap opened nothing, a test first has to give a
  // dialog time to appear.
  static bool anyDialogOpen() {
    for (QWidget* w : QApplication::allWidgets())
      if (qobject_cast<QDialog*>(w) && w->isVisible()) return true;
    return false;
  }
  // Empty both when there is no snack bar and when it is hidden, so an old message that has gone
  // does not count.
  QString snack() const {
    SnackBar* bar = SnackBar::of(screen);
    return bar && bar->isVisible() ? bar->text() : QString();
  }
  static void clickButton(QDialog* d, const char* name) {
    auto* b = d->findChild<QPushButton*>(QString::fromLatin1(name));
    // ASSERT leaves just this helper, so a missing button is recorded as a failure while the
    // calling test carries on.
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Triggers the action directly, without popping the menu up. A text that matches no action does
  // nothing, so the test has to check the effect.
  void triggerMenu(const char* text) {
    for (QAction* a : screen->menuButton()->menu()->actions())
      if (a->text() == QLatin1String(text)) a->trigger();
  }
  // Returns a reference into the fake server's data, so a test can also change the shift there, as
  // another device would. An unknown id throws instead of adding an empty shift.
  Json& onServer(const QString& cid) { return fake->shifts.at(cid.toStdString()); }

  std::shared_ptr<FakeSchedule> fake;
  std::shared_ptr<FakeStaffBook> book;
  // Turns null by itself when the screen is deleted, so TearDown works whether or not a test
  // opened one.
  QPointer<ScheduleScreen> screen;
};

// Follows one shift through its whole life, checking the server after each step and the grid after
// it, as the grid is refreshed on its own time.
TEST_F(ScheduleScreenTest, ShiftsAreCreatedEditedAndDeletedThroughTheEditorAndReachTheBackOffice) {
  open();
  EXPECT_EQ(screen->weekTitle(), "Mar 10 – Mar 16, 2025");
  const int maria = rowOf(QStringLiteral("Maria Lopez"));
  ASSERT_EQ(rowOf(QStringLiteral("Open shifts")), 0);
  ASSERT_GT(maria, 0);
  EXPECT_EQ(rowOf(QStringLiteral("Default Staff")), -1);
  EXPECT_EQ(rowOf(QStringLiteral("Jo Banks")), -1);  // inactive
  ASSERT_TRUE(screen->grid()->showsPlus(maria, 1));

  // A tap on Maria's Tuesday cell adds a shift for her on that day.
  tapCell(maria, 1);
  auto* editor = dialog<ShiftEditorDialog>("ShiftEditorDialog");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "New shift");
  EXPECT_EQ(editor->whoField()->currentText(), "Maria Lopez");
  // The position was filled in from Maria's role because nothing had been typed.
  EXPECT_EQ(editor->positionField()->text(), "Manager");
  EXPECT_EQ(editor->dayButton()->text(), "Tue 3/11/2025");
  EXPECT_EQ(editor->deleteButton(), nullptr);
  editor->setStart(QTime(10, 0));
  editor->setEnd(QTime(18, 0));
  editor->breakField()->setText(QStringLiteral("30"));
  // The spaces around the note are there to show that it is trimmed before it is sent.
  editor->noteField()->setPlainText(QStringLiteral("  Opens the bar  "));
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->shifts.size() == 1; }, 10000));
  const Json sent = fake->shifts.begin()->second;
  EXPECT_EQ(sent["employee_id"], 41);
  EXPECT_EQ(sent["start_local"], "10:00");
  EXPECT_EQ(sent["local_date"], "2025-03-11");
  EXPECT_EQ(sent["break_minutes"], 30);
  EXPECT_EQ(sent["note"], "Opens the bar");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->grid()->cellShifts(maria, 1).size() == 1; }, 10000));
  // 10:00 to 18:00 is 8 hours, less the 30 minute break gives 7.5.
  EXPECT_EQ(screen->weekSummary(), "7.5 planned hours · 1 shifts");
  EXPECT_EQ(screen->statusText(), "Draft — 1 unpublished");
  EXPECT_EQ(screen->grid()->hoursText(maria), "7.5 h");
  // The client id stays the same when the shift moves to another row, so it is used to follow the
  // shift from here on.
  const QString cid = screen->grid()->cellShifts(maria, 1)[0].clientShiftId;

  // Editing it: nobody works it now and the note goes.
  drainRuns();
  tapCard(maria, 1);
  editor = dialog<ShiftEditorDialog>("ShiftEditorDialog");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Edit shift");
  EXPECT_EQ(editor->startButton()->text(), "10:00 AM");
  editor->chooseStaff(std::nullopt);
  EXPECT_EQ(editor->whoField()->currentText(), "Open shift (unassigned)");
  EXPECT_EQ(editor->positionField()->text(), "Manager");  // a position already there stays
  editor->noteField()->clear();
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return onServer(cid)["employee_id"].is_null(); }, 10000));
  // Accepts a note that is null as well as one that is absent, since both mean that the shift has
  // none.
  EXPECT_TRUE(onServer(cid).value("note", Json()).is_null());
  const auto edited = find(cid);
  ASSERT_TRUE(edited);
  EXPECT_FALSE(edited->staffId);
  EXPECT_EQ(edited->staffName, "");
  EXPECT_FALSE(edited->note);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->grid()->cellShifts(0, 1).size() == 1; }, 10000));

  // Delete, without a question.
  drainRuns();
  tapCard(0, 1);
  editor = dialog<ShiftEditorDialog>("ShiftEditorDialog");
  ASSERT_NE(editor, nullptr);
  QTest::mouseClick(editor->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->shifts.empty(); }, 10000));
  // One request shows that the delete was sent a single time and not repeated.
  EXPECT_EQ(server.requestsTo(kDelete).size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->grid()->cellShifts(0, 1).empty(); }, 10000));
}

// Publishing has to push this device's edits first, otherwise staff would get a week without them.
// The test goes through a refusal, a cancelled question and a success with the same draft.
TEST_F(ScheduleScreenTest, PublishWaitsForThePushAndIsRefusedWhileEditsAreUnsent) {
  // The first push fails: the draft stays unsent.
  server.script(kSave, Reply::json({{"message", "busy"}}, 500));
  // Created after the failure is scripted, so it is this shift's first push that gets the 500.
  create(kMonday, 41);
  drainRuns();
  open();
  ASSERT_TRUE(screen->publishButton()->isVisible());
  EXPECT_EQ(screen->pendingText(), "1 to sync");
  // The failed edit is not due again yet: the push sends nothing and the week is refused.
  QTest::mouseClick(screen->publishButton(), Qt::LeftButton);
  QDialog* ask = dialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "Publish this week?");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("text"))->text(),
            "1 draft shift(s) become visible to staff. Pending edits on this device are sent first.");
  EXPECT_EQ(ask->findChild<QPushButton*>(QStringLiteral("cancel"))->text(), "Not yet");
  clickButton(ask, "confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack().startsWith(QStringLiteral("Publish failed: ")); }, 10000))
;
  EXPECT_TRUE(SnackBar::of(screen)->isError());
  // No publish request went out at all: the refusal is decided on the device while an edit is
  // still unsent.
  EXPECT_TRUE(server.requestsTo(kPublish).isEmpty());
  EXPECT_TRUE(fake->weeks.empty());

  // "Not yet" leaves everything as it is.
  drainRuns();
  // Moves the fake clock on by 30 seconds so that the failed edit may be tried again; real waiting
  // would not do it.
  clock.advance(30000);
  QTest::mouseClick(screen->publishButton(), Qt::LeftButton);
  ask = dialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  clickButton(ask, "cancel");
  // Gives a request sent by mistake a moment to reach the server before the count is checked.
  QTest::qWait(20);
  EXPECT_TRUE(server.requestsTo(kPublish).isEmpty());

  // With the server answering, the edit goes first, then the week.
  QTest::mouseClick(screen->publishButton(), Qt::LeftButton);
  ask = dialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  // Remembers where the request log ends now, so that the failed save from earlier is not taken
  // for the new one.
  const int saveFrom = int(server.requests().size());
  clickButton(ask, "confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->statusText() == QStringLiteral("Published"); }, 10000));
  int savedAt = -1, publishedAt = -1;
  // Finds the first save and the first publish after the confirmation. Either stays at -1 if it
  // was not seen: a missing save is caught by the check on savedAt, and a missing publish makes
  // the order check fail because savedAt is then not below it.
  for (int i = saveFrom; i < server.requests().size(); ++i) {
    if (server.requests()[i].path == kSave && savedAt < 0) savedAt = i;
    if (server.requests()[i].path == kPublish && publishedAt < 0) publishedAt = i;
  }
  ASSERT_GE(savedAt, 0);
  EXPECT_LT(savedAt, publishedAt);
  EXPECT_EQ(fake->weeks.begin()->second["status"], "published");
  EXPECT_FALSE(screen->publishButton()->isVisible());
  EXPECT_EQ(snack(), "Week published");
  EXPECT_EQ(screen->pendingText(), "");
}

// Uses a shift in the current week and copies it from the week after, since the copy takes its
// source from the week before the one on screen.
TEST_F(ScheduleScreenTest, CopyBringsThisWeekIntoTheNextAsDrafts) {
  create(kMonday.addDays(2), 42, "12:00", "20:00");
  drainRuns();
  open();
  QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->weekTitle() == QStringLiteral("Mar 17 – Mar 23, 2025"); }, 10000));
  drainRuns();
  // The next week has to be loaded and empty before the copy, otherwise the shift found later
  // could not be told from one that was already there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->showsProgress(); }, 10000));
  EXPECT_EQ(screen->weekSummary(), "0.0 planned hours · 0 shifts");
  triggerMenu("Copy last week");
  QDialog* ask = dialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "Copy last week?");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("text"))->text(),
            "Every shift from the previous week is added to this week as a draft. Nothing already on this week is removed.");
  EXPECT_EQ(ask->findChild<QPushButton*>(QStringLiteral("confirm"))->text(), "Copy");
  clickButton(ask, "confirm");
  const int sam = rowOf(QStringLiteral("Sam Carter"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->grid()->cellShifts(sam, 2).size() == 1; }, 10000));
  EXPECT_EQ(server.requestsTo(kCopy).size(), 1);
  // Copies keep their weekday: Wednesday the 12th plus 7 days is the 19th, again in column 2.
  EXPECT_EQ(screen->grid()->cellShifts(sam, 2)[0].localDate, "2025-03-19");
  EXPECT_TRUE(screen->grid()->cellShifts(sam, 2)[0].isDraft());
  EXPECT_EQ(snack(), "1 shifts copied as drafts");
  // "Today" comes back to this week.
  QTest::mouseClick(screen->todayButton(), Qt::LeftButton);
  EXPECT_EQ(screen->weekTitle(), "Mar 10 – Mar 16, 2025");
}

// Makes two conflicts in the same way, then settles one with each button, so that the two outcomes
// can be compared.
TEST_F(ScheduleScreenTest, AConflictOffersKeepMineAndTakeTheirsAndEachDoesWhatItSays) {
  ScheduledShift first = create(kMonday, 41);
  ScheduledShift second = create(kMonday.addDays(1), 41);
  drainRuns();
  // Loops over pointers so that first and second themselves are refreshed from the database. After
  // the push they carry the version the server gave them, which the edit below is based on.
  for (const auto* s : {&first, &second}) {
    *const_cast<ScheduledShift*>(s) = *find(s->clientShiftId);
    onServer(s->clientShiftId)["start_local"] = "11:00";  // someone else moved both
    // A version ahead of the one this device knows is what makes the server treat the coming save
    // as a conflict.
    onServer(s->clientShiftId)["version"] = 7;
    ScheduledShift mine = *s;
    mine.startLocal = QStringLiteral("12:00");
    waitTask(repo().update(mine));
  }
  drainRuns();
  ASSERT_EQ(find(first.clientShiftId)->syncStatus, "conflict");
  ASSERT_EQ(find(second.clientShiftId)->syncStatus, "conflict");
  open();
  EXPECT_EQ(screen->bannerText(),
            "2 shift(s) were changed by someone else. Tap each to choose which version to keep.");
  // A shift in conflict still counts as unsent until somebody chooses.
  EXPECT_EQ(screen->pendingText(), "2 to sync");
  const int maria = rowOf(QStringLiteral("Maria Lopez"));
  EXPECT_EQ(ShiftCard::tagOf(screen->grid()->cellShifts(maria, 0)[0]), "Changed elsewhere — tap");

  tapCard(maria, 0);
  QDialog* ask = dialog("ConflictDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "Changed by someone else");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("mine"))->text(), "Mine: 12:00 PM – 5:00 PM Maria Lopez");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("theirs"))->text(), "Theirs: 11:00 AM – 5:00 PM Maria Lopez");
  clickButton(ask, "keepMine");
  // Keeping mine sends the local times again, and this time they replace the 11:00 on the server.
  ASSERT_TRUE(QTest::qWaitFor([&] { return onServer(first.clientShiftId)["start_local"] == "12:00"; }, 10000));
  drainRuns();
  EXPECT_EQ(find(first.clientShiftId)->startLocal, "12:00");
  EXPECT_EQ(find(first.clientShiftId)->syncStatus, "synced");

  // The banner counts down with each choice, and waiting for it makes sure the screen has taken in
  // the first one before the second card is tapped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bannerText().startsWith(QStringLiteral("1 shift(s)")); }, 10000));
  tapCard(maria, 1);
  ask = dialog("ConflictDialog");
  ASSERT_NE(ask, nullptr);
  clickButton(ask, "takeTheirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(second.clientShiftId)->startLocal == QStringLiteral("11:00"); }, 10000));
  drainRuns();
  EXPECT_EQ(find(second.clientShiftId)->syncStatus, "synced");
  // Taking theirs changes the local row and leaves the server's as it was.
  EXPECT_EQ(onServer(second.clientShiftId)["start_local"], "11:00");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->bannerText().isEmpty(); }, 10000));
}

// The edit must be judged by the version the manager saw on opening the editor, even if a pull has
// updated the row underneath since then.
TEST_F(ScheduleScreenTest, AnEditOpenedBeforeAnotherManagersChangeAsksInsteadOfOverwritingIt) {
  const ScheduledShift shift = create(kMonday, 41);
  drainRuns();
  ASSERT_EQ(find(shift.clientShiftId)->version, 1);
  open();
  const int maria = rowOf(QStringLiteral("Maria Lopez"));
  tapCard(maria, 0);
  auto* editor = dialog<ShiftEditorDialog>("ShiftEditorDialog");
  ASSERT_NE(editor, nullptr);

  // Meanwhile another manager moves the start to 11:00 and a pull brings it in.
  onServer(shift.clientShiftId)["start_local"] = "11:00";
  onServer(shift.clientShiftId)["version"] = 2;
  // The local row is now at 11:00 and version 2, while the open editor still shows 9:00 and was
  // opened on version 1.
  ASSERT_TRUE(waitTask(repo().pull(kMonday, kMonday.addDays(6))));
  ASSERT_EQ(find(shift.clientShiftId)->startLocal, "11:00");

  const int savesBefore = int(server.requestsTo(kSave).size());
  editor->setEnd(QTime(18, 0));
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(kSave).size() > savesBefore; }, 10000));
  drainRuns();
  // The server refused the save, so both its times are unchanged: neither the old 9:00 start nor
  // the new 18:00 end got through.
  EXPECT_EQ(onServer(shift.clientShiftId)["start_local"], "11:00");
  EXPECT_EQ(onServer(shift.clientShiftId)["end_local"], "17:00");
  // Version 1 was sent although the row had reached 2. Sending 2 would have made the edit look up
  // to date, and the other manager's start would have been overwritten.
  EXPECT_EQ(server.requestsTo(kSave).last().json()["shifts"][0]["version"], 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(shift.clientShiftId)->syncStatus == QStringLiteral("conflict"); }, 5000));

  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->bannerText().isEmpty(); }, 10000));
  tapCard(maria, 0);
  QDialog* ask = dialog("ConflictDialog");
  ASSERT_NE(ask, nullptr);
  // Mine is the complete shift as the editor had it, the old start of 9:00 together with the new
  // end of 18:00.
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("mine"))->text(), "Mine: 9:00 AM – 6:00 PM Maria Lopez");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("theirs"))->text(), "Theirs: 11:00 AM – 5:00 PM Maria Lopez");
  clickButton(ask, "takeTheirs");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(shift.clientShiftId)->syncStatus == QStringLiteral("synced"); }, 10000));
  EXPECT_EQ(find(shift.clientShiftId)->startLocal, "11:00");
  EXPECT_EQ(find(shift.clientShiftId)->endLocal, "17:00");
}

// The counterpart of the test above: here the version also moves while the editor is open, but
// through this device's own save, so there is nobody to ask about.
TEST_F(ScheduleScreenTest, AnEditOpenedWhileItsOwnSaveWasOnTheWayGoesThroughWithoutAsking) {
  open();
  server.hold(kSave);
  const ScheduledShift shift = create(kMonday, 41);
  // The save has reached the server and is held there, so the shift has no accepted version when
  // the editor opens.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(kSave) == 1; }, 10000));
  const int maria = rowOf(QStringLiteral("Maria Lopez"));
  // The grid shows the shift from the local database before the server has answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->grid()->cellShifts(maria, 0).size() == 1; }, 10000));
  tapCard(maria, 0);
  auto* editor = dialog<ShiftEditorDialog>("ShiftEditorDialog");
  ASSERT_NE(editor, nullptr);
  server.release(kSave);  // this device's own save is accepted while the editor is open
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(shift.clientShiftId)->version == 1; }, 10000));

  editor->setEnd(QTime(18, 0));
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return onServer(shift.clientShiftId)["end_local"] == "18:00"; }, 10000));
  drainRuns();
  EXPECT_EQ(find(shift.clientShiftId)->syncStatus, "synced");
  // Version 1 came from the held save and 2 from the edit, so both were accepted in turn.
  EXPECT_EQ(find(shift.clientShiftId)->version, 2);
}

// Signs in with the view permission alone, after the shift was created, and goes through each way
// to edit in both layouts.
TEST_F(ScheduleScreenTest, WhoMayOnlyViewSeesNoEditControlsAndGetsANotice) {
  create(kMonday, std::nullopt, "09:00", "17:00", QStringLiteral("Cover the patio"));
  drainRuns();
  signIn(Json{{"schedule", {{"view", true}}}});
  open();
  EXPECT_FALSE(screen->menuButton()->isVisible());
  EXPECT_FALSE(screen->publishButton()->isVisible());  // the week holds a draft
  EXPECT_EQ(screen->statusText(), "Draft — 1 unpublished");
  const int sam = rowOf(QStringLiteral("Sam Carter"));
  EXPECT_FALSE(screen->grid()->showsPlus(sam, 3));
  tapCell(sam, 3);
  // Time for a dialog to open, without which the check below would pass too early.
  QTest::qWait(50);
  EXPECT_FALSE(anyDialogOpen());
  tapCard(0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !snack().isEmpty(); }, 5000));
  // In place of the editor, a tap gives the details as a message: who, when and the note.
  EXPECT_EQ(snack(), "Open shift · 9:00 AM – 5:00 PM · Cover the patio");
  EXPECT_FALSE(anyDialogOpen());

  // The narrow day list leaves out rows without shifts and offers no "Add".
  screen->resize(1023, 720);
  ASSERT_FALSE(screen->isWideLayout());
  // Selects Monday, the day that holds the shift; on another day the open row would be empty as
  // well.
  screen->selectDay(0);
  QTest::qWait(0);
  QStringList names;
  // The visibility test filters out labels that exist but are hidden, so names holds the rows a
  // person would see.
  for (auto* l : screen->dayList()->findChildren<QLabel*>(QStringLiteral("rowName")))
    if (l->isVisibleTo(screen)) names << l->text();
  EXPECT_EQ(names, QStringList({"Open shifts"}));
  for (auto* b : screen->dayList()->findChildren<QPushButton*>(QStringLiteral("addShift")))
    EXPECT_FALSE(b->isVisibleTo(screen));
}

// Covers the step from 1023 to 1024 pixels, where the layout changes, and then the widths of the
// day columns. At 1024 and 1100 the columns stay at 150, which makes 170 + 7 * 150 = 1220 and
// needs sideways scrolling. At 1600 they grow to 202, giving 1584, which fits.
TEST_F(ScheduleScreenTest, LayoutFollowsTheWidth) {
  struct Case {
    int width;
    bool wide;
    int dayWidth;
    bool scrollsSideways;
  } cases[] = {{1024, true, 150, true}, {1023, false, 0, false}, {1600, true, 202, false}, {1100, true, 150, true}};
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    screen->resize(c.width, 720);
    QTest::qWait(0);
    EXPECT_EQ(screen->isWideLayout(), c.wide);
    EXPECT_EQ(screen->grid()->isVisible(), c.wide);
    for (QPushButton* tab : screen->dayTabs()) EXPECT_EQ(tab->isVisible(), !c.wide);
    // The grid is hidden in the narrow layout, so the last two values of that case are not
    // compared.
    if (!c.wide) continue;
    EXPECT_EQ(screen->grid()->dayWidth(), c.dayWidth);
    EXPECT_EQ(screen->grid()->contentWidth(), 170 + 7 * c.dayWidth);
    EXPECT_EQ(screen->grid()->horizontalScrollBar()->maximum() > 0, c.scrollsSideways);
  }
  // Narrow: the tabs name the week's days; the selected one is today (Wednesday).
  screen->resize(800, 720);
  QTest::qWait(0);
  // Days are numbered from Monday as 0, so Wednesday is 2 and the tab clicked below, 4, is Friday.
  EXPECT_EQ(screen->selectedDay(), 2);
  EXPECT_EQ(screen->dayTabs()[0]->text(), "Mon\n10");
  EXPECT_TRUE(screen->dayTabs()[2]->isChecked());
  QTest::mouseClick(screen->dayTabs()[4], Qt::LeftButton);
  EXPECT_EQ(screen->selectedDay(), 4);
  QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
  EXPECT_EQ(screen->selectedDay(), 4);  // kept when the week changes
  // Still Friday, now of the next week: the 14th plus 7 days.
  EXPECT_EQ(screen->dayTabs()[4]->text(), "Fri\n21");
}

// Calls the text and look functions directly, without a screen or a database.
TEST(ScheduleTextTest, TitlesClocksLabelsAndCardLooks) {
  EXPECT_EQ(ScheduleScreen::weekTitleOf(QDate(2025, 1, 6), QDate(2025, 1, 12)), "Jan 6 – Jan 12, 2025");
  // A week across New Year shows one year, that of its last day.
  EXPECT_EQ(ScheduleScreen::weekTitleOf(QDate(2025, 12, 29), QDate(2026, 1, 4)), "Dec 29 – Jan 4, 2026");
  // Half past midnight belongs to hour 12 AM and noon to 12 PM. A text without a colon comes back
  // unchanged, and single digits are accepted, with the minutes padded to two.
  const std::pair<const char*, const char*> clocks[] = {{"09:00", "9:00 AM"},  {"00:30", "12:30 AM"}, {"12:00", "12:00 PM"},
                                                        {"17:45", "5:45 PM"},  {"24:00", "12:00 PM"}, {"0900", "0900"},
                                                        {"7:5", "7:05 AM"}};
  for (const auto& [in, out] : clocks) EXPECT_EQ(formatClock(QString::fromLatin1(in)), out) << in;
  // An end that is not later than the start belongs to the next day, and that includes an equal
  // one: 9:00 to 9:00 is a full day.
  struct LabelCase {
    const char *start, *end, *label;
  } labels[] = {{"21:00", "05:00", "9:00 PM – 5:00 AM → next day"},
                {"09:00", "09:00", "9:00 AM – 9:00 AM → next day"},
                {"09:00", "17:30", "9:00 AM – 5:30 PM"}};
  for (const auto& c : labels) {
    ScheduledShift s;
    s.startLocal = QString::fromLatin1(c.start);
    s.endLocal = QString::fromLatin1(c.end);
    EXPECT_EQ(shiftTimeLabel(s), c.label);
  }
  // Conflict and rejected take over the colour and the tag whatever the status is. Otherwise the
  // status decides, and the sync state adds just the cloud, which pending and failed have here and
  // synced does not.
  struct LookCase {
    const char* status;
    const char* sync;
    QRgb color;
    const char* tag;
    bool cloud;
  } looks[] = {{"published", "conflict", 0xFFC62828, "Changed elsewhere — tap", false},
               {"draft", "rejected", 0xFFEF6C00, "Rejected — tap", false},
               {"draft", "pending", 0xFFF9A825, "Draft", true},
               {"published", "synced", 0xFF2E7D32, "", false},
               {"cancelled", "failed", 0xFF2E7D32, "", true}};
  for (const auto& c : looks) {
    SCOPED_TRACE(c.sync);
    ScheduledShift s;
    s.status = QString::fromLatin1(c.status);
    s.syncStatus = QString::fromLatin1(c.sync);
    s.startLocal = QStringLiteral("09:00");
    s.endLocal = QStringLiteral("17:00");
    s.staffId = 41;
    s.staffName = QStringLiteral("Maria Lopez");
    s.position = QStringLiteral("Bar");
    EXPECT_EQ(ShiftCard::colorOf(s).rgba(), c.color);
    EXPECT_EQ(ShiftCard::tagOf(s), c.tag);
    ShiftCard card(s, true, true);
    EXPECT_EQ(card.showsCloud(), c.cloud);
    QStringList expected{QStringLiteral("9:00 AM – 5:00 PM"), QStringLiteral("Maria Lopez"), QStringLiteral("Bar")};
    // An empty tag begins with the terminating zero, so it adds no line, and the card is expected
    // to leave the line out instead of showing it blank.
    if (*c.tag) expected << QString::fromUtf8(c.tag);
    EXPECT_EQ(card.lines(), expected);
    EXPECT_FALSE(card.isTappable());
  }
}

// The editor on its own: what it starts with and what Save accepts.
class ShiftEditorTest : public ::testing::Test {
 protected:
  // People who differ in what the editor looks at: the default entry, one without a role, an
  // inactive one, and an order that is not by name.
  static std::vector<StaffModel> staff() {
    const auto member = [](qint64 id, const char* name, const char* status, const char* role) {
      Json m{{"id", id}, {"name", name}, {"status", status}};
      // With no role given the key is left out entirely, not set to null.
      if (role) m["role"] = Json{{"name", role}};
      return StaffModel::fromMap(m);
    };
    return {member(40, "Default Staff", "active", nullptr), member(42, "sam Carter", "active", "Cook"),
            member(41, "Maria Lopez", "active", "Manager"), member(43, "Jo Banks", "inactive", "Cook")};
  }
};

// Opens the editor in its three ways: from a person's row, from the open row and from an existing
// shift.
TEST_F(ShiftEditorTest, StartsFromTheRowOrTheShiftAndFillsThePosition) {
  ShiftEditorDialog fromRow(QDate(2025, 3, 11), staff(), {"Bar", "Grill"}, std::nullopt, 41);
  EXPECT_EQ(fromRow.whoField()->currentText(), "Maria Lopez");
  EXPECT_EQ(fromRow.positionField()->text(), "Manager");
  QStringList items;
  for (int i = 0; i < fromRow.whoField()->count(); ++i) items << fromRow.whoField()->itemText(i);
  // The open choice comes first and the active people follow by name, though 42 stands before 41
  // in the list. The default entry and the inactive person are not offered.
  EXPECT_EQ(items, QStringList({"Open shift (unassigned)", "Maria Lopez", "sam Carter"}));
  EXPECT_EQ(fromRow.startButton()->text(), "9:00 AM");
  EXPECT_EQ(fromRow.endButton()->text(), "5:00 PM");
  EXPECT_EQ(fromRow.breakField()->text(), "0");
  // A chip replaces the text; a typed position stays when the person changes.
  ASSERT_EQ(fromRow.positionChips().size(), 2);
  QTest::mouseClick(fromRow.positionChips()[1], Qt::LeftButton);
  EXPECT_EQ(fromRow.positionField()->text(), "Grill");
  fromRow.chooseStaff(42);
  EXPECT_EQ(fromRow.positionField()->text(), "Grill");
  // Spaces alone count as no position, so choosing a person fills in the role again.
  fromRow.positionField()->setText(QStringLiteral("   "));
  fromRow.chooseStaff(41);
  EXPECT_EQ(fromRow.positionField()->text(), "Manager");

  ShiftEditorDialog open(QDate(2025, 3, 11), staff(), {}, std::nullopt, std::nullopt);
  EXPECT_EQ(open.whoField()->currentText(), "Open shift (unassigned)");
  EXPECT_EQ(open.positionField()->text(), "");
  EXPECT_TRUE(open.positionChips().isEmpty());

  // A shift of someone who has since left keeps them as a choice, under the stored name.
  ScheduledShift theirs;
  theirs.staffId = 43;
  theirs.staffName = QStringLiteral("Jo B.");
  theirs.localDate = QStringLiteral("2025-03-14");
  theirs.startLocal = QStringLiteral("22:00");
  theirs.endLocal = QStringLiteral("06:00");
  theirs.position = QString();
  theirs.breakMinutes = 15;
  theirs.note = QStringLiteral("Close up");
  // The date passed in is the 11th, but the shift's own, the 14th, is the one the editor shows.
  ShiftEditorDialog edit(QDate(2025, 3, 11), staff(), {}, theirs);
  EXPECT_EQ(edit.windowTitle(), "Edit shift");
  EXPECT_EQ(edit.whoField()->currentText(), "Jo B.");
  EXPECT_EQ(edit.positionField()->text(), "");  // the shift's own, empty as it is
  EXPECT_EQ(edit.dayButton()->text(), "Fri 3/14/2025");
  EXPECT_EQ(edit.endButton()->text(), "6:00 AM (next day)");
  EXPECT_EQ(edit.breakField()->text(), "15");
  EXPECT_EQ(edit.noteField()->toPlainText(), "Close up");
  // An end equal to the 22:00 start is taken as a full day later, not as a shift of no length.
  edit.setEnd(QTime(22, 0));
  EXPECT_EQ(edit.endButton()->text(), "10:00 PM (next day)");
  ASSERT_NE(edit.deleteButton(), nullptr);
  QTest::mouseClick(edit.deleteButton(), Qt::LeftButton);
  // The delete button gives a result with isDelete set, and it is up to whoever opened the editor
  // to carry the deletion out.
  ASSERT_TRUE(edit.editorResult());
  EXPECT_TRUE(edit.editorResult()->isDelete);
}

// Two limits apply: 0 to 480 minutes whatever the shift, and no more than the shift's own length.
// Exactly on a limit is allowed, as with 60 minutes in a 9:00 to 10:00 shift. The night case runs
// over midnight: 22:00 to 4:00 is 360 minutes, so 400 is refused by the second limit though the
// first allows it. Text that is not a number or is blank counts as 0.
TEST_F(ShiftEditorTest, SaveChecksTheBreak) {
  struct Case {
    const char* text;
    const char* start;
    const char* end;
    std::optional<qint64> saved;  // none: refused with `error`
    const char* error;
  } cases[] = {
      {"480", "09:00", "17:00", 480, ""},
      {"481", "09:00", "17:00", std::nullopt, "Break must be between 0 and 480 minutes."},
      {"-1", "09:00", "17:00", std::nullopt, "Break must be between 0 and 480 minutes."},
      {"abc", "09:00", "17:00", 0, ""},
      {"  ", "09:00", "17:00", 0, ""},
      {" 45 ", "09:00", "17:00", 45, ""},
      {"60", "09:00", "10:00", 60, ""},
      {"61", "09:00", "10:00", std::nullopt, "Break must not be longer than the shift."},
      {"400", "22:00", "04:00", std::nullopt, "Break must not be longer than the shift."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShiftEditorDialog d(QDate(2025, 3, 11), staff(), {}, std::nullopt, 42);
    d.setStart(ShiftEditorDialog::_tod(QString::fromLatin1(c.start)));
    d.setEnd(ShiftEditorDialog::_tod(QString::fromLatin1(c.end)));
    d.breakField()->setText(QString::fromLatin1(c.text));
    d.noteField()->setPlainText(QStringLiteral("   "));
    QTest::mouseClick(d.saveButton(), Qt::LeftButton);
    // A refused save leaves no result and tells the reason in the error text.
    if (!c.saved) {
      EXPECT_FALSE(d.editorResult());
      EXPECT_EQ(d.errorText(), c.error);
      continue;
    }
    ASSERT_TRUE(d.editorResult());
    const ShiftEditorResult& r = *d.editorResult();
    EXPECT_EQ(r.breakMinutes, *c.saved);
    EXPECT_EQ(r.staffId, 42);
    // The result carries the name and position of the chosen person, filled in from id 42 and not
    // typed by the test.
    EXPECT_EQ(r.staffName, "sam Carter");
    EXPECT_EQ(r.position, "Cook");
    EXPECT_EQ(r.startLocal, QString::fromLatin1(c.start));
    // A note made of spaces alone is stored as no note.
    EXPECT_FALSE(r.note);
    EXPECT_FALSE(r.isDelete);
  }
  // Reading and writing a time back gives two digits for each part, and a text that is no time
  // becomes midnight.
  EXPECT_EQ(ShiftEditorDialog::_hhmm(ShiftEditorDialog::_tod(QStringLiteral("7:5"))), "07:05");
  EXPECT_EQ(ShiftEditorDialog::_hhmm(ShiftEditorDialog::_tod(QStringLiteral("x"))), "00:00");
  EXPECT_EQ(ShiftEditorDialog::_fmtDay(QDate(2025, 1, 6)), "Mon 1/6/2025");
}

}  // namespace
