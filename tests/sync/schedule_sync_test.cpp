/*
 * Runs the schedule repository, the sync engine and the schedule state holder against a fake back
 * office, over a real database and a clock the tests move by hand. Edits go through the repository
 * into the local table, the engine pushes them, and pulls merge the server's copy back. The tests
 * steer timing by scripting a reply for a path or by holding its requests until release, then
 * compare the local row, the fake's stored shifts and the request log. The order matters: a script
 * or hold must be in place before the edit that sets off the request, and drainRuns lets
 * outstanding pushes finish before results are read.
 */
#include <QUrlQuery>

#include "features/schedule/bloc/schedule_cubit.h"
#include "features/schedule/repository/restaurant_config_repository.h"
#include "features/schedule/repository/schedule_repository.h"
#include "support/fake_back_office/schedule_routes.h"
#include "sync_test_support.h"
#include "tables/scheduled_shift_table.h"

namespace {

// The same strings pick the route to script or hold and the log entries to count, so a test that
// scripts one path and counts another would prove nothing.
const QString kSchedSave = QStringLiteral("schedule/shifts/save");
const QString kSchedDelete = QStringLiteral("schedule/shifts/delete");
const QString kSchedShifts = QStringLiteral("schedule/shifts");
const QString kSchedPublish = QStringLiteral("schedule/week/publish");
const QString kSchedCopy = QStringLiteral("schedule/week/copy");
// Other dates are written as offsets from this Monday: addDays(6) is Sunday 2025-03-16, the last
// day of the same week, and addDays(7) already belongs to the next one.
const QDate kSchedMonday(2025, 3, 10);

// The schedule store, the engine and the back office's schedule over a real database file.
// Today is Wednesday 2025-03-12.
class ScheduleSyncTest : public SyncDbTest {
 protected:
  // The base set-up comes first because the routes are installed on its server and the noon time
  // is set on its clock.
  void SetUp() override {
    SyncDbTest::SetUp();
    fake = installScheduleRoutes(server);
    clock.setNowMs(QDateTime(QDate(2025, 3, 12), QTime(12, 0)).toMSecsSinceEpoch());
  }
  // Builds a new repository for each call, so what carries over between calls has to live in the
  // database or the engine. The temporary lasts to the end of the full expression, which is long
  // enough when waitTask finishes the task there.
  ScheduleRepository repo() { return ScheduleRepository(*db, engine.get()); }
  // With no staff id the name is left empty too, which gives an unassigned shift. The defaults
  // give Ana, id 7, a shift from 09:00 to 17:00 on the Monday.
  ScheduledShift create(QDate day = kSchedMonday, const QString& start = QStringLiteral("09:00"),
                        const QString& end = QStringLiteral("17:00"), std::optional<qint64> staff = qint64(7)) {
    return waitTask(repo().create(NewShiftInput{staff, staff ? QStringLiteral("Ana") : QString(), QStringLiteral("Cook"), day,
                                                start, end, 30, std::nullopt}));
  }
  std::optional<ScheduledShift> find(const QString& cid) { return waitTask(repo().byClientId(cid)); }
  // Writes straight to the table, past the repository, to put one row into a chosen sync state.
  // The where clause keeps the other shifts as they are.
  void set(const QString& cid, const ScheduledShiftTableCompanion& c) {
    const auto& t = db->scheduledShiftTable;
    waitTask(db->update(t).where(t.clientShiftId.equals(cid)).write(c));
  }
  // Returns a reference, so a test can change the stored shift as another device would. The lookup
  // with at() throws for an id the fake does not hold, where operator[] would quietly add an empty
  // shift.
  nlohmann::ordered_json& onServer(const QString& cid) { return fake->shifts.at(cid.toStdString()); }
  // Index of the first logged request to `path` at or after `from`, -1 when none.
  int indexOf(const QString& path, int from = 0) const {
    const auto& log = server.requests();
    for (int i = from; i < log.size(); ++i) {
      if (log[i].path == path) return i;
    }
    return -1;
  }
  // Searches from the end of the log, -1 when there is none. Together with indexOf it proves
  // order: if the last save sits at 3 and the first publish at 4, no save came after the publish.
  int lastIndexOf(const QString& path) const {
    const auto& log = server.requests();
    for (int i = int(log.size()) - 1; i >= 0; --i) {
      if (log[i].path == path) return i;
    }
    return -1;
  }
  // Keeps the event loop turning for up to 10 seconds until at least n requests for the path are
  // held. After that the client is known to be waiting for its answer.
  bool waitParked(const QString& path, int n = 1) {
    return QTest::qWaitFor([&] { return server.parkedCount(path) >= n; }, 10000);
  }

