/*
 * Drives the scheduled-shift table through its whole sync cycle against a fake server: create,
 * edit, delete, push, conflict and pull. A local change leaves a row "pending"; a push claims it
 * as "syncing", sends it, and the reply moves it to "synced", "rejected", "failed" or "conflict".
 * Tests use the store for normal work, write columns directly to set up states a push would take
 * long to reach, and then read rows back to see the result. The test clock decides when a failed
 * row is due again.
 */
#include <QSignalSpy>

#include "support/fake_back_office/demo_account.h"
#include "tables/scheduled_shift_table.h"
#include "time_test_support.h"

namespace {

using Row = ScheduledShiftTableData;

// The database, api, fake server and clock come from the base fixture. Each call to store() makes
// a new store over the same database, so state shared between calls lives in the table.
class ScheduledShiftTest : public TimeTablesTest {
 protected:
  ScheduledShiftStore store() { return ScheduledShiftStore(*db); }
  // Goes through the store, so the row gets its client id, instants and payload the usual way.
  // Passing no staff makes an open shift with an empty name, and the spaces around the position
  // let a test check trimming.
  Row create(const QString& date = QStringLiteral("2025-03-10"), const QString& start = QStringLiteral("09:00"),
             const QString& end = QStringLiteral("17:00"), std::optional<qint64> staff = qint64(7)) {
    return waitTask(store().insertNew(PlannedShift{staff, staff ? "Ana" : "", " Cook ", date, start, end, 30, std::nullopt}));
  }
  // The row must exist, as the empty result is not checked here; use exists() first when it may be
  // gone. A Row is a snapshot, so call this again after each change.
  Row row(const QString& cid) { return *waitTask(store().byClientId(cid)); }
  bool exists(const QString& cid) { return waitTask(store().byClientId(cid)).has_value(); }
  // Writes to the table past the store. Columns left out of the companion keep their values, and
  // the stored payload is not rebuilt, so it can differ from the columns afterwards.
  void set(const QString& cid, const ScheduledShiftTableCompanion& c) {
    const auto& t = db->scheduledShiftTable;
    waitTask(db->update(t).where(t.clientShiftId.equals(cid)).write(c));
  }
  // A shift the server knows, synced.
  Row known(const QString& date = QStringLiteral("2025-03-10"), qint64 serverId = 900) {
    Row r = create(date);
    set(r.clientShiftId, ScheduledShiftTableCompanion{.serverShiftId = std::optional<qint64>(serverId),
                                                      .status = QStringLiteral("published"),
                                                      .version = 2,
                                                      .syncStatus = QStringLiteral("synced")});
    return row(r.clientShiftId);
  }
  // Runs one complete push with both addresses, saves as well as deletes.
  SchedulePushResult push() {
    return waitTask(pushScheduleMutations(*db, api, server.url(QStringLiteral("schedule/shifts/save")),
                                          server.url(QStringLiteral("schedule/shifts/delete"))));
  }
  // A server record in mixed formats: ids and breaks as text, the date with a time, seconds on the
  // wall clocks, and one instant without a zone. The instants stay on 10 March whatever date is
  // passed. Its 10:00 start differs from create()'s 09:00, which shows whose copy a row holds.
  static Json serverShift(const QString& cid, const char* date, qint64 version, const char* status = "published") {
    return Json{{"id", 1234},           {"client_shift_id", cid.toStdString()},
                {"employee_id", "7"},   {"employee_name", "Ana"},
                {"position", "Cook"},   {"local_date", std::string(date) + "T00:00:00Z"},
                {"start_local", "10:00:00"}, {"end_local", "18:00:00"},
                {"starts_at", "2025-03-10T10:00:00Z"}, {"ends_at", "2025-03-10 18:00:00"},
                {"break_minutes", "15"}, {"status", status},
                {"note", nullptr},      {"version", version}};
  }
};

// Also shows that the instants are computed on the device at creation, with an end text before the
// start text placed on the next day.
TEST_F(ScheduledShiftTest, CreatingStoresADeviceDraftWithItsPayload) {
  const Row r = create(QStringLiteral("2025-03-10"), QStringLiteral("22:00"), QStringLiteral("06:00"));
  EXPECT_FALSE(r.clientShiftId.isEmpty());
  // Version 0 belongs to a shift the server has not confirmed yet.
  EXPECT_EQ(r.version, 0);
  EXPECT_EQ(r.status, "draft");
  EXPECT_EQ(r.syncStatus, "pending");
  EXPECT_EQ(r.tzSource, "device");
  EXPECT_EQ(r.position, "Cook");
  EXPECT_FALSE(r.note);
  EXPECT_FALSE(r.deletedLocally);
  ASSERT_TRUE(r.startsAt && r.endsAt);
  // The expected values are built in the device's zone and then converted, so the test holds in
  // whatever zone it runs.
  EXPECT_EQ(*r.startsAt, QDateTime(QDate(2025, 3, 10), QTime(22, 0)).toUTC());
  EXPECT_EQ(*r.endsAt, QDateTime(QDate(2025, 3, 11), QTime(6, 0)).toUTC());
  const Json payload = Json::parse(r.payloadJson->toStdString());
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  // The list is compared in order, so moving a key in the payload fails here as well as dropping
  // one.
  EXPECT_EQ(keys, (std::vector<std::string>{"client_shift_id", "employee_id", "employee_name", "position", "local_date",
                                            "start_local", "end_local", "break_minutes", "status", "note", "version"}));
  EXPECT_EQ(payload["break_minutes"], 30);
  EXPECT_EQ(payload["note"], nullptr);
  const Row open = create(QStringLiteral("2025-03-10"), QStringLiteral("09:00"), QStringLiteral("12:00"), std::nullopt);
  EXPECT_EQ(Json::parse(open.payloadJson->toStdString())["employee_id"], nullptr);
  // A repeated client id is refused.
  EXPECT_THROW(waitTask(db->into(db->scheduledShiftTable).insert(ScheduledShiftTableCompanion::insert(ScheduledShiftTableCompanion{
                   .clientShiftId = r.clientShiftId, .localDate = "2025-03-10", .startLocal = "09:00", .endLocal = "10:00"}))),
               tables::DatabaseException);
}

// An edit keeps the server id and version, so the next push changes the known shift instead of
// creating a second one. The payload is rebuilt together with the columns, since it is what gets
// sent.
TEST_F(ScheduledShiftTest, EditingTurnsPublishedIntoDraftButKeepsCancelled) {
  const Row published = known();
  auto edited = waitTask(store().rewriteEdited(published.clientShiftId,
                                               PlannedShift{qint64(7), "Ana", "Bar", "2025-03-10", "08:00", "16:00", 0, std::nullopt}));
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->status, "draft");
  EXPECT_EQ(edited->syncStatus, "pending");
  EXPECT_EQ(edited->version, 2);
  EXPECT_EQ(edited->serverShiftId, qint64(900));
  EXPECT_EQ(edited->startLocal, "08:00");
  EXPECT_EQ(Json::parse(edited->payloadJson->toStdString())["start_local"], "08:00");

