/*
 * Exercises the queue of time punches from insert to upload. Rows are written to the punch table,
 * pushDuePunches posts the due ones to the fake back office, and the tests read the rows back to
 * see which status, error text and retry count the answer left. A usual test adds punches, forces
 * a state with setRow where needed, sets the server's answer, pushes and re-reads. The fake clock
 * moves only when a test advances it, so waiting times and updatedAt are checked exactly.
 */
#include <QSignalSpy>
#include <QUuid>

#include "features/time_clock/repository/punch_repository.h"
#include "services/storage.h"
#include "tables/time_punch_table.h"
#include "time_test_support.h"

namespace {

class TimePunchTest : public TimeTablesTest {
 protected:
  // A pending punch with its payload, punched at `at`.
  qint64 addPunch(const QDateTime& at, qint64 staff = 7, const QString& type = QStringLiteral("clock_in")) {
    // Columns not set here are left to the SQL defaults, which the first test checks through this
    // helper.
    TimePunchTableCompanion c;
    c.clientPunchId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c.staffId = staff;
    c.staffName = QStringLiteral("Ana");
    c.type = type;
    c.punchedAt = at;
    c.deviceAt = at;
    // Filled last because payloadOf is handed the companion itself, so the columns above must
    // already hold their values.
    c.payloadJson = std::optional<QString>(QString::fromStdString(TimePunchStore::payloadOf(c, at).dump()));
    return waitTask(TimePunchStore(*db).insertPunch(c));
  }
  // Reads the database anew on each call, so a check sees what a push stored and not an earlier
  // copy.
  TimePunchTableData row(qint64 id) {
    const auto& t = db->timePunchTable;
    return waitTask(db->select(t).where(t.id.equals(id)).getSingle());
  }
  // Writes straight to the table, past the store, to put a row into a state that would otherwise
  // need a push. Columns absent from the companion keep their values.
  void setRow(qint64 id, const TimePunchTableCompanion& c) {
    const auto& t = db->timePunchTable;
    waitTask(db->update(t).where(t.id.equals(id)).write(c));
  }
  PunchPushResult push() { return waitTask(pushDuePunches(*db, api, server.url(QStringLiteral("timeclock/punch")))); }
  // Keeps the order of the request, so callers can check the order of sending as well as the ids.
  static Json sentIds(const FakeBackOffice::Request& r) {
    Json ids = Json::array();
    // Named so that it outlives the loop; iterating over r.json()["punches"] directly could leave
    // a reference into a destroyed temporary.
    const Json body = r.json();
    for (const auto& p : body["punches"]) ids.push_back(p["client_punch_id"]);
    return ids;
  }
};

TEST_F(TimePunchTest, InsertChecksRequiredColumnsAndTakesSqlDefaults) {
  // Caught by hand because the message is examined: one exception has to name all five missing
  // columns, not just the first.
  try {
    waitTask(TimePunchStore(*db).insertPunch(TimePunchTableCompanion{.staffName = QStringLiteral("Ana")}));
    FAIL() << "insert without required columns went through";
  } catch (const tables::InvalidDataException& e) {
    const QString text = QString::fromUtf8(e.what());
    for (const char* field : {"clientPunchId", "staffId", "type", "punchedAt", "deviceAt"}) {
      EXPECT_TRUE(text.contains(QLatin1String(field))) << field << " missing in " << text.toStdString();
    }
  }
  const auto r = row(addPunch(utc(9, 0)));
  EXPECT_EQ(r.syncStatus, "pending");
  EXPECT_EQ(r.retryCount, 0);
  EXPECT_EQ(r.source, "staff");
  EXPECT_EQ(r.deviceId, "");
  EXPECT_FALSE(r.breakPaid);
  EXPECT_FALSE(r.skewStale);
  EXPECT_EQ(r.clockSkewSeconds, 0);
  EXPECT_FALSE(r.serverPunchId || r.note || r.adjustsPunchId || r.lastError);
  // A repeated client id is refused by SQLite and nothing is written.
  TimePunchTableCompanion again = r.toCompanion();
  // The id is made absent so that SQLite assigns a new one. With the old id kept, the primary key
  // would clash and the test would no longer prove that the client id is unique.
  again.id = tables::Value<qint64>();
  EXPECT_THROW(waitTask(TimePunchStore(*db).insertPunch(again)), tables::DatabaseException);
  // One row in total: neither the insert without required columns nor the repeated one left
  // anything behind.
  EXPECT_EQ(waitTask(db->select(db->timePunchTable).count()), 1);
}

TEST_F(TimePunchTest, ReadsOrderByPunchTimeAndCountUnsynced) {
  // Inserted out of time order, so a read sorted by row id would give late, early, other and fail
  // below.
  const qint64 late = addPunch(utc(12, 0), 7);
  const qint64 early = addPunch(utc(8, 0), 7);
  const qint64 other = addPunch(utc(10, 0), 9);
  TimePunchStore store(*db);
  auto all = waitTask(store.allPunches());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, early);
  EXPECT_EQ(all[1].id, other);
  EXPECT_EQ(all[2].id, late);
  auto mine = waitTask(store.memberPunches(7));
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].id, early);
  // A period reaches one day back from its start and stops before its end.
  auto period = waitTask(store.punchesOfPeriod(utc(8, 0, 0, QDate(2025, 3, 8)), utc(12, 0)));
  // One day back from 8 March 08:00 is 7 March 08:00, exactly the early punch, so that edge is
  // included. The late punch sits exactly on the end, 12:00, and is excluded.
  ASSERT_EQ(period.size(), 2u);
  EXPECT_EQ(period[0].id, early);
  EXPECT_EQ(period[1].id, other);

  // After these two writes just the early punch is still pending; synced and rejected rows both
  // drop out of the unsynced count.
  setRow(late, TimePunchTableCompanion{.syncStatus = QStringLiteral("synced")});
  setRow(other, TimePunchTableCompanion{.syncStatus = QStringLiteral("rejected")});
  EXPECT_EQ(waitTask(db->select(db->timePunchTable).where(db->timePunchTable.syncStatus.isIn(std::vector<QString>{"pending", "failed"})).count()), 1);
  auto watched = store.watchUnsyncedCount();
  // The spy is connected before the event loop runs again, so the first update is not missed;
  // latest() is read once that update has arrived.
  QSignalSpy spy(watched.get(), &tables::WatchNotifier::updated);
  ASSERT_TRUE(spy.wait(5000));
  EXPECT_EQ(watched->latest(), 1);
}