  // The server's side of the schedule. Changes made to it directly show up in what the routes
  // answer next.
  std::shared_ptr<FakeSchedule> fake;
};

// Seven shifts, Monday to Sunday, each meet one fate. A synced row follows the server, including
// its removal, while a row holding unsent or disputed local work must survive the pull untouched.
TEST_F(ScheduleSyncTest, PullFollowsTheServerForSyncedRowsAndKeepsLocalWork) {
  const QString changed = create().clientShiftId;
  const QString gone = create(kSchedMonday.addDays(1)).clientShiftId;
  const QString deleted = create(kSchedMonday.addDays(2)).clientShiftId;
  const QString pending = create(kSchedMonday.addDays(3)).clientShiftId;
  const QString conflict = create(kSchedMonday.addDays(4)).clientShiftId;
  const QString rejected = create(kSchedMonday.addDays(5)).clientShiftId;
  const QString tombstone = create(kSchedMonday.addDays(6)).clientShiftId;
  // The pushes must be through before the loop below, which looks up each shift on the server and
  // expects it to be synced.
  drainRuns();
  for (const QString& cid : {changed, gone, deleted, pending, conflict, rejected, tombstone}) {
    ASSERT_EQ(find(cid)->syncStatus, "synced");
    onServer(cid)["start_local"] = "10:00";  // someone changed every shift on the server
    onServer(cid)["version"] = 2;
  }
  // Two ways for a shift to vanish: this one is missing from the answer altogether, the next is
  // still listed but flagged as deleted. Both must remove the local row.
  fake->shifts.erase(gone.toStdString());
  onServer(deleted)["deleted"] = true;
  set(pending, {.syncStatus = QStringLiteral("pending")});
  set(conflict, {.syncStatus = QStringLiteral("conflict")});
  set(rejected, {.syncStatus = QStringLiteral("rejected")});
  set(tombstone, {.syncStatus = QStringLiteral("failed"), .deletedLocally = true});
  // The times carry seconds here, and the merge has to cut "12:00:00" to "12:00", the form the
  // local rows use.
  fake->shifts["server-made"] = Json{{"id", 9},           {"client_shift_id", "server-made"}, {"employee_id", 8},
                                     {"employee_name", "Bo"}, {"local_date", "2025-03-11"},    {"start_local", "12:00:00"},
                                     {"end_local", "20:00:00"}, {"status", "published"},        {"version", 4}};
  // An entry without a client_shift_id must not make the whole pull fail: the pull below still
  // returns true.
  fake->shifts["no-id"] = Json{{"local_date", "2025-03-11"}, {"start_local", "12:00"}, {"end_local", "13:00"}};

  ASSERT_TRUE(waitTask(repo().pull(kSchedMonday, kSchedMonday.addDays(6))));
  // Both ends of the asked range are inclusive, so a Monday start plus six days covers exactly one
  // week.
  const auto query = QUrlQuery(server.requestsTo(kSchedShifts).last().query);
  EXPECT_EQ(query.queryItemValue("from"), "2025-03-10");
  EXPECT_EQ(query.queryItemValue("to"), "2025-03-16");

  EXPECT_EQ(find(changed)->startLocal, "10:00");
  EXPECT_EQ(find(changed)->version, 2);
  EXPECT_EQ(find(changed)->tzSource, "server");
  EXPECT_FALSE(find(gone));
  EXPECT_FALSE(find(deleted));
  // The server offered 10:00 and version 2 for these rows too. Still having 09:00 and version 1
  // shows the merge skipped them entirely and did not take over just the version.
  for (const QString& cid : {pending, conflict, rejected, tombstone}) {
    SCOPED_TRACE(cid.toStdString());
    ASSERT_TRUE(find(cid));
    EXPECT_EQ(find(cid)->startLocal, "09:00");
    EXPECT_EQ(find(cid)->version, 1);
  }
  EXPECT_EQ(find(pending)->syncStatus, "pending");
  EXPECT_EQ(find(conflict)->syncStatus, "conflict");
  EXPECT_TRUE(find(tombstone)->deletedLocally);
  const auto made = find(QStringLiteral("server-made"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->syncStatus, "synced");
  EXPECT_EQ(made->startLocal, "12:00");
  EXPECT_EQ(waitTask(repo().shiftsBetween(kSchedMonday, kSchedMonday.addDays(6))).size(), 1u);  // only the published one
}

// A pull is all or nothing. Each bad answer must return false and leave shifts and weeks as they
// were.
TEST_F(ScheduleSyncTest, AFailedPullMergesNothing) {
  const QString kept = create().clientShiftId;
  drainRuns();
  // This shift is valid by itself, so its absence afterwards shows that one bad neighbour stops
  // the good ones as well.
  const Json good{{"client_shift_id", "x1"}, {"local_date", "2025-03-11"}, {"start_local", "09:00"}, {"end_local", "10:00"}};
  Json bad = good;
  bad["client_shift_id"] = "x2";
  // The month lacks its leading zero, so the date is not in the yyyy-MM-dd form the other shifts
  // use.
  bad["local_date"] = "2025-3-11";
  const Json week{{"week_start", "2025-03-10"}, {"status", "published"}, {"version", 1}};
  const std::vector<std::pair<const char*, Reply>> replies{
      {"short day", Reply::json({{"type", 1}, {"shifts", {good, bad}}, {"weeks", {week}}})},
      {"HTTP 500", Reply::json({{"type", 1}, {"shifts", Json::array()}}, 500)},
      {"type 0", Reply::json({{"type", 0}, {"shifts", Json::array()}})},
      {"shifts not a list", Reply::json({{"type", "1"}, {"shifts", "none"}})},
  };
  for (const auto& [name, reply] : replies) {
    SCOPED_TRACE(name);
    server.script(kSchedShifts, reply);
    EXPECT_FALSE(waitTask(repo().pull(kSchedMonday, kSchedMonday.addDays(6))));
    // A pull drops synced rows that the answer leaves out. If the empty list in the HTTP 500 or
    // type 0 reply were taken at its word, this shift would be deleted.
    EXPECT_TRUE(find(kept));
    EXPECT_FALSE(find(QStringLiteral("x1")));
    EXPECT_TRUE(waitTask(repo().weeks()).empty());
  }
}

// Two shifts run into the same conflict so that both ways out can be tried: one takes the server's
// copy, the other keeps the local edit.
TEST_F(ScheduleSyncTest, AConflictKeepsTheServerCopyUntilTheUserChooses) {
  ScheduledShift mine = create();
  ScheduledShift theirs = create(kSchedMonday.addDays(1));
  drainRuns();
  for (const QString& cid : {mine.clientShiftId, theirs.clientShiftId}) {
    // The local rows still hold version 1. A save that names version 1 while the server is at 7 is
    // what brings on the conflict.
    onServer(cid)["version"] = 7;
    onServer(cid)["start_local"] = "11:00";
  }
  // Read again after the push, so the edit builds on the synced row and not on the copy returned
  // at creation.
  mine = *find(mine.clientShiftId);
  mine.endLocal = QStringLiteral("18:00");
  waitTask(repo().update(mine));
  theirs = *find(theirs.clientShiftId);
  theirs.endLocal = QStringLiteral("18:00");
  waitTask(repo().update(theirs));
  drainRuns();
  for (const QString& cid : {mine.clientShiftId, theirs.clientShiftId}) {
    const ScheduledShift s = *find(cid);
    EXPECT_EQ(s.syncStatus, "conflict");
    ASSERT_TRUE(s.conflictServerCopy());
    EXPECT_EQ(s.conflictServerCopy()->version, 7);
    EXPECT_EQ(s.conflictServerCopy()->startLocal, "11:00");
    EXPECT_EQ(s.endLocal, "18:00");  // the local edit is still there to choose
  }
  // A pull while in conflict changes nothing.
  ASSERT_TRUE(waitTask(repo().pull(kSchedMonday, kSchedMonday.addDays(6))));
  EXPECT_EQ(find(mine.clientShiftId)->syncStatus, "conflict");

  // Counted before either choice is made, so that the check further down covers both resolutions
  // at once.
  const int savesBefore = int(server.requestsTo(kSchedSave).size());
  // False takes the server's copy whole: 11:00 to 17:00 at version 7. The local 18:00 end is
  // dropped and no save is sent.
  waitTask(repo().resolveConflict(*find(theirs.clientShiftId), false));
  const ScheduledShift taken = *find(theirs.clientShiftId);
  EXPECT_EQ(taken.syncStatus, "synced");
  EXPECT_EQ(taken.startLocal, "11:00");
  EXPECT_EQ(taken.endLocal, "17:00");
  EXPECT_EQ(taken.version, 7);

  // True keeps the local edit and queues it again. The save has to name version 7, the one from
  // the server's copy; with the old version 1 it would run into the same conflict. The server then
  // moves on to 8.
  waitTask(repo().resolveConflict(*find(mine.clientShiftId), true));
  drainRuns();
  const auto sends = server.requestsTo(kSchedSave);
  ASSERT_EQ(sends.size(), savesBefore + 1);  // only keep-mine pushes
  EXPECT_EQ(sends.last().json()["shifts"][0]["version"], 7);
  const ScheduledShift kept = *find(mine.clientShiftId);
  EXPECT_EQ(kept.syncStatus, "synced");
  EXPECT_EQ(kept.version, 8);
  EXPECT_EQ(onServer(mine.clientShiftId)["end_local"], "18:00");
  // The save carries the whole shift, so keeping mine also puts back the 09:00 start over the
  // 11:00 set on the server.
  EXPECT_EQ(onServer(mine.clientShiftId)["start_local"], "09:00");
}

// Follows one clock through the pull's time limit. The boolean tells whether a pull succeeded, so
// the request count is needed to tell a skipped pull from a failed one.
TEST_F(ScheduleSyncTest, TheEnginePullsAWindowAroundTheWeekAtMostEvery180Seconds) {
  // The pull is the last step of a run, which puts it behind the schedule edits' own push.
  EXPECT_EQ(engine->steps().back().name, "schedule pull");
  ASSERT_TRUE(waitTask(engine->pullSchedule()));
  EXPECT_EQ(server.requestsTo(QStringLiteral("schedule/config")).size(), 1);
  auto query = QUrlQuery(server.requestsTo(kSchedShifts).last().query);
  // Today, the 12th, lies in the week from Monday 2025-03-10. Two weeks back gives 02-24, and two
  // weeks past that week's Sunday gives 03-30, 35 days in all.
  EXPECT_EQ(query.queryItemValue("from"), "2025-02-24");
  EXPECT_EQ(query.queryItemValue("to"), "2025-03-30");
  const ScheduleConfig stored = waitTask(RestaurantConfigRepository(*db).scheduleConfig());
  EXPECT_EQ(stored.timezone, QStringLiteral("America/New_York"));

  // 100 of the 180 seconds have passed, so nothing is sent. The forced call after it ignores the
  // wait.
  clock.advance(100 * 1000);
  EXPECT_FALSE(waitTask(engine->pullSchedule()));
  EXPECT_EQ(server.requestsTo(kSchedShifts).size(), 1);
  EXPECT_TRUE(waitTask(engine->pullSchedule(true)));
  EXPECT_EQ(server.requestsTo(kSchedShifts).size(), 2);
  // By now 279 seconds have passed since the first pull but 179 since the forced one. The refusal
  // shows the wait runs from the latest attempt, and one more second makes it exactly 180, which
  // is enough.
  clock.advance(179 * 1000);  // the forced pull counts as the last attempt too
  EXPECT_FALSE(waitTask(engine->pullSchedule()));
  clock.advance(1000);
  EXPECT_TRUE(waitTask(engine->pullSchedule()));
  EXPECT_EQ(server.requestsTo(kSchedShifts).size(), 3);

  // Sunday weeks; then the server's settings fail and the stored ones apply.
  fake->config["weekStartsOn"] = 7;
  EXPECT_TRUE(waitTask(engine->pullSchedule(true)));
  query = QUrlQuery(server.requestsTo(kSchedShifts).last().query);
  // With Sunday as first day, the week holding the 12th starts on 03-09. Fourteen days back is
  // 02-23, and its Saturday, the 15th, plus two weeks is 03-29.
  EXPECT_EQ(query.queryItemValue("from"), "2025-02-23");
  EXPECT_EQ(query.queryItemValue("to"), "2025-03-29");
  // The config comes as a list where an object is expected. The pull must go ahead with the stored
  // settings and must not overwrite them, so the start of the week stays at 7.
  server.script(QStringLiteral("schedule/config"), Reply::json({{"config", {1, 2}}}));
  EXPECT_TRUE(waitTask(engine->pullSchedule(true)));
  EXPECT_EQ(QUrlQuery(server.requestsTo(kSchedShifts).last().query).queryItemValue("from"), "2025-02-23");
  EXPECT_EQ(waitTask(RestaurantConfigRepository(*db).scheduleConfig()).weekStartsOn, 7);

  // A failed attempt counts as well.
  server.script(kSchedShifts, Reply::json({}, 500));
  clock.advance(180 * 1000);
  EXPECT_FALSE(waitTask(engine->pullSchedule()));
  clock.advance(10 * 1000);
  const int before = int(server.requestsTo(kSchedShifts).size());
  // Both this call and the one before it return false, but that one asked and got the 500, while
  // this one sends nothing. The unchanged request count tells them apart.
  EXPECT_FALSE(waitTask(engine->pullSchedule()));
  EXPECT_EQ(server.requestsTo(kSchedShifts).size(), before);
}

// There is no drainRuns after the creates, so publishing must itself see to it that the shifts
// reach the server before the week is posted.
TEST_F(ScheduleSyncTest, PublishPushesThenPostsThenPulls) {
  create();
  // Ends at 06:00 the next morning. An end earlier than the start is a shift across midnight, and
  // it counts with the week of its start day.
  create(kSchedMonday.addDays(2), QStringLiteral("22:00"), QStringLiteral("06:00"));
  const PublishResult result = waitTask(repo().publishWeek(kSchedMonday));
  ASSERT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(result.message, "2 shifts published");
  const int publish = indexOf(kSchedPublish);
  ASSERT_GE(publish, 0);
  // Order is read from positions in the log: no save after the publish, and a pull somewhere
  // behind it.
  EXPECT_LT(lastIndexOf(kSchedSave), publish);
  EXPECT_GT(indexOf(kSchedShifts, publish), publish);
  EXPECT_EQ(server.requestsTo(kSchedPublish).last().json(), (Json{{"week_start", "2025-03-10"}}));
  const auto shifts = waitTask(repo().shiftsBetween(kSchedMonday, kSchedMonday.addDays(6)));
  ASSERT_EQ(shifts.size(), 2u);
  for (const auto& s : shifts) {
    EXPECT_EQ(s.status, "published");
    EXPECT_EQ(s.syncStatus, "synced");
  }
  const auto weeks = waitTask(repo().weeks());
  // The lookup must succeed before its result is dereferenced on the next line.
  ASSERT_TRUE(findWeek(weeks, "2025-03-10"));
  EXPECT_TRUE(findWeek(weeks, "2025-03-10")->isPublished());
}

// Publishing a week while an edit to it is stuck would show staff an outdated plan, so the
// repository must refuse and post nothing.
TEST_F(ScheduleSyncTest, PublishRefusesAWeekWithEditsTheServerDidNotGet) {
  // One scripted reply answers one save. The first push fails and later saves reach the working
  // route again.
  server.script(kSchedSave, Reply::json({{"message", "down"}}, 500));
  const ScheduledShift s = create();
  drainRuns();
  EXPECT_EQ(find(s.clientShiftId)->syncStatus, "failed");
  // The failed shift is still in its retry wait, so this publish cannot push it and has to give
  // up.
  PublishResult result = waitTask(repo().publishWeek(kSchedMonday));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.message.contains("have not reached the server")) << result.message.toStdString();
  EXPECT_TRUE(server.requestsTo(kSchedPublish).isEmpty());
  // Another week is not held back by it.
  EXPECT_TRUE(waitTask(repo().publishWeek(kSchedMonday.addDays(7))).ok);
  // Once the retry wait is over the publish sends the edit first.
  clock.advance(20 * 1000);
  // Twenty seconds on, the shift is due again. The same call now sends it first and then
  // publishes.
  result = waitTask(repo().publishWeek(kSchedMonday));
  EXPECT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(find(s.clientShiftId)->status, "published");

  // Without an endpoint nothing is asked.
  Enviroment::reset();
  result = waitTask(repo().publishWeek(kSchedMonday));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "No endpoint configured");
}