  set(published.clientShiftId, ScheduledShiftTableCompanion{.status = QStringLiteral("cancelled"),
                                                            .lastError = std::optional<QString>(QStringLiteral("x"))});
  edited = waitTask(store().rewriteEdited(published.clientShiftId,
                                          PlannedShift{qint64(7), "Ana", "Bar", "2025-03-10", "08:00", "15:00", 0, std::nullopt}));
  // Editing does not bring a cancelled shift back to draft, but it does clear the old error.
  EXPECT_EQ(edited->status, "cancelled");
  EXPECT_FALSE(edited->lastError);
}

// deleteShift returns true when the server still has to be told and false when the row could be
// removed at once. A tombstone stays in the table until the server has answered.
TEST_F(ScheduledShiftTest, DeletingRemovesUnknownShiftsAndTombstonesKnownOnes) {
  const Row fresh = create();
  // This shift has no server id, so there is nothing to announce and the row goes immediately.
  EXPECT_FALSE(waitTask(store().deleteShift(fresh.clientShiftId)));
  EXPECT_FALSE(exists(fresh.clientShiftId));

  const Row a = known(QStringLiteral("2025-03-10"), 901);
  const Row b = known(QStringLiteral("2025-03-11"), 902);
  const Row c = known(QStringLiteral("2025-03-12"), 903);
  for (const auto* r : {&a, &b, &c}) EXPECT_TRUE(waitTask(store().deleteShift(r->clientShiftId)));
  EXPECT_TRUE(row(a.clientShiftId).deletedLocally);
  // Tombstones are hidden from the normal range query; the extra true argument in the next check
  // brings them back.
  EXPECT_TRUE(waitTask(store().between(QDate(2025, 3, 9), QDate(2025, 3, 13))).empty());
  EXPECT_EQ(waitTask(store().between(QDate(2025, 3, 9), QDate(2025, 3, 13), true)).size(), 3u);

  // Three answers for three tombstones: deleted, not found and refused. "Not found" counts as done
  // whatever its letter case, because the shift is gone on the server either way.
  server.route(QStringLiteral("schedule/shifts/delete"),
               Reply::json({{"deleted", Json::array({a.clientShiftId.toStdString()})},
                            {"rejected", Json::array({{{"client_shift_id", b.clientShiftId.toStdString()}, {"reason", "Shift NOT Found"}},
                                                      {{"client_shift_id", c.clientShiftId.toStdString()}, {"reason", "locked"}}})}}));
  const auto result = push();
  EXPECT_EQ(result.deletes, 3);
  // Tombstoned rows are not sent as saves, even though they wait for a push.
  EXPECT_TRUE(server.requestsTo(QStringLiteral("schedule/shifts/save")).isEmpty());
  const Json sent = server.requestsTo(QStringLiteral("schedule/shifts/delete")).at(0).json();
  EXPECT_EQ(sent["client_shift_ids"].size(), 3u);
  EXPECT_FALSE(exists(a.clientShiftId));
  EXPECT_FALSE(exists(b.clientShiftId));
  ASSERT_TRUE(exists(c.clientShiftId));
  // A refused delete keeps its row and the reason, so the refusal can still be shown.
  EXPECT_EQ(row(c.clientShiftId).syncStatus, "rejected");
  EXPECT_EQ(row(c.clientShiftId).lastError, QStringLiteral("rejected: locked"));
  EXPECT_TRUE(row(c.clientShiftId).deletedLocally);
}