// One HTTP status given to a whole batch, with the state that both of its rows must end in.
struct StatusCase {
  int status;
  const char* syncStatus;
  const char* lastError;  // nullptr: cleared
  // Added to the count a row already had: after a 500 the row with 2 retries has 3 and the fresh
  // one has 1.
  int retryAdded;
};

class PunchReplyTest : public TimePunchTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PunchReplyTest, BatchOutcomeFollowsTheStatus) {
  const auto c = GetParam();
  const qint64 a = addPunch(utc(9, 0));
  const qint64 b = addPunch(utc(10, 0));
  // Failed exactly 20 seconds ago, which makes this row due again and puts it in the same batch as
  // the fresh one. Its old error text shows whether a success clears lastError.
  setRow(a, TimePunchTableCompanion{.syncStatus = QStringLiteral("failed"), .retryCount = 2,
                                     .lastError = std::optional<QString>(QStringLiteral("HTTP 502")),
                                     .updatedAt = clock.now().addSecs(-20)});
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "x"}}, c.status));
  push();
  // A single request means that none of these statuses makes the push resend the rows one by one.
  ASSERT_EQ(server.requestsTo(QStringLiteral("timeclock/punch")).size(), 1u);
  for (qint64 id : {a, b}) {
    const auto r = row(id);
    EXPECT_EQ(r.syncStatus, c.syncStatus) << c.status;
    EXPECT_EQ(r.lastError, c.lastError ? std::optional<QString>(QString::fromUtf8(c.lastError)) : std::nullopt);
    EXPECT_EQ(r.retryCount, (id == a ? 2 : 0) + c.retryAdded);
    EXPECT_EQ(r.updatedAt, clock.now());
  }
}

// A 400 is not in the list because it splits the batch, which the next test covers. The last
// argument names the cases Http200, Http500 and so on.
INSTANTIATE_TEST_SUITE_P(Statuses, PunchReplyTest,
                         ::testing::Values(StatusCase{200, "synced", nullptr, 0},
                                           StatusCase{500, "failed", "HTTP 500", 1},
                                           StatusCase{401, "failed", "HTTP 401", 1},
                                           StatusCase{403, "failed", "HTTP 403", 1}),
                         [](const auto& info) { return "Http" + std::to_string(info.param.status); });