// The save is held with its answer open, and publishing has to wait for that answer instead of
// passing the push by.
TEST_F(ScheduleSyncTest, PublishWaitsForThePushUnderWay) {
  server.hold(kSchedSave);
  const ScheduledShift s = create();
  ASSERT_TRUE(waitParked(kSchedSave));
  // A named repository, not repo(): the task outlives its statement, and a member coroutine refers
  // to its object through a pointer, so a temporary would be gone by the time it resumes.
  ScheduleRepository publisher(*db, engine.get());
  QCoro::Task<PublishResult> publishing = publisher.publishWeek(kSchedMonday);
  // Gives a publish that did not wait the time to show up in the log. Without this pause the check
  // below would pass before anything could have been sent.
  QTest::qWait(100);
  EXPECT_TRUE(server.requestsTo(kSchedPublish).isEmpty());
  server.release(kSchedSave);
  const PublishResult result = waitTask(std::move(publishing));
  EXPECT_TRUE(result.ok) << result.message.toStdString();
  EXPECT_EQ(server.requestsTo(kSchedPublish).size(), 1);
  EXPECT_EQ(find(s.clientShiftId)->status, "published");
}

// The first save's answer describes the shift as it was sent, not as it is now. It must bring in
// the server's id and version without marking the newer edit as synced.
TEST_F(ScheduleSyncTest, AnEditMadeDuringAPushStaysPendingAndIsSentNext) {
  server.hold(kSchedSave);
  ScheduledShift s = create();
  ASSERT_TRUE(waitParked(kSchedSave));
  EXPECT_EQ(find(s.clientShiftId)->syncStatus, "syncing");
  s.endLocal = QStringLiteral("18:00");
  waitTask(repo().update(s));
  EXPECT_EQ(find(s.clientShiftId)->syncStatus, "pending");
  server.release(kSchedSave);
  // Set right after the release, so the first save gets its answer and the second is caught.
  server.hold(kSchedSave);  // the next push waits, so the state between the two shows
  ASSERT_TRUE(waitParked(kSchedSave));
  const ScheduledShift between = *find(s.clientShiftId);
  EXPECT_NE(between.syncStatus, "synced");
  EXPECT_EQ(between.endLocal, "18:00");
  // The first answer has been merged: id and version 1 are there although the row still has its
  // own 18:00 end.
  EXPECT_TRUE(between.serverShiftId);
  EXPECT_EQ(between.version, 1);
  const Json sent = server.requestsTo(kSchedSave).last().json()["shifts"][0];
  EXPECT_EQ(sent["end_local"], "18:00");
  // The second save must build on version 1 from the first answer. Without it the server could not
  // tell this edit from an outdated one.
  EXPECT_EQ(sent["version"], 1);
  server.release(kSchedSave);
  drainRuns();
  EXPECT_EQ(find(s.clientShiftId)->syncStatus, "synced");
  EXPECT_EQ(find(s.clientShiftId)->version, 2);
  EXPECT_EQ(onServer(s.clientShiftId)["end_local"], "18:00");
}

