/*
 * Checks the schedule a staff member sees of their own shifts, from the back office down to the
 * text on screen. Shifts are placed on a fake server, the screen is opened for one person, and its
 * pull writes them to a local database from which summary, day labels and cards are read. Later
 * changes come either through the repository on the same database and engine or straight on the
 * server followed by a refresh. Network and database work is asynchronous, so the tests wait for a
 * state instead of expecting it at once.
 */
#include <QLabel>
#include <QTest>

#include "features/schedule/repository/schedule_repository.h"
#include "features/schedule/screen/my_schedule_screen.h"
#include "features/schedule/screen/shift_card.h"
#include "support/fake_back_office/schedule_routes.h"
#include "sync/sync_test_support.h"
#include "tables/scheduled_shift_table.h"

namespace {

// The route the screen pulls from; the refresh test counts requests to it and holds them back.
const QString kMyShifts = QStringLiteral("schedule/shifts");

// My schedule over a real database file and the back office's schedule. Today is Wednesday
// 2025-03-12.
class MyScheduleTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    fake = installScheduleRoutes(server);
    // Noon in local time, well away from midnight, so that the local date is the 12th.
    clock.setNowMs(QDateTime(QDate(2025, 3, 12), QTime(12, 0)).toMSecsSinceEpoch());
  }
  void TearDown() override {
    // The screen holds plain pointers to the database and the engine, so it goes first, and its
    // leftover events run before the base fixture takes those two down.
    delete screen;
    QTest::qWait(0);
    SyncDbTest::TearDown();
  }
  // A shift on the server, which the screen's first pull brings.
  void stored(const char* cid, nlohmann::ordered_json staffId, const char* date, const char* start, const char* end,
              const char* status = "published", qint64 breakMinutes = 0) {
    // Keyed by the client id, so storing the same id twice replaces the shift. A null staffId
    // makes an open shift, and the employee name is the same whoever the shift belongs to, so the
    // screen must filter by id.
    fake->shifts[cid] = nlohmann::ordered_json{
        {"id", fake->nextId++}, {"client_shift_id", cid}, {"employee_id", staffId}, {"employee_name", "Maria Lopez"},
        {"local_date", date},   {"start_local", start},  {"end_local", end},       {"status", status},
        {"break_minutes", breakMinutes}, {"position", "Bar"}, {"version", 1}};
  }
  MyScheduleScreen* open(qint64 staffId, const char* name) {
    screen = new MyScheduleScreen(staffId, QString::fromUtf8(name), nullptr, db.get(), engine.get());
    screen->resize(1280, 720);
    screen->show();
    // Waits up to ten seconds for the first load to end. A timeout is recorded as a failure but
    // the test still goes on with the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->showsProgress(); }, 10000));
    QTest::qWait(0);
    return screen;
  }

  std::shared_ptr<FakeSchedule> fake;
  QPointer<MyScheduleScreen> screen;
};

// Puts one shift on each side of every limit. With today the 12th, the range runs from the 11th to
// the 26th, both included, so the 10th and the 27th fall out, as do the draft, the cancelled
// shift, the one of person 42 and the open one.
TEST_F(MyScheduleTest, OnlyMyPublishedShiftsFromYesterdayToTwoWeeksAheadByDay) {
  stored("y", 41, "2025-03-11", "22:00", "06:00", "published", 30);  // 7.5 h
  stored("t2", 41, "2025-03-12", "14:00", "18:00");
  stored("t1", 41, "2025-03-12", "09:00", "12:00");
  stored("far", 41, "2025-03-26", "09:00", "10:00");
  stored("too-far", 41, "2025-03-27", "09:00", "10:00");
  stored("too-early", 41, "2025-03-10", "09:00", "10:00");
  stored("draft", 41, "2025-03-13", "09:00", "10:00", "draft");
  stored("cancelled", 41, "2025-03-14", "09:00", "10:00", "cancelled");
  stored("theirs", 42, "2025-03-12", "09:00", "10:00");
  stored("open", nullptr, "2025-03-12", "09:00", "10:00");
  open(41, "Maria Lopez");
  EXPECT_EQ(screen->title(), "Maria Lopez — My Schedule");
  // The total is 7.5 for the night shift (8 hours less a 30 minute break), 4 and 3 for the two
  // today, and 1 on the 26th, which makes 15.5.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary() == QStringLiteral("15.5 planned hours · 4 shifts"); },
                              10000));
  drainRuns();
  EXPECT_FALSE(screen->showsNoShifts());
  // Four shifts give three labels: the two of today share one, and days without a shift have none.
  EXPECT_EQ(screen->dayLabels(),
            QStringList({"Yesterday · Tuesday 3/11", "Today · Wednesday 3/12", "Wednesday 3/26"}));
  QStringList times;
  for (ShiftCard* card : screen->cards()) {
    times << card->lines().first();
    EXPECT_FALSE(card->isTappable());
    EXPECT_FALSE(card->lines().contains(QStringLiteral("Maria Lopez")));
  }
  // Within a day the cards go by start time: t1 at 9:00 comes before t2 at 14:00 although it was
  // stored after it.
  EXPECT_EQ(times, QStringList({"10:00 PM – 6:00 AM → next day", "9:00 AM – 12:00 PM", "2:00 PM – 6:00 PM",
                                "9:00 AM – 10:00 AM"}));

  // A week published while the screen is open shows at once.
  const ScheduledShift made = waitTask(ScheduleRepository(*db, engine.get())
                                           .create(NewShiftInput{qint64(41), QStringLiteral("Maria Lopez"), QString(),
                                                                 QDate(2025, 3, 13), QStringLiteral("10:00"),
                                                                 QStringLiteral("14:00"), 0, std::nullopt}));
  drainRuns();
  EXPECT_EQ(screen->summary(), "15.5 planned hours · 4 shifts");  // a draft does not show
  // The argument is the Monday of the week, and the new shift on Thursday the 13th lies within it.
  // Publishing turns the draft into a shift the screen may show.
  ASSERT_TRUE(waitTask(ScheduleRepository(*db, engine.get()).publishWeek(QDate(2025, 3, 10))).ok);
  const auto showsIt = [&] {
    for (ShiftCard* card : screen->cards())
      if (card->shift().clientShiftId == made.clientShiftId) return true;
    return false;
  };
  ASSERT_TRUE(QTest::qWaitFor(showsIt, 10000));
  EXPECT_TRUE(screen->dayLabels().contains(QStringLiteral("Tomorrow · Thursday 3/13")));
}