// One reply answers each row separately, through the accepted, rejected and conflicts lists,
// matched by client id.
TEST_F(ScheduledShiftTest, SaveReplyListsAreApplied) {
  const Row acc = create(QStringLiteral("2025-03-10"));
  const Row rej = create(QStringLiteral("2025-03-11"));
  const Row con = create(QStringLiteral("2025-03-12"));
  const Json theirs = serverShift(con.clientShiftId, "2025-03-12", 5);
  // The accepted entry has awkward values: the id is text and becomes 4711, the version "x" cannot
  // be read and becomes 1, and 17:00 at +01:00 is stored as 16:00 UTC.
  server.route(QStringLiteral("schedule/shifts/save"),
               Reply::json({{"accepted", Json::array({{{"client_shift_id", acc.clientShiftId.toStdString()},
                                                       {"id", "4711"}, {"status", "published"}, {"version", "x"},
                                                       {"ends_at", "2025-03-10T17:00:00+01:00"}}})},
                            {"rejected", Json::array({{{"client_shift_id", rej.clientShiftId.toStdString()}, {"reason", nullptr}}})},
                            {"conflicts", Json::array({{{"client_shift_id", con.clientShiftId.toStdString()}, {"server", theirs}}})}}));
  push();
  const Json sent = server.requestsTo(QStringLiteral("schedule/shifts/save")).at(0).json();
  ASSERT_EQ(sent["shifts"].size(), 3u);
  // The payload stored at creation is sent unchanged.
  EXPECT_EQ(sent["shifts"][0], Json::parse(acc.payloadJson->toStdString()));

  const Row a = row(acc.clientShiftId);
  EXPECT_EQ(a.syncStatus, "synced");
  EXPECT_EQ(a.serverShiftId, qint64(4711));
  EXPECT_EQ(a.version, 1);
  EXPECT_EQ(a.status, "published");
  EXPECT_EQ(a.tzSource, "server");
  EXPECT_FALSE(a.startsAt);  // missing from the entry: cleared
  EXPECT_EQ(a.endsAt, QDateTime(QDate(2025, 3, 10), QTime(16, 0), QTimeZone::utc()));
  EXPECT_EQ(a.retryCount, 0);
  EXPECT_EQ(row(rej.clientShiftId).syncStatus, "rejected");
  // A null reason still gives a readable text. A refusal inside a successful reply does not raise
  // the retry count, unlike the HTTP errors tested further down.
  EXPECT_EQ(row(rej.clientShiftId).lastError, QStringLiteral("rejected: unknown"));
  EXPECT_EQ(row(rej.clientShiftId).retryCount, 0);
  const Row c = row(con.clientShiftId);
  EXPECT_EQ(c.syncStatus, "conflict");
  // The complete server record is kept in the error column; keepMine and takeTheirs read it from
  // there later.
  EXPECT_EQ(Json::parse(c.lastError->toStdString()), theirs);

  // Unsynced: pending, failed and conflict; not rejected or syncing.
  auto watched = store().watchUnsyncedCount();
  QSignalSpy spy(watched.get(), &tables::WatchNotifier::updated);
  // The watched value arrives asynchronously, so wait for the first update before reading it. Of
  // the three rows just the conflict counts: one is synced and one rejected.
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(watched->latest(), 1);

  // "Keep mine" sends the shift again with the server's version.
  EXPECT_TRUE(waitTask(store().keepMine(con.clientShiftId)));
  const Row mine = row(con.clientShiftId);
  EXPECT_EQ(mine.syncStatus, "pending");
  // The version goes from 0 to the server's 5 in both the column and the payload; with the old
  // number the next push would conflict again.
  EXPECT_EQ(mine.version, 5);
  EXPECT_FALSE(mine.lastError);
  EXPECT_EQ(Json::parse(mine.payloadJson->toStdString())["version"], 5);
}