// Once a save has left, the server may hold the shift, so the local row cannot just vanish. It
// stays as a hidden tombstone until the delete has been confirmed.
TEST_F(ScheduleSyncTest, AShiftDeletedWhileItsSaveIsInFlightIsDeletedOnTheServerToo) {
  server.hold(kSchedSave);
  const ScheduledShift s = create();
  ASSERT_TRUE(waitParked(kSchedSave));
  // The row is still found by its id, but the week's list no longer shows it.
  waitTask(repo().deleteShift(s));
  const auto tomb = find(s.clientShiftId);
  ASSERT_TRUE(tomb);
  EXPECT_TRUE(tomb->deletedLocally);
  EXPECT_TRUE(waitTask(repo().shiftsBetween(kSchedMonday, kSchedMonday.addDays(6))).empty());
  // The server already holds it; a pull meanwhile does not bring it back.
  ASSERT_TRUE(waitTask(repo().pull(kSchedMonday, kSchedMonday.addDays(6))));
  EXPECT_TRUE(find(s.clientShiftId)->deletedLocally);
  // The save's answer arrives for a row already marked as deleted. It must not clear the mark, and
  // exactly one delete has to follow.
  server.release(kSchedSave);
  drainRuns();
  ASSERT_EQ(server.requestsTo(kSchedDelete).size(), 1);
  EXPECT_EQ(server.requestsTo(kSchedDelete).last().json()["client_shift_ids"][0], s.clientShiftId.toStdString());
  EXPECT_FALSE(find(s.clientShiftId));
  EXPECT_TRUE(fake->shifts.empty());
  // A last pull after the tombstone is gone, since from here on nothing local would keep the shift
  // from coming back.
  ASSERT_TRUE(waitTask(repo().pull(kSchedMonday, kSchedMonday.addDays(6))));
  EXPECT_FALSE(find(s.clientShiftId));
}

