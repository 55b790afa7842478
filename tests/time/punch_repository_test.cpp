/*
 * Runs the punch repository against real tables, a fake server and a clock the tests move by hand.
 * A punch is stored with its payload, then the shift cache is rewritten and a push is started; the
 * tests check each of these steps and what remains when one fails. The push starter is replaced by
 * a counter, so nothing is sent until a test calls pushDuePunches itself. The device id lives in
 * storage outside the tables and is cleared before each test.
 */
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "features/time_clock/models/punch_event.h"
#include "features/time_clock/repository/punch_repository.h"
#include "services/storage.h"
#include "tables/staff_shift_table.h"
#include "tables/time_punch_table.h"
#include "time_test_support.h"

namespace {

// Keys come in the object's own order, so comparing the result with a list checks the order of the
// fields as well as their presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

class PunchRepositoryTest : public TimeTablesTest {
 protected:
  void SetUp() override {
    TimeTablesTest::SetUp();
    // The device id would otherwise carry over from an earlier test, because it is not kept in the
    // tables.
    waitTask(Storage().removeStorage(StorageKeys::posDeviceId));
    // Counting the starts instead of running them leaves the rows pending, so a test decides when
    // they are sent.
    PunchRepository::setPushStarter([this] { ++pushesStarted; });
  }
  void TearDown() override {
    // The starter is static and holds a pointer to this fixture. It has to be cleared before the
    // fixture is destroyed, or a later punch would call into a dead object.
    PunchRepository::setPushStarter({});
    TimeTablesTest::TearDown();
  }
  // Reads the punch back from the table, so the checks see what was stored and not just the event
  // that was returned.
  TimePunchTableData row(const QString& clientPunchId) {
    const auto& t = db->timePunchTable;
    return waitTask(db->select(t).where(t.clientPunchId.equals(clientPunchId)).getSingle());
  }
  void sql(const QString& script) {
    waitTask(db->connection()->run<void>([script](tables::Session& s) { s.executeScript(script); }));
  }
  // Feeds the server clock a reply whose Date header lies the given number of seconds behind the
  // device. A device that is ahead gives a positive skew, so 90 here is later stored as 90.
  void serverDateBehindBy(qint64 seconds) {
    ApiReply reply;
    reply.statusCode = 200;
    reply.headers.append({"date", FakeBackOffice::httpDate(clock.now().toUTC().addSecs(-seconds))});
    ServerClock::instance().observe(reply);
  }