TEST_F(TimePunchTest, A400ResendsOneByOneAndRejectsOnlyTheRefusedRow) {
  const qint64 a = addPunch(utc(9, 0));
  const qint64 bad = addPunch(utc(10, 0));
  const qint64 c = addPunch(utc(11, 0));
  const QString badId = row(bad).clientPunchId;
  // Refuses whichever request contains the bad punch, so the batch gets a 400 and later the bad
  // punch alone gets another, while the other two pass.
  server.route(QStringLiteral("timeclock/punch"), [badId](const FakeBackOffice::Request& req) {
    const Json body = req.json();
    for (const auto& p : body["punches"]) {
      if (p["client_punch_id"] == badId.toStdString()) return Reply::json({{"message", "bad punch"}}, 400);
    }
    return Reply::json({{"message", "ok"}});
  });
  const auto result = push();
  // One batch of three plus three single sends.
  EXPECT_EQ(result.requests, 4);
  EXPECT_EQ(result.synced, 2);
  EXPECT_EQ(result.rejected, 1);
  EXPECT_EQ(row(a).syncStatus, "synced");
  EXPECT_EQ(row(c).syncStatus, "synced");
  EXPECT_EQ(row(bad).syncStatus, "rejected");
  EXPECT_EQ(row(bad).lastError, QStringLiteral("rejected: HTTP 400"));
  // Refused in the batch and again alone, yet counted as one retry.
  EXPECT_EQ(row(bad).retryCount, 1);
  // Final: never picked again.
  server.clearLog();
  // Well past the 20 seconds a failed row waits, so the silence that follows comes from the
  // rejected status and not from the delay.
  clock.advanceSeconds(60);
  push();
  EXPECT_TRUE(server.requests().isEmpty());
}

// A 200 that is not the time clock's own answer (a proxy's page, a JSON list, the page a 307/308
// led to) says nothing of the punches, whether it answers the batch or a punch sent alone after a
// refusal: they are kept and the next push delivers them.
class PunchPageTest : public TimePunchTest, public ::testing::WithParamInterface<FakeBackOffice::NotTheRoutesOwn> {};

TEST_P(PunchPageTest, AnAnswerNotTheRoutesOwnKeepsThePunches) {
  const QString path = QStringLiteral("timeclock/punch");
  const qint64 a = addPunch(utc(9, 0));
  const qint64 b = addPunch(utc(10, 0));
  server.route(path, Reply::json({{"message", "ok"}}));
  // The scripted answer serves one request and goes before the standing route, which answers again
  // afterwards.
  server.scriptNotTheRoutesOwn(path, GetParam());
  auto result = push();
  EXPECT_EQ(result.synced, 0);
  for (qint64 id : {a, b}) {
    EXPECT_EQ(row(id).syncStatus.toStdString(), "failed");
    EXPECT_EQ(row(id).retryCount, 1);
  }

  // the batch refused by the route itself, the first punch sent alone answered by such a page
  clock.advanceSeconds(20);
  // Scripted answers are used in order: the 400 goes to the batch, the page to punch a sent alone,
  // and punch b falls through to the standing route and is synced.
  server.script(path, Reply::json({{"message", "bad punch"}}, 400));
  server.scriptNotTheRoutesOwn(path, GetParam());
  result = push();
  EXPECT_EQ(result.synced, 1);
  // The 400 for the batch rejects nobody by itself; a row is rejected when its own single request
  // is refused.
  EXPECT_EQ(result.rejected, 0);
  EXPECT_EQ(row(a).syncStatus.toStdString(), "failed");
  EXPECT_EQ(row(b).syncStatus.toStdString(), "synced");

  // Punch a failed again in the last push, so it needs another 20 seconds before it is due.
  clock.advanceSeconds(20);
  result = push();
  EXPECT_EQ(result.synced, 1);
  EXPECT_EQ(row(a).syncStatus.toStdString(), "synced");
  const QList<FakeBackOffice::Request> sent = server.requestsTo(path);
  // One batch, then a batch and two single sends, then the final push: 1 + 3 + 1.
  ASSERT_EQ(sent.size(), 5);
  EXPECT_EQ(sentIds(sent.last()), Json::array({row(a).clientPunchId.toStdString()}));
}

INSTANTIATE_TEST_SUITE_P(Pages, PunchPageTest, ::testing::ValuesIn(FakeBackOffice::kNotTheRoutesOwn),
                         [](const auto& info) { return std::string(FakeBackOffice::nameOf(info.param)); });

TEST_F(TimePunchTest, TheTwoHundredAndFirstDuePunchWaitsForTheNextPush) {
  std::vector<qint64> ids;
  // Inserted newest first: the order of sending is by punch time.
  for (int i = 200; i >= 0; --i) ids.push_back(addPunch(utc(0, 0).addSecs(i * 60)));
  // The first insert has i = 200 and is punched at 03:20, the last has i = 0 and is punched at
  // 00:00. Sending by row id would therefore leave out the oldest punch instead of the newest.
  const qint64 newest = ids.front();
  const qint64 oldest = ids.back();
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  push();
  auto sent = server.requestsTo(QStringLiteral("timeclock/punch"));
  ASSERT_EQ(sent.size(), 1u);
  const Json first = sentIds(sent[0]);
  EXPECT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front(), row(oldest).clientPunchId.toStdString());
  EXPECT_EQ(row(newest).syncStatus, "pending");
  // No clock step is needed: the row left over is still pending, and the waiting time applies to
  // failed rows.
  push();
  sent = server.requestsTo(QStringLiteral("timeclock/punch"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sentIds(sent[1]), Json::array({row(newest).clientPunchId.toStdString()}));
  EXPECT_EQ(row(newest).syncStatus, "synced");
}

