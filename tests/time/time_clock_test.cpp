/*
 * Runs the time clock from passcode to back office: tests type on the keypad or call the cubit,
 * punches land in a database file, and the sync engine posts them to a test server whose requests
 * are read back. A fake clock, moved by hand, decides every displayed time and wait. Work runs
 * asynchronously, so tests wait for a condition before they look at a result. The clock, server
 * clock, passcode throttle and push starter are shared by the whole process, so setup and teardown
 * must put them in place and remove them in order. One test without the fixture checks the
 * off-schedule question on plain state values.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "auth/staff_test_support.h"
#include "core/bloc.h"
#include "core/clock.h"
#include "core/passcode_throttle.h"
#include "core/navigator.h"
#include "core/snack_bar.h"
#include "features/time_clock/bloc/time_clock_cubit.h"
#include "features/schedule/screen/my_schedule_screen.h"
#include "features/time_clock/screen/my_timesheet_screen.h"
#include "features/time_clock/screen/time_clock_screen.h"
#include "features/time_clock/screen/time_clock_widgets.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/demo_account.h"
#include "tables/scheduled_shift_table.h"
#include "tables/setting_table.h"
#include "tables/time_punch_table.h"
#include "services/server_clock.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

namespace {

// The time clock over a real database file, the fake clock, and the back office taking the
// punches the sync engine sends; Maria (111111) and Sam (222222) are the session's staff.
class TimeClockTest : public StaffFixture {
 protected:
  void SetUp() override {
    StaffFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    // The instance points at a member of this fixture, so TearDown has to set it back before the
    // fixture is destroyed.
    Clock::setInstance(&clock);
    ServerClock::instance().resetForTest();
    PasscodeThrottle::resetAll();  // wrong tries of earlier tests do not count
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dir.filePath(QStringLiteral("clock.sqlite"))));
    installTimeAndScheduleRoutes(server);
    // The back office's clock agrees with the device's unless a test says otherwise.
    server.setDateSource([this] { return clock.now().toUTC(); });
    // The shared account and Kim are on the server's staff list as well.
    book->staff[0]["passcode"] = "999999";
    // Even with the extra spaces and odd capitals this entry must be known as the shared account
    // and refused at the clock; a later test types its passcode.
    book->staff[0]["name"] = "  default STAFF ";
    book->staff.push_back({{"id", 0}, {"name", "Kim"}, {"passcode", "444444"}, {"status", "active"}, {"role", nullptr}});
    // Taken after the staff edits above, so that the signed-in account carries them.
    Json employees = book->sessionEmployees();
    signIn(ownerAccount(employees));
    engine = std::make_unique<SyncEngine>(*db);
    // A stored punch starts a sending run that nobody waits for. The function uses this fixture's
    // engine, so it must be removed before the engine goes.
    PunchRepository::setPushStarter([this] { StateHolder::launch(engine->flushTimePunches()); });
  }
  void TearDown() override {
    // Screens and cubits work on the database, so they go first. nav is a QPointer: when a test
    // has already deleted the navigator it is null, and delete does nothing.
    delete nav;
    PunchRepository::setPushStarter({});
    engine.reset();
    // Resetting the engine does not by itself end runs already launched, so they are told to stop
    // and then waited for.
    SyncEngine::abandonRuns();
    // the database goes only once no run is left to touch it, however long a loaded run takes
    EXPECT_TRUE(QTest::qWaitFor([] { return SyncEngine::runsUnderWay() == 0; }, 10000));
    try {
      // Waits for one empty job on the connection before the database closes. Its outcome does not
      // matter, so a failure is swallowed and the teardown goes on.
      waitTask(db->connection()->run<void>([](tables::Session&) {}));
    } catch (...) {
    }
    db.reset();
    ServerClock::instance().resetForTest();
    Clock::setInstance(nullptr);
    StaffFixture::TearDown();
  }
  // Builds a cubit and its screen inside a navigator and returns once the cubit has started. It
  // overwrites nav, so a test that shows a second screen must delete the first navigator itself.
  TimeClockScreen* show(QSize size = {1280, 720}) {
    auto* cubit = new TimeClockCubit(*db);
    // The route factory returns an empty route because the tests' first screen is pushed directly
    // on the next line.
    nav = new Navigator([](const RouteSettings&) { return PageRoute{}; });
    nav->push(PageRoute{RouteSettings{QStringLiteral("time_clock"), {}}, [cubit] { return new TimeClockScreen(cubit); }, true});
    nav->resize(size);
    nav->show();
    auto* screen = qobject_cast<TimeClockScreen*>(nav->currentScreen());
    waitTask(cubit->start());
    return screen;
  }
  static void type(TimeClockScreen* screen, const char* passcode) {
    // Turns each character into its digit by its distance from '0', so the passcode may hold
    // digits only.
    for (const char* c = passcode; *c; ++c) QTest::mouseClick(screen->keypad()->key(*c - '0'), Qt::LeftButton);
  }
  // The idle phase alone would not do: the cubit is also idle before anyone is identified. Asking
  // for an enabled button as well tells that the expected state has reached the screen and can be
  // clicked.
  static bool idleWith(TimeClockScreen* screen, const char* button) {
    return screen->cubit()->state().phase == ClockPhase::idle && screen->button(QString::fromLatin1(button)) &&
           screen->button(QString::fromLatin1(button))->isEnabled();
  }
  // Gives an empty string when there is no status card or line, so a comparison fails instead of
  // crashing.
  static QString statusLine(TimeClockScreen* screen) {
    auto* line = screen->statusCard() ? screen->statusCard()->findChild<QLabel*>(QStringLiteral("statusLine")) : nullptr;
    return line ? line->text() : QString();
  }
  std::vector<TimePunchTableData> rows() {
    const auto& t = db->timePunchTable;
    // The clock stands still between steps, so punches can share a time; the id then keeps them in
    // order of insertion.
    return waitTask(db->select(t).orderBy({t.punchedAt.asc(), t.id.asc()}).get());
  }
  // Flattens all requests into one list, as one request may carry several punches. A punch sent
  // twice is in the list twice, which lets the size checks notice a resend.
  Json sentPunches() {
    Json all = Json::array();
    for (const auto& r : server.requestsTo(QStringLiteral("timeclock/punch"))) {
      Json body = r.json();
      for (const auto& p : body["punches"]) all.push_back(p);
    }
    return all;
  }
  static QDialog* openDialog(const char* name) {
    QDialog* found = nullptr;
    // The wait keeps the event loop turning, so a dialog opened after the click can appear. After
    // 10 seconds the result is null, which callers must check. Only visible dialogs count, so a
    // closed one still in memory is passed over.
    QTest::qWaitFor([&] {
      for (QWidget* w : QApplication::allWidgets()) {
        auto* d = qobject_cast<QDialog*>(w);
        if (d && d->objectName() == QLatin1String(name) && d->isVisible()) found = d;
      }
      return found != nullptr;
    }, 10000);
    return found;
  }
  // Stores a plan and then marks it published and synced in a second write. The name is fixed to
  // Maria's, so the id should be hers, 41.
  void publish(qint64 staff, const char* date, const char* start, const char* end) {
    ScheduledShiftStore schedule(*db);
    auto planned = waitTask(schedule.insertNew(PlannedShift{staff, QStringLiteral("Maria Lopez"), QString(),
                                                            QString::fromLatin1(date), QString::fromLatin1(start),
                                                            QString::fromLatin1(end), 0, std::nullopt}));
    const auto& st = db->scheduledShiftTable;
    waitTask(db->update(st).where(st.id.equals(planned.id))
                 .write(ScheduledShiftTableCompanion{.tzSource = QStringLiteral("server"),
                                                     .status = QStringLiteral("published"),
                                                     .syncStatus = QStringLiteral("synced")}));
  }

  QTemporaryDir dir;
  // 18:00 UTC, which the screen shows as 6:00 PM; the tests' durations and dates are counted from
  // here.
  FakeClock clock{QDateTime(QDate(2025, 3, 7), QTime(18, 0), QTimeZone::utc()).toMSecsSinceEpoch()};
  std::unique_ptr<AppDatabase> db;
  // Holds a reference to the database, so it must be gone before the database is.
  std::unique_ptr<SyncEngine> engine;
  // Becomes null by itself when the navigator is deleted, which lets both tests and TearDown
  // delete it.
  QPointer<Navigator> nav;
};

TEST_F(TimeClockTest, FourPunchesWithAPasscodeReachTheOutboxAndTheBackOffice) {
  TimeClockScreen* screen = show();
  EXPECT_EQ(screen->statusCard(), nullptr);
  EXPECT_EQ(screen->onTheClockCard(), nullptr);
  EXPECT_FALSE(screen->syncBadge()->isVisible());

  type(screen, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock in"); }, 10000));
  EXPECT_EQ(screen->cubit()->state().staff, (StaffRef{41, "Maria Lopez"}));
  // The till's own session stays with the shared account; the person at the clock is known only to
  // the cubit.
  EXPECT_EQ(statusLine(screen), "You are clocked out");
  // Identifying changed nothing of the till's session.
  EXPECT_EQ(StaffIdentity::activeStaff(), (StaffRef{1001, "Green Fork"}));

  struct Step {
    const char* button;
    const char* message;
    const char* status;  // the status line after the punch
    const char* next;    // a button that shows afterwards
    // Applied at the end of a step, so it shows in the next one: 3600 after the clock-in makes the
    // break start read 1h 0m.
    qint64 advanceSeconds;
  } steps[] = {
      {"Clock in", "Clocked in", "On shift since 6:00 PM — 0m", "Unpaid break", 3600},
      {"Unpaid break", "Break started", "On shift since 6:00 PM — 1h 0m · on break", "End break", 1800},
      {"End break", "Back from break", "On shift since 6:00 PM — 1h 30m", "Paid break", 5400},
      {"Clock out", "Clocked out", "You are clocked out", "Clock in", 0},
  };
  int punched = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button);
    QTest::mouseClick(screen->button(QString::fromLatin1(step.button)), Qt::LeftButton);
    // Only the clock-out asks for confirmation; the other buttons record their punch at once.
    if (QString::fromLatin1(step.button) == QLatin1String("Clock out")) {
      QDialog* confirm = openDialog("ClockOutDialog");
      ASSERT_NE(confirm, nullptr);
      EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("Started"))->text(), "6:00 PM");
      EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("Now"))->text(), "9:00 PM");
      EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("Unpaid break"))->text(), "30m");
      // A kind of break that was not taken has no line at all, not a zero.
      EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("Paid break")), nullptr);
      // 18:00 to 21:00 is 3 hours, less the unpaid half hour. The status line above counts plain
      // time since the start, so it does not take the break off.
      EXPECT_EQ(confirm->findChild<QLabel*>(QStringLiteral("Hours worked"))->text(), "2h 30m");
      QTest::mouseClick(confirm->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
    }
    ++punched;
    // The row shows that the punch was stored, the next button that the screen has caught up;
    // either alone could come too early for the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == size_t(punched) && idleWith(screen, step.next); }, 10000));
    EXPECT_EQ(screen->cubit()->state().message, QString::fromLatin1(step.message));
    EXPECT_EQ(statusLine(screen), QString::fromUtf8(step.status));
    SnackBar* snack = SnackBar::of(screen);
    ASSERT_NE(snack, nullptr);
    EXPECT_EQ(snack->text(), QString::fromLatin1(step.message));
    // The "On the clock" card lists Maria while she is on shift.
    const bool onShift = QString::fromLatin1(step.button) != QLatin1String("Clock out");
    ASSERT_TRUE(QTest::qWaitFor([&] { return (screen->onTheClockCard() != nullptr) == onShift; }, 10000));
    // The punch is in the outbox and went out to the back office before time moves on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sentPunches().size() == size_t(punched) && SyncEngine::runsUnderWay() == 0; }, 10000));
    // Steps are in seconds, the fake clock moves in milliseconds.
    clock.advance(step.advanceSeconds * 1000);
  }

  const auto stored = rows();
  QStringList types;
  for (const auto& r : stored) types << r.type;
  EXPECT_EQ(types, QStringList({"clock_in", "break_start", "break_end", "clock_out"}));
  EXPECT_FALSE(stored[1].breakPaid);
  // Every punch went out to the back office, once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sentPunches().size() == 4; }, 10000));
  QStringList sentIds;
  for (const auto& p : sentPunches()) sentIds << QString::fromStdString(p["client_punch_id"].get<std::string>());
  sentIds.removeDuplicates();
  // Four punches were sent and four different ids remain after removing repeats, so no punch went
  // twice in place of another.
  EXPECT_EQ(sentIds.size(), 4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->state().pendingSync == 0; }, 10000));
  for (const auto& r : rows()) EXPECT_EQ(r.syncStatus, "synced");
  EXPECT_FALSE(screen->syncBadge()->isVisible());

  // "Not you?" goes back to the keypad.
  QTest::mouseClick(screen->statusCard()->findChild<QPushButton*>(QStringLiteral("notYou")), Qt::LeftButton);
  EXPECT_FALSE(screen->cubit()->state().staff);
  EXPECT_TRUE(screen->keypad()->isVisible());
}

TEST_F(TimeClockTest, OfflinePunchesKeepTheirSkewAndAreSentLater) {
  // The back office's clock runs 90 s behind the device; one successful call has shown it.
  server.setDateSource([this] { return clock.now().toUTC().addSecs(-90); });
  TimeClockScreen* screen = show();
  type(screen, "222222");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock in"); }, 10000));
  // Calls the cubit instead of clicking, as only storing and sending matter here. This first punch
  // is also the call that makes the skew known.
  waitTask(screen->cubit()->clockIn());
  // Settled before the network goes: the clock's jump would otherwise cut off its reply.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return sentPunches().size() == 1 && screen->cubit()->state().pendingSync == 0 && SyncEngine::runsUnderWay() == 0;
  }, 10000));

  // The network goes away: punches are stored, counted and kept with the skew seen before.
  pointAt(unreachableBase());
  clock.advance(3600 * 1000);
  waitTask(screen->cubit()->startBreak(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->state().pendingSync == 1 && SyncEngine::runsUnderWay() == 0; }, 10000));
  EXPECT_TRUE(screen->syncBadge()->isVisible());
  EXPECT_EQ(screen->syncBadge()->text(), "1 to sync");
  // The newest punch by time, which is the break start at 19:00.
  const auto offline = rows().back();
  // Skew is device time minus server time: the server is 90 s behind, so it is positive. The
  // unreachable server cannot be asked, so this is the value from the earlier call.
  EXPECT_EQ(offline.clockSkewSeconds, 90);
  // The skew was seen an hour before, and that is still recent enough to count.
  EXPECT_FALSE(offline.skewStale);
  EXPECT_EQ(sentPunches().size(), 1u);

  // Back online, the next run sends it as it was recorded.
  pointAt(server.baseUrl());
  clock.advance(3600 * 1000);
  // No new punch is made, so nothing would start a run by itself; the test starts it and waits.
  waitTask(engine->flushTimePunches());
  ASSERT_EQ(sentPunches().size(), 2u);
  EXPECT_EQ(sentPunches()[1]["clock_skew_seconds"], 90);
  EXPECT_EQ(sentPunches()[1]["client_punch_id"], offline.clientPunchId.toStdString());
  // Compared with the payload stored at the punch. An hour has passed since, and the sent time
  // must not move with it.
  EXPECT_EQ(sentPunches()[1]["punched_at"], Json::parse(offline.payloadJson->toStdString())["punched_at"]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->state().pendingSync == 0; }, 10000));
}

TEST_F(TimeClockTest, AnOffScheduleClockInAsksItsReasonFirst) {
  // Maria is planned for tomorrow only; the settings ask before an off-schedule clock-in.
  publish(41, "2025-03-08", "09:00", "17:00");
  TimeClockScreen* screen = show();
  type(screen, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock in"); }, 10000));
  // A plan for tomorrow is enough to make the schedule count, while today has none. That
  // combination is what makes a clock-in now off schedule.
  EXPECT_TRUE(screen->cubit()->state().usesSchedule);
  ASSERT_NE(screen->statusCard()->findChild<QPushButton*>(QStringLiteral("My schedule")), nullptr);
  // "My schedule" opens Maria's own plan on top.
  QTest::mouseClick(screen->statusCard()->findChild<QPushButton*>(QStringLiteral("My schedule")), Qt::LeftButton);
  auto* plan = qobject_cast<MyScheduleScreen*>(nav->currentScreen());
  ASSERT_NE(plan, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !plan->showsProgress(); }, 10000));
  EXPECT_EQ(plan->title(), "Maria Lopez — My Schedule");
  EXPECT_EQ(plan->dayLabels(), QStringList({"Tomorrow · Saturday 3/8"}));
  nav->pop();
  // Popping must bring back the same screen object, with Maria still identified, since the test
  // goes on clicking in it.
  ASSERT_EQ(nav->currentScreen(), screen);

  QTest::mouseClick(screen->button(QStringLiteral("Clock in")), Qt::LeftButton);
  QDialog* ask = openDialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->windowTitle(), "Not on the schedule");
  EXPECT_EQ(ask->findChild<QLabel*>(QStringLiteral("text"))->text(), "You're not on today's schedule. Clock in anyway?");
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
  // There is no event to wait for when nothing should happen, so a short wait gives a wrongly
  // started punch time to reach the table.
  QTest::qWait(20);
  EXPECT_TRUE(rows().empty());

  QTest::mouseClick(screen->button(QStringLiteral("Clock in")), Qt::LeftButton);
  ask = openDialog("ConfirmDialog");
  ASSERT_NE(ask, nullptr);
  QTest::mouseClick(ask->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
  // After the confirmation the punch is stored without a second question.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1 && idleWith(screen, "Clock out"); }, 10000));

  // With the question switched off no dialog comes.
  waitTask(SettingRows(*db).write(SettingNames::scheduleConfig, QStringLiteral(R"({"promptOffScheduleClockIn":false})")));
  // The old screen goes first because show() replaces nav; the new cubit then starts with the
  // changed setting.
  delete nav;
  screen = show();
  type(screen, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock out"); }, 10000));
  // Maria is still on shift from the punch above, so the rule is asked directly instead of through
  // a clock-in. Today still has no plan, and only the setting keeps it from giving a reason.
  EXPECT_FALSE(screen->cubit()->state().offScheduleReason(clock.now()));
}

TEST(TimeClockStateTest, TheOffScheduleQuestionFollowsTheWindowsOfTodaysPlans) {
  const QDate today(2025, 3, 7);
  const auto plan = [](const char* date, const char* start, const char* end) {
    ScheduledShift s;
    s.localDate = QString::fromLatin1(date);
    s.startLocal = QString::fromLatin1(start);
    s.endLocal = QString::fromLatin1(end);
    s.status = QStringLiteral("published");
    return s;
  };
  TimeClockState base;
  base.staff = StaffRef{41, QStringLiteral("Maria Lopez")};
  base.usesSchedule = true;
  // With 10 minutes early and 5 minutes of grace, a 9:00 to 17:00 plan allows 8:50 to 17:05, both
  // ends included. The cases below sit on each end and one minute beyond it.
  base.scheduleConfig.earlyClockInMinutes = 10;
  base.scheduleConfig.lateGraceMinutes = 5;
  TimeClockState day = base;
  day.todayScheduled = {plan("2025-03-07", "09:00", "17:00")};
  TimeClockState overnight = base;
  // Dated the day before, yet it ends today at 6:00; with the grace it covers clock-ins up to
  // 6:05.
  overnight.todayScheduled = {plan("2025-03-06", "22:00", "06:00")};
  TimeClockState none = base;
  TimeClockState noSchedule = day;
  // At 7:00 this plan would raise the question, being before 8:50. So this state and noPrompt show
  // that each switch silences it by itself.
  noSchedule.usesSchedule = false;
  TimeClockState noPrompt = day;
  noPrompt.scheduleConfig.promptOffScheduleClockIn = false;
  struct Case {
    const char* name;
    const TimeClockState* state;
    QTime at;
    const char* question;  // none: nullptr
  } cases[] = {
      {"ten minutes early", &day, QTime(8, 50), nullptr},
      {"eleven minutes early", &day, QTime(8, 49), "Your next shift today starts at 9:00 AM. Clock in now anyway?"},
      {"within the grace", &day, QTime(17, 5), nullptr},
      {"past the grace", &day, QTime(17, 6), "You're outside your scheduled hours. Clock in anyway?"},
      {"nothing today", &none, QTime(12, 0), "You're not on today's schedule. Clock in anyway?"},
      {"no schedule within a week", &noSchedule, QTime(7, 0), nullptr},
      {"question switched off", &noPrompt, QTime(7, 0), nullptr},
      {"overnight until 06:05", &overnight, QTime(6, 5), nullptr},
      {"overnight after 06:05", &overnight, QTime(6, 6), "You're outside your scheduled hours. Clock in anyway?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state does not read the clock; the time is passed in, so no fake clock is needed here.
    const auto q = c.state->offScheduleReason(QDateTime(today, c.at));
    if (c.question) {
      ASSERT_TRUE(q);
      EXPECT_EQ(*q, QString::fromUtf8(c.question));
    } else {
      // The streamed text is evaluated only when the check fails, which is when q holds a value,
      // so the dereference is valid.
      EXPECT_FALSE(q) << q->toStdString();
    }
  }
  EXPECT_EQ(TimeClockState::_clock(QStringLiteral("17:05")), "5:05 PM");
  // The hour 00 must read as 12 AM; plain subtraction of 12 for afternoon hours would not cover
  // it.
  EXPECT_EQ(TimeClockState::_clock(QStringLiteral("00:15")), "12:15 AM");
}

// Five unknown passcodes in a row: the keypad takes no digit for 30 seconds and counts them down.
TEST_F(TimeClockTest, FiveUnknownPasscodesMakeTheKeypadWaitThirtySeconds) {
  TimeClockScreen* screen = show();
  // Also waits for an empty keypad, since digits left over from one try would run into the next
  // passcode.
  const auto settled = [&] {
    return QTest::qWaitFor([&] {
      return screen->cubit()->state().phase == ClockPhase::idle && screen->keypad()->digits().isEmpty();
    }, 10000);
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    type(screen, "123456");
    ASSERT_TRUE(settled());
    // The state keeps the plain message even on the fifth try; the countdown is added by the
    // keypad, as the next check shows.
    EXPECT_EQ(screen->cubit()->state().error, QStringLiteral("Passcode not recognised."));
  }
  EXPECT_EQ(screen->keypad()->errorText(), "Too many wrong passcodes. Try again in 30 s.");
  // This passcode is valid, so the refusal comes from the wait alone. The digits are not even
  // collected.
  type(screen, "111111");
  EXPECT_TRUE(screen->keypad()->digits().isEmpty());
  EXPECT_FALSE(screen->cubit()->state().staff);
  clock.advance(1000);
  EXPECT_EQ(screen->keypad()->errorText(), "Too many wrong passcodes. Try again in 29 s.");
  // Together with the second above this makes exactly 30 s, and at that point the keypad must
  // already take digits again.
  clock.advance(29000);
  type(screen, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->cubit()->state().staff.has_value(); }, 10000));
  EXPECT_EQ(screen->cubit()->state().staff->name, "Maria Lopez");
}

TEST_F(TimeClockTest, RefusalsAndFailuresReturnTheKeypadToIdle) {
  // A cubit without a screen: its tasks are waited for one by one, so no polling is needed.
  TimeClockCubit cubit(*db);
  waitTask(cubit.start());
  struct Case {
    const char* passcode;
    const char* error;
  } cases[] = {{"123456", "Passcode not recognised."},
               {"999999", "Default Staff is a shared account and cannot clock in."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passcode);
    waitTask(cubit.identify(QString::fromLatin1(c.passcode)));
    EXPECT_EQ(cubit.state().phase, ClockPhase::idle);
    EXPECT_EQ(cubit.state().error, QString::fromLatin1(c.error));
    EXPECT_FALSE(cubit.state().staff);
    // Nobody identified: a punch does nothing.
    waitTask(cubit.clockIn());
    // Without a staff member the clock-in must end quietly, storing no row for nobody.
    EXPECT_TRUE(rows().empty());
  }
  // An id that is not a number identifies as staff 0.
  waitTask(cubit.identify(QStringLiteral("444444")));
  EXPECT_EQ(cubit.state().staff, (StaffRef{0, "Kim"}));

  // A double tap records one punch.
  waitTask(cubit.identify(QStringLiteral("111111")));
  // Both tasks are started before either is waited for, so the second call meets the first while
  // it is still under way and must not store a row.
  auto first = cubit.clockIn();
  auto second = cubit.clockIn();
  waitTask(std::move(first));
  waitTask(std::move(second));
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(cubit.state().openShift);

  // The store breaks: the holder comes back to idle with the failure instead of hanging.
  waitTask(db->connection()->run<void>(
      [](tables::Session& s) { s.executeScript(QStringLiteral("DROP TABLE time_punch_table;")); }));
  // The clock-out fails on the dropped table. The task must still finish, with the failure as text
  // in the state, or the buttons would stay blocked in a busy phase.
  waitTask(cubit.clockOut());
  EXPECT_EQ(cubit.state().phase, ClockPhase::idle);
  ASSERT_TRUE(cubit.state().error);
  EXPECT_TRUE(cubit.state().error->startsWith(QStringLiteral("Could not record the punch: "))) << cubit.state().error->toStdString();
  waitTask(cubit.identify(QStringLiteral("222222")));
  EXPECT_EQ(cubit.state().phase, ClockPhase::idle);
  EXPECT_TRUE(cubit.state().error);
  // Maria was identified until here; a failed identification leaves nobody, so a later punch
  // cannot go to the wrong person.
  EXPECT_FALSE(cubit.state().staff);
  cubit.close();
}

TEST_F(TimeClockTest, BreaksEndAtAClockOutAndTheKeypadKeepsToSixDigits) {
  TimeClockCubit cubit(*db);
  waitTask(cubit.start());
  waitTask(cubit.identify(QStringLiteral("111111")));
  waitTask(cubit.clockIn());
  waitTask(cubit.startBreak(true));
  EXPECT_TRUE(cubit.state().onBreak);
  // Clocks out in the middle of a break, with no break end stored. The next shift must not inherit
  // that break.
  waitTask(cubit.clockOut());
  // Gives the second clock-in a later time than the clock-out; otherwise only the order of storing
  // would tell them apart.
  clock.advance(60000);
  waitTask(cubit.clockIn());
  EXPECT_FALSE(cubit.state().onBreak);
  cubit.signOut();
  // Signing out forgets the person but not who is on the clock: Maria's second shift is still
  // listed as open.
  EXPECT_EQ(cubit.state().allOpenShifts.size(), 1u);
  cubit.close();

  QStringList completed;
  // A keypad on its own, which hands over the digits through this function as soon as there are
  // six.
  PunchKeypad keypad([&](QString digits) { completed << digits; });
  keypad.pressBackspace();
  EXPECT_EQ(keypad.digits(), "");
  for (int d : {1, 2, 3, 4, 5, 6, 7}) keypad.pressDigit(d);
  EXPECT_EQ(keypad.digits(), "123456");
  // The seventh digit is dropped and does not report the passcode again.
  EXPECT_EQ(completed, QStringList({"123456"}));
  // A new error empties the keypad, so the next try starts from nothing.
  keypad.setInputs(QStringLiteral("Passcode not recognised."), true);
  EXPECT_EQ(keypad.digits(), "");
  EXPECT_EQ(keypad.errorText(), "Passcode not recognised.");
  // With false the keypad is switched off, and the digit pressed next is ignored.
  keypad.setInputs(std::nullopt, false);
  keypad.pressDigit(1);
  EXPECT_EQ(keypad.digits(), "");
}

TEST_F(TimeClockTest, TheBreakButtonsShowTheirWholeLabelsOnANarrowScreen) {
  for (const QSize size : {QSize(320, 844), QSize(1280, 720)}) {
    SCOPED_TRACE(size.width());
    TimeClockScreen* screen = show(size);
    type(screen, "111111");
    // The second pass finds Maria still on shift, because both screens use the same database. So
    // either button may show first, and only the first pass has to clock her in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock in") || idleWith(screen, "Unpaid break"); }, 10000));
    if (screen->button(QStringLiteral("Clock in"))) {
      QTest::mouseClick(screen->button(QStringLiteral("Clock in")), Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Unpaid break"); }, 10000));
    }
    const bool wide = size.width() == 1280;  // side by side where both fit
    // A button at least as wide as its size hint has room for its whole label.
    const auto whole = [](QPushButton* b) { return b && b->width() >= b->sizeHint().width(); };
    // looked up on every try: the screen lays its buttons out on a later turn of the event loop
    // and may build them anew meanwhile
    const auto laidOut = [&] {
      QPushButton* unpaid = screen->button(QStringLiteral("Unpaid break"));
      QPushButton* paid = screen->button(QStringLiteral("Paid break"));
      // Equal y means side by side, which must hold at 1280 and must not at 320, where the buttons
      // are stacked.
      return whole(unpaid) && whole(paid) && (unpaid->y() == paid->y()) == wide;
    };
    EXPECT_TRUE(QTest::qWaitFor(laidOut, 2000));
    // Makes room for the next size, since show() would otherwise lose track of this navigator.
    delete nav.data();
  }
}

TEST_F(TimeClockTest, AbandonedShiftsShowInTheBannerAndMyHoursOpensOnTop) {
  PunchOptions o;
  // 13 hours before 18:00 is 5:00 the same day, the time the banner line shows.
  o.at = clock.now().toUTC().addSecs(-13 * 3600);
  // Punched through the repository before the screen exists, so the cubit finds the open shift
  // when it starts. Nobody has typed a passcode when the banner comes up.
  waitTask(PunchRepository(*db).punch(42, QStringLiteral("Sam Carter"), QStringLiteral("clock_in"), o));
  TimeClockScreen* screen = show({390, 844});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->banner() != nullptr; }, 10000));
  EXPECT_EQ(screen->banner()->findChild<QLabel*>(QStringLiteral("bannerTitle"))->text(),
            "1 shift is still open from earlier");
  EXPECT_EQ(screen->banner()->findChild<QLabel*>(QStringLiteral("bannerLine"))->text(),
            "Sam Carter — since 2025-03-07 5:00 AM");
  EXPECT_EQ(screen->onTheClockCard()->findChild<QLabel*>(QStringLiteral("openSince"))->text(), "13h 0m");

  type(screen, "111111");
  ASSERT_TRUE(QTest::qWaitFor([&] { return idleWith(screen, "Clock in"); }, 10000));
  QTest::mouseClick(screen->statusCard()->findChild<QPushButton*>(QStringLiteral("My hours")), Qt::LeftButton);
  auto* mine = qobject_cast<MyTimesheetScreen*>(nav->currentScreen());
  ASSERT_NE(mine, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mine->loading(); }, 10000));
  // Maria has no shifts of her own; the 13 hours open for Sam must not count in her timesheet.
  EXPECT_EQ(mine->periodHours(), "0.00");
  EXPECT_TRUE(mine->showsNoShifts());
  nav->pop();
  EXPECT_EQ(nav->currentScreen(), screen);
  // Opening the hours and coming back must not sign Maria out.
  EXPECT_EQ(screen->cubit()->state().staff, (StaffRef{41, "Maria Lopez"}));
}

}  // namespace