// Accepting the server's side overwrites the local columns from the record stored in the error
// column.
TEST_F(ScheduledShiftTest, TakeTheirsWritesTheServerCopy) {
  const Row con = create(QStringLiteral("2025-03-12"));
  const Json theirs = serverShift(con.clientShiftId, "2025-03-12", 5);
  set(con.clientShiftId, ScheduledShiftTableCompanion{.syncStatus = QStringLiteral("conflict"),
                                                      .lastError = std::optional<QString>(QString::fromStdString(theirs.dump()))});
  EXPECT_TRUE(waitTask(store().takeTheirs(con.clientShiftId)));
  const Row r = row(con.clientShiftId);
  // The row is updated in place, so its local id stays valid.
  EXPECT_EQ(r.id, con.id);
  EXPECT_EQ(r.syncStatus, "synced");
  EXPECT_EQ(r.startLocal, "10:00");
  EXPECT_EQ(r.localDate, "2025-03-12");
  EXPECT_EQ(r.breakMinutes, 15);
  EXPECT_EQ(r.version, 5);
  EXPECT_EQ(r.tzSource, "server");
  EXPECT_EQ(r.endsAt, QDateTime(QDate(2025, 3, 10), QTime(18, 0), QTimeZone::utc()));

  const Row lost = create(QStringLiteral("2025-03-13"));
  set(lost.clientShiftId, ScheduledShiftTableCompanion{.syncStatus = QStringLiteral("conflict"),
                                                       .lastError = std::optional<QString>(QStringLiteral("conflict"))});
  // The stored text is not a record, so there is nothing to take: the call returns false and the
  // local row is removed.
  EXPECT_FALSE(waitTask(store().takeTheirs(lost.clientShiftId)));
  EXPECT_FALSE(exists(lost.clientShiftId));
}

// One HTTP status for the save request, with the state and error text it must leave on the rows
// and whether the deletes go out in the same push.
struct SaveStatusCase {
  int status;
  const char* saveStatus;
  const char* error;
  bool deletesSent;
};

class ScheduleSaveStatusTest : public ScheduledShiftTest, public ::testing::WithParamInterface<SaveStatusCase> {};

// Saves are sent before deletes. A status that may pass, such as 500, stops the push there and
// leaves the tombstones for later; a 400 is final for the saves, so the deletes carry on.
TEST_P(ScheduleSaveStatusTest, AFailedSaveRequestHoldsTheDeletesUnlessRefused) {
  const auto c = GetParam();
  // Three rows make a real batch, so the 400 case also goes through the row-by-row resend.
  std::vector<Row> saves{create(), create(), create()};
  const Row t1 = known(QStringLiteral("2025-03-11"), 901);
  const Row t2 = known(QStringLiteral("2025-03-12"), 902);
  waitTask(store().deleteShift(t1.clientShiftId));
  waitTask(store().deleteShift(t2.clientShiftId));
  server.route(QStringLiteral("schedule/shifts/save"), Reply::json({{"message", "x"}}, c.status));
  server.route(QStringLiteral("schedule/shifts/delete"),
               Reply::json({{"deleted", Json::array({t1.clientShiftId.toStdString(), t2.clientShiftId.toStdString()})}}));
  push();
  for (const auto& s : saves) {
    const Row r = row(s.clientShiftId);
    EXPECT_EQ(r.syncStatus, c.saveStatus);
    EXPECT_EQ(r.lastError, QString::fromLatin1(c.error));
    // The count rises by one per push, even where a row was sent twice, once in the batch and once
    // alone.
    EXPECT_EQ(r.retryCount, 1);
  }
  EXPECT_EQ(server.requestsTo(QStringLiteral("schedule/shifts/delete")).size(), c.deletesSent ? 1 : 0);
  // A tombstone disappears just when the delete request was made and confirmed.
  EXPECT_EQ(exists(t1.clientShiftId), !c.deletesSent);
}