  int pushesStarted = 0;
};

TEST_F(PunchRepositoryTest, OfflinePunchesKeepTheirSkewAndStaleMark) {
  PunchRepository repo(*db);
  const auto first = waitTask(repo.clockIn(7, QStringLiteral("Ana")));
  auto stored = row(first.clientPunchId);
  EXPECT_EQ(stored.clockSkewSeconds, 0);
  // No server date has been seen yet, so the skew of 0 is a guess and is marked stale.
  EXPECT_TRUE(stored.skewStale);
  EXPECT_EQ(stored.syncStatus, "pending");
  EXPECT_EQ(stored.deviceAt, clock.now().toUTC());
  EXPECT_EQ(pushesStarted, 1);

  // A server date 90 s behind the device was seen once; then the network went away.
  serverDateBehindBy(90);
  // An hour without any new server date passes. The skew seen before is still used and is not
  // marked stale.
  clock.advance(3600 * 1000);
  const auto second = waitTask(repo.startBreak(true, 7, QStringLiteral("Ana")));
  stored = row(second.clientPunchId);
  EXPECT_EQ(stored.clockSkewSeconds, 90);
  EXPECT_FALSE(stored.skewStale);
  EXPECT_TRUE(stored.breakPaid);
  EXPECT_EQ(second.clockSkewSeconds, 90);
  EXPECT_EQ(second.createdAt, clock.now().toUTC());
  EXPECT_EQ(pushesStarted, 2);

  // What goes to the server later is what was stored at the punch.
  const Json payload = Json::parse(stored.payloadJson->toStdString());
  // The payload is stored as text with the row, and it must match what the event itself would
  // send.
  EXPECT_EQ(payload, second.toPayload());
  EXPECT_EQ(keysOf(payload), (std::vector<std::string>{"client_punch_id", "employee_id", "employee_name", "type",
                                                       "break_paid", "punched_at", "clock_skew_seconds", "device_id",
                                                       "source"}));
  EXPECT_EQ(payload["clock_skew_seconds"], 90);
  EXPECT_EQ(payload["break_paid"], true);
  EXPECT_EQ(payload["device_id"], first.deviceId.toStdString());

  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  const auto result = waitTask(pushDuePunches(*db, api, server.url(QStringLiteral("timeclock/punch"))));
  EXPECT_EQ(result.synced, 2);
  const auto sent = server.requestsTo(QStringLiteral("timeclock/punch"));
  ASSERT_EQ(sent.size(), 1u);
  const Json punches = sent[0].json()["punches"];
  ASSERT_EQ(punches.size(), 2u);
  // The first punch still goes out with 0. The 90 s learned later is not applied to a punch that
  // was already stored.
  EXPECT_EQ(punches[0]["clock_skew_seconds"], 0);
  EXPECT_EQ(punches[1]["clock_skew_seconds"], 90);
}

TEST_F(PunchRepositoryTest, TwoHundredAndFiftyDuePunchesGoAsTwoHundredThenFifty) {
  // Rows as the repository writes them, without a cache rebuild for each.
  TimePunchStore store(*db);
  // Five staff take turns, and the type changes after each round of five: 0 to 4 clock in, 5 to 9
  // clock the same five out, and so on.
  for (int i = 0; i < 250; ++i) {
    PunchEvent e;
    e.clientPunchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.staffId = 1 + i % 5;
    e.staffName = QStringLiteral("Staff %1").arg(e.staffId);
    e.type = (i / 5) % 2 == 0 ? QStringLiteral("clock_in") : QStringLiteral("clock_out");
    e.punchedAt = utc(0, 0).addSecs(i * 60);
    e.deviceId = QStringLiteral("dev");
    TimePunchTableCompanion c;
    c.clientPunchId = e.clientPunchId;
    c.staffId = e.staffId;
    c.staffName = e.staffName;
    c.type = e.type;
    c.punchedAt = e.punchedAt;
    c.deviceAt = e.punchedAt;
    // The store writes the row as it is given, so the payload that the repository would add has to
    // be filled in here.
    c.payloadJson = std::optional<QString>(QString::fromStdString(e.toPayload().dump()));
    waitTask(store.insertPunch(c));
  }
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  const QString url = server.url(QStringLiteral("timeclock/punch"));
  // One call sends a single batch of at most 200 and marks it as synced, so the next call takes up
  // the remaining 50. The third finds nothing due and makes no request at all.
  EXPECT_EQ(waitTask(pushDuePunches(*db, api, url)).synced, 200);
  EXPECT_EQ(waitTask(pushDuePunches(*db, api, url)).synced, 50);
  EXPECT_EQ(waitTask(pushDuePunches(*db, api, url)).requests, 0);
  const auto sent = server.requestsTo(QStringLiteral("timeclock/punch"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json()["punches"].size(), 200u);
  EXPECT_EQ(sent[1].json()["punches"].size(), 50u);
  // Punches go out oldest first, so the last one of the second batch is number 249. At one minute
  // apart it lies 4 hours and 9 minutes after midnight.
  EXPECT_EQ(sent[1].json()["punches"].back()["punched_at"], "2025-03-07T04:09:00.000Z");
}

TEST_F(PunchRepositoryTest, DeviceIdIsKeptUntilTheKeyGoes) {
  PunchRepository repo(*db);
  const auto a = waitTask(repo.clockIn(7, QStringLiteral("Ana")));
  const auto b = waitTask(repo.clockOut(7, QStringLiteral("Ana")));
  EXPECT_FALSE(a.deviceId.isEmpty());
  EXPECT_EQ(a.deviceId, b.deviceId);
  EXPECT_EQ(waitTask(Storage().getStorage(StorageKeys::posDeviceId)), a.deviceId);
  waitTask(Storage().removeStorage(StorageKeys::posDeviceId));
  // With the key gone a new id is made and saved, so the old one must not be held in memory.
  const auto c = waitTask(repo.clockIn(7, QStringLiteral("Ana")));
  EXPECT_NE(c.deviceId, a.deviceId);
  EXPECT_EQ(waitTask(Storage().getStorage(StorageKeys::posDeviceId)), c.deviceId);
  waitTask(Storage().saveStorage(QStringLiteral("  kept-id  "), StorageKeys::posDeviceId));
  // A stored id is trimmed when it is read.
  EXPECT_EQ(waitTask(PunchRepository::deviceId()), "kept-id");
}

TEST_F(PunchRepositoryTest, CloseAbandonedShiftStoresAnOwnersClockOut) {
  PunchRepository repo(*db);
  waitTask(repo.clockIn(5, QStringLiteral("Bo")));
  const auto open = waitTask(repo.openShiftFor(5, TimesheetConfig{}));
  ASSERT_TRUE(open);
  // The chosen end is 4 hours ahead of the device clock, so punchedAt and deviceAt cannot be mixed
  // up in the checks below.
  const QDateTime chosen = clock.now().toUTC().addSecs(4 * 3600);
  // The staff id and name come from the open shift, while the 2 passed first is the person who
  // closes it and is stored as the actor.
  const auto e = waitTask(repo.closeAbandonedShift(2, chosen, QStringLiteral("forgot to clock out"), *open));
  const auto r = row(e.clientPunchId);
  EXPECT_EQ(r.staffId, 5);
  EXPECT_EQ(r.staffName, "Bo");
  EXPECT_EQ(r.type, "clock_out");
  EXPECT_EQ(r.source, "auto_close");
  EXPECT_EQ(r.reason, QStringLiteral("forgot to clock out"));
  EXPECT_EQ(r.actorStaffId, qint64(2));
  EXPECT_EQ(r.punchedAt, chosen);
  EXPECT_EQ(r.deviceAt, clock.now().toUTC());
  EXPECT_FALSE(r.adjustsPunchId || r.note || r.serverPunchId);
  const Json payload = Json::parse(r.payloadJson->toStdString());
  EXPECT_EQ(payload["actor_employee_id"], 2);
  EXPECT_EQ(payload["reason"], "forgot to clock out");
  EXPECT_EQ(payload["source"], "auto_close");
  EXPECT_FALSE(payload.contains("adjusts_punch_id"));
  // The closing punch is an ordinary clock_out with another source, so the projection ends the
  // shift and nothing is left open.
  EXPECT_FALSE(waitTask(repo.openShiftFor(5, TimesheetConfig{})));

  const auto cache = waitTask(StaffShiftStore(*db).allRows());
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache[0].endedAt, chosen);
  EXPECT_EQ(cache[0].netSeconds, 4 * 3600);
}

TEST_F(PunchRepositoryTest, AStoredPunchStandsWhenTheCacheRewriteFails) {
  PunchRepository repo(*db);
  // The trigger makes inserts into the cache table fail while the punch table still works, so the
  // two writes can be told apart.
  sql(QStringLiteral("CREATE TRIGGER no_cache BEFORE INSERT ON staff_shift_table "
                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  // The punch must succeed although the cache rewrite fails. The row stays, the push is started,
  // and the error does not reach the caller.
  const auto e = waitTask(repo.clockIn(7, QStringLiteral("Ana")));
  EXPECT_EQ(row(e.clientPunchId).type, "clock_in");
  EXPECT_EQ(pushesStarted, 1);
  EXPECT_TRUE(waitTask(StaffShiftStore(*db).allRows()).empty());

  // The next read puts the cache right.
  sql(QStringLiteral("DROP TRIGGER no_cache;"));
  // Reading the punches also rebuilds the cache from them, which is how the lost rewrite is made
  // good.
  EXPECT_EQ(waitTask(repo.allPunches()).size(), 1u);
  const auto cache = waitTask(StaffShiftStore(*db).allRows());
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache[0].status, "open");

  // A failed row insert still reaches the caller and starts no push.
  sql(QStringLiteral("CREATE TRIGGER no_punch BEFORE INSERT ON time_punch_table "
                     "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));
  EXPECT_ANY_THROW(waitTask(repo.clockOut(7, QStringLiteral("Ana"))));
  // Still 1 from the clock-in: a push is started after the row is stored, so a failed insert never
  // gets that far.
  EXPECT_EQ(pushesStarted, 1);
}

TEST_F(PunchRepositoryTest, ReadsAndShiftsFollowTheSettings) {
  PunchRepository repo(*db);
  PunchOptions at;
  // 11 hours lie between the two limits used below: under the default of 12 the shift is open, and
  // with a maximum of 10 it needs review.
  at.at = clock.now().toUTC().addSecs(-11 * 3600);
  waitTask(repo.punch(7, QStringLiteral("Ana"), QStringLiteral("clock_in"), at));
  waitTask(repo.clockIn(9, QStringLiteral("Cy")));
  waitTask(repo.clockOut(9, QStringLiteral("Cy")));

  EXPECT_EQ(waitTask(repo.punchesForStaff(9)).size(), 2u);
  EXPECT_EQ(waitTask(repo.allPunches()).front().staffId, 7);
  const auto open = waitTask(repo.openShifts(TimesheetConfig{}));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].staffId, 7);
  EXPECT_EQ(open[0].status, "open");
  TimesheetConfig tight;
  tight.maxShiftHours = 10;
  EXPECT_EQ(waitTask(repo.openShiftFor(7, tight))->status, "needs_review");
  EXPECT_EQ(waitTask(repo.shiftsFor(9, TimesheetConfig{})).size(), 1u);
  EXPECT_FALSE(waitTask(repo.openShiftFor(9, TimesheetConfig{})));

  // The cache always uses 12 hours, whatever the settings say.
  for (const auto& r : waitTask(StaffShiftStore(*db).allRows())) {
    // The same shift was just reported as needs_review under the tighter settings, yet its cached
    // row stays open at 11 of 12 hours.
    if (r.staffId == 7) EXPECT_EQ(r.status, "open");
  }
}

TEST_F(PunchRepositoryTest, PeriodReachesADayBackAndStopsBeforeItsEnd) {
  PunchRepository repo(*db);
  const auto march = [](int day, int h) { return QDateTime(QDate(2025, 3, day), QTime(h, 0), QTimeZone::utc()); };
  // The flag says whether the punch should come back for the period from March 10 to March 20. The
  // range opens 24 hours early, at March 9 00:00 inclusive, so the clock-in of a shift that runs
  // over midnight into the first day is still found. March 20 00:00 is the end itself and stays
  // out.
  const std::vector<std::pair<QDateTime, bool>> cases{
      {march(8, 23), false}, {march(9, 0), true}, {march(9, 9), true}, {march(19, 23), true}, {march(20, 0), false}};
  for (const auto& [when, inside] : cases) {
    PunchOptions o;
    o.at = when;
    waitTask(repo.punch(1, QStringLiteral("A"), QStringLiteral("clock_in"), o));
  }
  const auto got = waitTask(repo.punchesForPeriod(march(10, 0), march(20, 0)));
  std::vector<QDateTime> times;
  for (const auto& p : got) times.push_back(p.punchedAt);
  std::vector<QDateTime> expected;
  for (const auto& [when, inside] : cases) {
    if (inside) expected.push_back(when);
  }
  // Comparing whole lists checks the order too: the punches come back by time, oldest first.
  EXPECT_EQ(times, expected);
}

TEST_F(PunchRepositoryTest, WatchesSignalChangesAndCountUnsent) {
  PunchRepository repo(*db);
  auto pending = repo.watchPendingCount();
  auto changes = repo.watchPunches();
  // The watches deliver later, through the event loop. Both need a first result before latest()
  // can be dereferenced.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending->latest() && changes->latest(); }, 10000));
  EXPECT_EQ(*pending->latest(), 0);
  // The number of runs is taken before the punch, so the wait below is met by a fresh run and not
  // by the first one.
  const int runsBefore = changes->runs();
  const auto e = waitTask(repo.clockIn(7, QStringLiteral("Ana")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return *pending->latest() == 1; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return changes->runs() > runsBefore; }, 10000));

  const qint64 id = row(e.clientPunchId).id;
  const auto& t = db->timePunchTable;
  for (const char* status : {"synced", "rejected", "failed", "syncing"}) {
    waitTask(db->update(t).where(t.id.equals(id)).write(TimePunchTableCompanion{.syncStatus = QString::fromLatin1(status)}));
    // A failed punch will be tried again and still counts as unsent, like a pending one. Synced,
    // rejected and syncing do not count, so from the 1 after the clock-in the count goes to 0, 0,
    // 1 and 0.
    const qint64 expected = QByteArray(status) == "failed" ? 1 : 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return *pending->latest() == expected; }, 10000)) << status;
  }
}

}  // namespace