// The opposite of the case above: nothing was ever sent, so no tombstone is needed and the row
// goes at once.
TEST_F(ScheduleSyncTest, DeletingAShiftTheServerNeverSawRemovesItWithoutAPush) {
  Enviroment::reset();  // no endpoint: the edit stays pending
  const ScheduledShift s = create();
  drainRuns();
  EXPECT_EQ(find(s.clientShiftId)->syncStatus, "pending");
  waitTask(repo().deleteShift(s));
  EXPECT_FALSE(find(s.clientShiftId));
  EXPECT_TRUE(server.requestsTo(kSchedDelete).isEmpty());
}

// A 200 that is not the schedule route's own says nothing of the edit, even when it names the
// shift in the route's own words: the page of another address a redirect led to, a proxy's page,
// a JSON list. The save or the delete is kept and the next push delivers it once.
TEST_F(ScheduleSyncTest, AnAnswerNotTheRoutesOwnKeepsTheEdit) {
  using Kind = FakeBackOffice::NotTheRoutesOwn;
  // another address answering as the schedule routes would, for shifts it never stored
  server.route(QStringLiteral("elsewhere/schedule"), [](const FakeBackOffice::Request& req) {
    // Answers saves and deletes alike, echoing the ids it was sent, so the content of the reply
    // gives no hint that it came from the wrong address.
    const Json body = req.json();
    Json accepted = Json::array();
    for (const auto& shift : body.value("shifts", Json::array()))
      accepted.push_back({{"client_shift_id", shift["client_shift_id"]}, {"id", 900}, {"version", 1}, {"status", "draft"}});
    return Reply::json({{"accepted", accepted}, {"deleted", body.value("client_shift_ids", Json::array())}});
  });
  // The two redirects are scripted by hand because they must lead to the address above. The other
  // kinds come ready-made from the fake.
  const auto answerNext = [&](const QString& path, Kind kind) {
    if (kind == Kind::redirect307 || kind == Kind::redirect308)
      server.script(path, Reply::text(QString(), kind == Kind::redirect307 ? 307 : 308)
                              .withHeader("Location", server.url(QStringLiteral("elsewhere/schedule")).toUtf8()));
    else
      server.scriptNotTheRoutesOwn(path, kind);
  };
  int day = 0;
  for (Kind kind : FakeBackOffice::kNotTheRoutesOwn) {
    SCOPED_TRACE(FakeBackOffice::nameOf(kind));
    // the save
    answerNext(kSchedSave, kind);
    // The remainder keeps the day between 0 and 6, so the shifts stay inside the one week however
    // many kinds there are.
    const ScheduledShift s = create(kSchedMonday.addDays(day++ % 7));
    drainRuns();
    // Failed, not rejected: a failed edit is sent again after its wait, and the 20 seconds below
    // get past that wait.
    EXPECT_EQ(find(s.clientShiftId)->syncStatus.toStdString(), "failed");
    EXPECT_FALSE(fake->shifts.count(s.clientShiftId.toStdString()));
    clock.advance(20 * 1000);
    waitTask(engine->flushAll());
    drainRuns();
    EXPECT_EQ(find(s.clientShiftId)->syncStatus.toStdString(), "synced");
    if (!fake->shifts.count(s.clientShiftId.toStdString())) {
      ADD_FAILURE() << "the shift never reached the schedule route";
      // Goes on with the next kind, because onServer would throw for a shift the fake does not
      // hold.
      continue;
    }
    // Version 1 shows the save was delivered once, as a second one would have raised it. The id
    // must be the route's own, not the 900 handed out elsewhere.
    EXPECT_EQ(onServer(s.clientShiftId)["version"], 1);
    EXPECT_EQ(find(s.clientShiftId)->serverShiftId, onServer(s.clientShiftId)["id"].get<qint64>());

    // the delete
    answerNext(kSchedDelete, kind);
    waitTask(repo().deleteShift(*find(s.clientShiftId)));
    drainRuns();
    // The delete was not confirmed, so the tombstone has to stay and the server still has the
    // shift. The retry below removes both.
    ASSERT_TRUE(find(s.clientShiftId));
    EXPECT_TRUE(find(s.clientShiftId)->deletedLocally);
    EXPECT_TRUE(fake->shifts.count(s.clientShiftId.toStdString()));
    clock.advance(20 * 1000);
    waitTask(engine->flushAll());
    drainRuns();
    EXPECT_FALSE(find(s.clientShiftId));
    EXPECT_FALSE(fake->shifts.count(s.clientShiftId.toStdString()));
  }
}