// 400 rejects the rows for good, while 403 is handled like a server error and leaves them to be
// retried.
INSTANTIATE_TEST_SUITE_P(Statuses, ScheduleSaveStatusTest,
                         ::testing::Values(SaveStatusCase{500, "failed", "HTTP 500", false},
                                           SaveStatusCase{400, "rejected", "rejected: HTTP 400", true},
                                           SaveStatusCase{403, "failed", "HTTP 403", false}),
                         [](const auto& info) { return "Http" + std::to_string(info.param.status); });

// The server refuses a whole batch because of one row, so the push has to find out which one it
// is.
TEST_F(ScheduledShiftTest, ARefusedSaveBatchIsResentRowByRowSoOnlyTheBadShiftIsRejected) {
  std::vector<Row> saves{create(QStringLiteral("2025-03-10")), create(QStringLiteral("2025-03-11")),
                         create(QStringLiteral("2025-03-12"))};
  const std::string bad = saves[1].clientShiftId.toStdString();
  // The route answers 400 to any request containing the bad id and accepts the others, so it gives
  // different answers to the batch and to the single rows. The id is captured by value, as the
  // route runs later.
  server.route(QStringLiteral("schedule/shifts/save"), [bad](const FakeBackOffice::Request& req) {
    const Json shifts = req.json()["shifts"];
    for (const auto& s : shifts) {
      if (s.value("client_shift_id", "") == bad) return Reply::json({{"message", "invalid shift"}}, 400);
    }
    Json accepted = Json::array();
    for (const auto& s : shifts) {
      accepted.push_back({{"client_shift_id", s["client_shift_id"]}, {"id", 700}, {"version", 1}});
    }
    return Reply::json({{"accepted", accepted}, {"rejected", Json::array()}, {"conflicts", Json::array()}});
  });
  const SchedulePushResult result = push();
  // One batch of three plus three single requests.
  EXPECT_EQ(result.requests, 4);  // the batch, then each row alone
  EXPECT_EQ(row(saves[0].clientShiftId).syncStatus, "synced");
  EXPECT_EQ(row(saves[2].clientShiftId).syncStatus, "synced");
  const Row refused = row(saves[1].clientShiftId);
  EXPECT_EQ(refused.syncStatus, "rejected");
  EXPECT_EQ(refused.lastError, QStringLiteral("rejected: HTTP 400"));
  EXPECT_EQ(refused.retryCount, 1);
}

TEST_F(ScheduledShiftTest, DueEditsWaitTwentySecondsAfterAFailureAndTransportFailuresFailTheRows) {
  const Row r = create();
  // The connection drops without an HTTP status. That counts as a failure to be retried, not as a
  // refusal.
  server.route(QStringLiteral("schedule/shifts/save"), Reply::dropped());
  push();
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "failed");
  EXPECT_EQ(row(r.clientShiftId).lastError, QStringLiteral("Exception: No Internet connection."));
  // The log is emptied so that the counts below cover just the later pushes.
  server.clearLog();
  server.route(QStringLiteral("schedule/shifts/save"), Reply::json({{"accepted", Json::array()}}));
  // One second short of the wait, so the push must send nothing. The next second makes exactly 20
  // and the row is due.
  clock.advanceSeconds(19);
  push();
  EXPECT_TRUE(server.requests().isEmpty());
  clock.advanceSeconds(1);
  push();
  EXPECT_EQ(server.requests().size(), 1);
  // A 200 reply that does not mention the row: it is retried later rather than left in flight.
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "failed");
  // A silent reply counts as a second failure; the row keeps its place in the retry cycle.
  EXPECT_EQ(row(r.clientShiftId).retryCount, 2);
  // An empty save address leaves everything as it is.
  clock.advanceSeconds(30);
  server.clearLog();
  waitTask(pushScheduleMutations(*db, api, QString(), server.url(QStringLiteral("schedule/shifts/delete"))));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "failed");
}