// Starts from a person without shifts, then adds one on the server alone, so that a fresh pull is
// the way for it to reach the screen.
TEST_F(MyScheduleTest, NothingPlannedAndPullingDownAsksForAFreshPull) {
  open(42, "Sam Carter");
  drainRuns();
  EXPECT_EQ(screen->summary(), "0.0 planned hours · 0 shifts");
  EXPECT_TRUE(screen->showsNoShifts());
  EXPECT_TRUE(screen->dayLabels().isEmpty());
  drainRuns();
  const int before = int(server.requestsTo(kMyShifts).size());
  fake->shifts["new"] = nlohmann::ordered_json{{"id", 900}, {"client_shift_id", "new"}, {"employee_id", 42},
                                               {"employee_name", "Sam Carter"}, {"local_date", "2025-03-14"},
                                               {"start_local", "09:00"},  {"end_local", "17:00"},
                                               {"status", "published"},   {"version", 1}};
  // Holding the route parks the request, which keeps the refresh unfinished long enough to check
  // that the screen reports it. Without the hold the answer could arrive before the check.
  server.hold(kMyShifts);
  QCoro::Task<void> pulling = screen->pullToRefresh();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.parkedCount(kMyShifts) >= 1; }, 10000));
  EXPECT_TRUE(screen->isRefreshing());
  server.release(kMyShifts);
  // The task ends once the released answer has been handled, so the refreshing flag must be off
  // right after it.
  waitTask(std::move(pulling));
  EXPECT_FALSE(screen->isRefreshing());
  EXPECT_GT(int(server.requestsTo(kMyShifts).size()), before);
  // 9:00 to 17:00 without a break field counts as the full 8 hours.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary() == QStringLiteral("8.0 planned hours · 1 shifts"); }, 10000));
  EXPECT_EQ(screen->dayLabels(), QStringList({"Friday 3/14"}));
}

// Labels are relative for one day either way and plain from two days on. The last case covers the
// night clocks go forward in the United States: March 9, 2025 has 23 hours there, so whole 24-hour
// periods would give 0 days where the calendar gives 1.
TEST(MyScheduleDayLabelTest, CountsCalendarDays) {
  const QDate today(2025, 3, 12);
  EXPECT_EQ(MyScheduleCubit::dayLabel(QStringLiteral("2025-03-12"), today), "Today · Wednesday 3/12");
  EXPECT_EQ(MyScheduleCubit::dayLabel(QStringLiteral("2025-03-13"), today), "Tomorrow · Thursday 3/13");
  EXPECT_EQ(MyScheduleCubit::dayLabel(QStringLiteral("2025-03-11"), today), "Yesterday · Tuesday 3/11");
  EXPECT_EQ(MyScheduleCubit::dayLabel(QStringLiteral("2025-03-14"), today), "Friday 3/14");
  // Across the spring change the count stays one calendar day.
  EXPECT_EQ(MyScheduleCubit::dayLabel(QStringLiteral("2025-03-10"), QDate(2025, 3, 9)), "Tomorrow · Monday 3/10");
}

}  // namespace