// Adds the schedule's state holder on top of the same store, engine and fake server. Set-up ends
// once the first load is over and the runs it caused are drained, so tests start from a quiet log.
class ScheduleCubitTest : public ScheduleSyncTest {
 protected:
  void SetUp() override {
    ScheduleSyncTest::SetUp();
    cubit = std::make_unique<ScheduleCubit>(*db, engine.get());
    waitTask(cubit->start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cubit->state().loading; }, 10000));
    drainRuns();
  }
  void TearDown() override {
    // The holder works on the database and the engine, so it must go before the base class takes
    // those down.
    cubit.reset();
    ScheduleSyncTest::TearDown();
  }
  std::unique_ptr<ScheduleCubit> cubit;
};

TEST_F(ScheduleCubitTest, OnePublishOrCopyAtATime) {
  EXPECT_EQ(cubit->state().weekStart, QDateTime(kSchedMonday, QTime(0, 0)));
  server.hold(kSchedPublish);
  // Left running on purpose: the held request keeps the first publish open while the two calls
  // below are tried.
  QCoro::Task<bool> publishing = cubit->publish();
  ASSERT_TRUE(waitParked(kSchedPublish));
  EXPECT_TRUE(cubit->state().busy);
  EXPECT_FALSE(waitTask(cubit->copyLastWeek()));
  EXPECT_EQ(cubit->state().error, "Copy failed: Another publish or copy is still under way.");
  EXPECT_FALSE(waitTask(cubit->publish()));
  EXPECT_EQ(cubit->state().error, "Publish failed: Another publish or copy is still under way.");
  EXPECT_TRUE(server.requestsTo(kSchedCopy).isEmpty());
  EXPECT_EQ(server.requestsTo(kSchedPublish).size(), 1);
  // A refused call must not reset the busy flag, which belongs to the publish still under way.
  EXPECT_TRUE(cubit->state().busy);
  server.release(kSchedPublish);
  EXPECT_TRUE(waitTask(std::move(publishing)));
  EXPECT_FALSE(cubit->state().busy);
  EXPECT_EQ(cubit->state().message, "Week published");
  cubit->clearMessages();

  // The copy brings last week's shifts as drafts.
  const ScheduledShift last = create(kSchedMonday.addDays(-7));
  drainRuns();
  EXPECT_TRUE(waitTask(cubit->copyLastWeek()));
  EXPECT_EQ(cubit->state().message, "1 shifts copied as drafts");
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().shifts.size() == 1; }, 10000));
  EXPECT_EQ(cubit->state().shifts[0].localDate, "2025-03-10");
  EXPECT_TRUE(cubit->state().hasUnpublished());
}