TEST_F(ScheduledShiftTest, ARowWithoutPayloadIsSentBuiltFromItsColumns) {
  const Row r = create();
  set(r.clientShiftId, ScheduledShiftTableCompanion{.payloadJson = std::optional<QString>()});
  server.route(QStringLiteral("schedule/shifts/save"), Reply::json({{"accepted", Json::array()}}));
  push();
  const Json sent = server.requestsTo(QStringLiteral("schedule/shifts/save")).at(0).json();
  // The expected body is built from the row's columns, the same way the push has to build it when
  // no payload is stored.
  EXPECT_EQ(sent["shifts"][0], ScheduledShiftStore::payloadOf(row(r.clientShiftId)));
}

// Plays the steps of a push by hand, so that an edit can fall between the claim and the reply.
TEST_F(ScheduledShiftTest, AnEditMadeWhileThePushIsInFlightStaysPending) {
  const Row r = create();
  // claim marks the rows as "syncing" and returns them as they were taken. That snapshot is later
  // handed to the reply handlers, which must tell a row still in flight from one edited since.
  auto sent = waitTask(store().claim({r.id}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "syncing");
  // A second claim of the same row finds nothing to take.
  EXPECT_TRUE(waitTask(store().claim({r.id})).empty());
  // The edit sets the row back to "pending", which is how the late reply can see that its answer
  // is for older content.
  waitTask(store().rewriteEdited(r.clientShiftId, PlannedShift{qint64(7), "Ana", "", "2025-03-10", "11:00", "19:00", 0, std::nullopt}));
  waitTask(store().applySaveResponse(
      Json{{"accepted", Json::array({{{"client_shift_id", r.clientShiftId.toStdString()}, {"id", 55}, {"version", 3}, {"status", "published"}}})}},
      sent));
  Row after = row(r.clientShiftId);
  // The reply's "published" is not applied: the new times have not been sent yet, so the row stays
  // a pending draft.
  EXPECT_EQ(after.syncStatus, "pending");
  EXPECT_EQ(after.startLocal, "11:00");
  EXPECT_EQ(after.status, "draft");
  // It builds on what the server now holds, so its own push is not taken for a conflict, and a
  // later delete still reaches the server.
  EXPECT_EQ(after.version, 3);
  EXPECT_EQ(Json::parse(after.payloadJson->toStdString())["version"], 3);
  EXPECT_EQ(after.serverShiftId, qint64(55));
  // A failure reply is not applied to it either.
  waitTask(store().markFailed(sent, QStringLiteral("HTTP 500"), false));
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "pending");
  // The failed request carried the older content, so it does not count against the edit.
  EXPECT_EQ(row(r.clientShiftId).retryCount, 0);
}