TEST_F(TimePunchTest, AFailedRowWaitsTwentySeconds) {
  const qint64 id = addPunch(utc(9, 0));
  setRow(id, TimePunchTableCompanion{.syncStatus = QStringLiteral("failed"), .updatedAt = clock.now()});
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  // The limit is checked from both sides: at 19 seconds nothing is sent, at exactly 20 the row
  // goes out.
  clock.advanceSeconds(19);
  push();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(row(id).syncStatus, "failed");
  clock.advanceSeconds(1);
  push();
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_EQ(row(id).syncStatus, "synced");
}

TEST_F(TimePunchTest, EmptyPayloadIsSentAsItsClientIdAndUnreadableOneIsRefusedAlone) {
  const qint64 empty = addPunch(utc(9, 0));
  const qint64 broken = addPunch(utc(10, 0));
  const qint64 fine = addPunch(utc(11, 0));
  setRow(empty, TimePunchTableCompanion{.payloadJson = std::optional<QString>(QString())});
  // A JSON array cut short, so parsing the stored payload fails.
  setRow(broken, TimePunchTableCompanion{.payloadJson = std::optional<QString>(QStringLiteral("[1,2"))});
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  push();
  const auto sent = server.requestsTo(QStringLiteral("timeclock/punch"));
  ASSERT_EQ(sent.size(), 1u);
  const Json punches = sent[0].json()["punches"];
  ASSERT_EQ(punches.size(), 2u);
  // Compares the whole object, so the client id must be its sole key.
  EXPECT_EQ(punches[0], (Json{{"client_punch_id", row(empty).clientPunchId.toStdString()}}));
  EXPECT_EQ(punches[1]["client_punch_id"], row(fine).clientPunchId.toStdString());
  // Rejected without being sent: the one request held the other two punches and was not held up by
  // this one.
  EXPECT_EQ(row(broken).syncStatus, "rejected");
  EXPECT_EQ(row(fine).syncStatus, "synced");
}

TEST_F(TimePunchTest, TransportFailureFailsTheBatchWithItsText) {
  const qint64 id = addPunch(utc(9, 0));
  server.route(QStringLiteral("timeclock/punch"), Reply::dropped());
  push();
  const auto r = row(id);
  EXPECT_EQ(r.syncStatus, "failed");
  // No HTTP status exists here, so the error text of the failed call is stored as it is.
  EXPECT_EQ(r.lastError, QStringLiteral("Exception: No Internet connection."));
  EXPECT_EQ(r.retryCount, 1);
}

TEST_F(TimePunchTest, EmptyAddressTouchesNothing) {
  const qint64 id = addPunch(utc(9, 0));
  // Called directly because the push() helper always passes the server's address.
  waitTask(pushDuePunches(*db, api, QString()));
  EXPECT_EQ(row(id).syncStatus, "pending");
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TimePunchTest, TwoPushesStartedTogetherPostEachRowOnce) {
  addPunch(utc(9, 0));
  addPunch(utc(10, 0));
  server.route(QStringLiteral("timeclock/punch"), Reply::json({{"message", "ok"}}));
  const QString url = server.url(QStringLiteral("timeclock/punch"));
  // The closure must stay in a named variable until the task ends, since the coroutine reaches db,
  // api and url through its captures.
  auto both = [&]() -> QCoro::Task<int> {
    // QCoro tasks begin running when called, so both pushes are under way before the first
    // co_await.
    auto one = pushDuePunches(*db, api, url);
    auto two = pushDuePunches(*db, api, url);
    const auto a = co_await std::move(one);
    const auto b = co_await std::move(two);
    co_return a.sent + b.sent;
  };
  EXPECT_EQ(waitTask(both()), 2);
  // Counted from what the server received, independently of the totals the two pushes report.
  size_t posted = 0;
  for (const auto& r : server.requestsTo(QStringLiteral("timeclock/punch"))) {
    const Json body = r.json();
    posted += body["punches"].size();
  }
  EXPECT_EQ(posted, 2u);
}

TEST_F(TimePunchTest, RowsLeftInFlightGoBackToPendingWhenTheDatabaseOpens) {
  const qint64 id = addPunch(utc(9, 0));
  setRow(id, TimePunchTableCompanion{.syncStatus = QStringLiteral("syncing")});
  // The file stays in place, so open() finds the same row. No push runs in between, which leaves
  // the opening itself as the step that resets the status.
  close();
  open();
  EXPECT_EQ(row(id).syncStatus, "pending");
}

}  // namespace