TEST_F(ScheduleCubitTest, FarWeeksArePulledByTheHolderItself) {
  // Tells the pulls apart by their first day: the engine's window starts two weeks before today's
  // week, the holder's own pull on the shown week's Monday.
  const auto pulledFrom = [&](const QString& day) {
    for (const auto& r : server.requestsTo(kSchedShifts)) {
      if (QUrlQuery(r.query).queryItemValue("from") == day) return true;
    }
    return false;
  };
  const int before = int(server.requestsTo(kSchedShifts).size());
  // The week of 03-24 ends on 03-30, the last day of the engine's window, so the holder needs no
  // pull of its own.
  cubit->goToWeek(QDateTime(kSchedMonday.addDays(14), QTime(0, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(kSchedShifts).size() > before && !cubit->state().loading; }, 10000));
  drainRuns();
  EXPECT_FALSE(pulledFrom("2025-03-24"));
  fake->shifts["far"] = Json{{"client_shift_id", "far"}, {"local_date", "2025-04-01"}, {"start_local", "09:00"},
                             {"end_local", "12:00"},    {"status", "published"},     {"version", 1}};
  // One week further, 03-31 to 04-06, lies past the window. The engine's pull cannot bring the
  // shift of 04-01, so the holder has to ask for that week itself.
  cubit->goToWeek(QDateTime(kSchedMonday.addDays(21), QTime(0, 0)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return pulledFrom("2025-03-31"); }, 10000));
  // The holder's own pull has merged once the shift shows.
  EXPECT_TRUE(QTest::qWaitFor([&] { return cubit->state().shifts.size() == 1; }, 10000));
  EXPECT_EQ(QUrlQuery(server.requestsTo(kSchedShifts).last().query).queryItemValue("to"), "2025-04-06");
}

TEST_F(ScheduleCubitTest, EditsShowThroughTheWatchedWeek) {
  // The note is only blanks and must be stored as none. From 22:00 to 06:00 is 2 hours before
  // midnight plus 6 after, which gives the 8.0 planned hours with no break taken off.
  waitTask(cubit->createShift(NewShiftInput{qint64(7), "Ana", "Cook", kSchedMonday.addDays(1), "22:00", "06:00", 0, QString("  ")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().shifts.size() == 1; }, 10000));
  const ScheduledShift s = cubit->state().shifts[0];
  EXPECT_FALSE(s.note);
  EXPECT_EQ(cubit->state().plannedHours(), 8.0);
  const auto rows = cubit->state().rows();
  // The row for open shifts comes first and is there even when no shift is unassigned.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Open shifts");
  EXPECT_EQ(rows[1].name, "Ana");
  EXPECT_EQ(cubit->state().cell(qint64(7), kSchedMonday.addDays(1)).size(), 1u);
  EXPECT_TRUE(cubit->state().cell(std::nullopt, kSchedMonday.addDays(1)).empty());
  drainRuns();
  waitTask(cubit->deleteShift(cubit->state().shifts[0]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cubit->state().shifts.empty(); }, 10000));
}

}  // namespace