// The pull compares the server's list with the local rows inside a date window. Rows with local
// work are left alone, synced rows follow the list, and a synced row missing from it is removed.
TEST_F(ScheduledShiftTest, PullMergeKeepsLocalWorkAndFollowsTheServerForSyncedRows) {
  const Row pending = create(QStringLiteral("2025-03-10"));
  const Row conflict = create(QStringLiteral("2025-03-11"));
  set(conflict.clientShiftId, ScheduledShiftTableCompanion{.syncStatus = QStringLiteral("conflict")});
  const Row gone = known(QStringLiteral("2025-03-12"), 901);      // synced, not listed: removed
  const Row updated = known(QStringLiteral("2025-03-13"), 902);   // synced, listed: server copy
  const Row deleted = known(QStringLiteral("2025-03-14"), 903);   // synced, listed deleted: removed
  const Row outside = known(QStringLiteral("2025-04-20"), 904);   // outside the window: untouched

  Json list = Json::array();
  // The server has version 9 of a shift that is pending here; the local copy must still win until
  // it has been pushed.
  list.push_back(serverShift(pending.clientShiftId, "2025-03-10", 9));
  list.push_back(serverShift(conflict.clientShiftId, "2025-03-11", 9));
  list.push_back(serverShift(updated.clientShiftId, "2025-03-13", 4));
  Json del = serverShift(deleted.clientShiftId, "2025-03-14", 4);
  del["deleted"] = 1;
  list.push_back(del);
  Json textDeleted = serverShift(QStringLiteral("new-one"), "2025-03-15", 2);
  textDeleted["deleted"] = "1";  // the text is not a deletion
  list.push_back(textDeleted);
  list.push_back(Json{{"client_shift_id", nullptr}, {"local_date", "2025-03-15"}});  // ignored

  waitTask(store().mergeWindow(QDate(2025, 3, 9), QDate(2025, 3, 16), list));
  EXPECT_EQ(row(pending.clientShiftId).syncStatus, "pending");
  // The server's copy says 10:00, so 09:00 proves that the pending row was not overwritten.
  EXPECT_EQ(row(pending.clientShiftId).startLocal, "09:00");
  EXPECT_EQ(row(conflict.clientShiftId).syncStatus, "conflict");
  EXPECT_FALSE(exists(gone.clientShiftId));
  EXPECT_FALSE(exists(deleted.clientShiftId));
  // It is absent from the list too, but its date lies outside the window, so its absence says
  // nothing about deletion.
  EXPECT_TRUE(exists(outside.clientShiftId));
  const Row u = row(updated.clientShiftId);
  // The server copy is written into the existing row, keeping the local id.
  EXPECT_EQ(u.id, updated.id);
  EXPECT_EQ(u.version, 4);
  EXPECT_EQ(u.startLocal, "10:00");
  EXPECT_EQ(u.syncStatus, "synced");
  EXPECT_EQ(u.serverShiftId, qint64(1234));
  ASSERT_TRUE(exists(QStringLiteral("new-one")));
  EXPECT_EQ(row(QStringLiteral("new-one")).staffId, qint64(7));

  // Readers see published shifts only, drafts when asked.
  const auto published = waitTask(store().shiftsBetween(QDate(2025, 3, 9), QDate(2025, 3, 16)));
  // The updated shift and "new-one" are published. The pending and conflict rows are still drafts
  // and join them in the next query, making four.
  EXPECT_EQ(published.size(), 2u);
  const auto withDrafts = waitTask(store().shiftsBetween(QDate(2025, 3, 9), QDate(2025, 3, 16), true));
  EXPECT_EQ(withDrafts.size(), 4u);
}

// Runs the same cycle against the demo server's own routes instead of hand-written replies, so
// client and demo server must agree on the format.
TEST_F(ScheduledShiftTest, RoundTripWithTheDemoBackOffice) {
  installTimeAndScheduleRoutes(server);
  const Row r = create(QStringLiteral("2025-03-10"), QStringLiteral("22:00"), QStringLiteral("06:00"));
  push();
  Row saved = row(r.clientShiftId);
  EXPECT_EQ(saved.syncStatus, "synced");
  ASSERT_TRUE(saved.serverShiftId);
  EXPECT_EQ(saved.version, 1);
  // The demo server places the texts in UTC, so 06:00 on the next day comes back as 06:00 UTC.
  EXPECT_EQ(saved.endsAt, QDateTime(QDate(2025, 3, 11), QTime(6, 0), QTimeZone::utc()));

  const ApiReply pulled = waitTask(api.get(server.url(QStringLiteral("schedule/shifts")) + "?from=2025-03-09&to=2025-03-15"));
  // The pulled list must contain the shift just saved; otherwise the merge would remove it as a
  // synced row the server no longer lists.
  waitTask(store().mergeWindow(QDate(2025, 3, 9), QDate(2025, 3, 15), pulled.data["shifts"]));
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "synced");

  // The push gave the row a server id, so the delete leaves a tombstone, and the next push removes
  // it.
  EXPECT_TRUE(waitTask(store().deleteShift(r.clientShiftId)));
  push();
  EXPECT_FALSE(exists(r.clientShiftId));
}

// A claimed row cannot be claimed again, so one left "syncing" when the app stops would not be
// sent any more. Opening the database puts it back to "pending".
TEST_F(ScheduledShiftTest, RowsLeftInFlightGoBackToPendingWhenTheDatabaseOpens) {
  const Row r = create();
  waitTask(store().claim({r.id}));
  close();
  open();
  EXPECT_EQ(row(r.clientShiftId).syncStatus, "pending");
}

}  // namespace
