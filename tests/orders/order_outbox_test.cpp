/*
 * Runs the order outbox from database row to HTTP request and back: a test inserts sales, starts a
 * flush or an immediate send, and then reads the rows and the requests that the fake recorded. The
 * fixture gives checkout a standing route that accepts orders, and replies scripted by a test are
 * used up in order before that route answers again. A row goes from pending through syncing to
 * synced, failed or rejected, and the tests tell a failure that stops the run from a refusal that
 * ends one order. Retry gaps and time limits follow the test clock, so a test has to advance it to
 * make them pass.
 */
#include <QTest>
#include <nlohmann/json.hpp>

#include "enviroment/enviroment.h"
#include "orders_test_support.h"
#include "services/app_log.h"
#include "services/store_hooks.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"

namespace {

using Json = nlohmann::ordered_json;
using Reply = FakeBackOffice::Reply;

// The outbox against the back-office fake, with the program's endpoints pointing at it.
class OrderOutboxTest : public OrdersDbTest {
 protected:
  void SetUp() override {
    OrdersDbTest::SetUp();
    ASSERT_TRUE(server.isListening());
    const QString base = server.baseUrl();
    // The hook outlives SetUp, so it holds the address by value. It answers SERVER_URL alone, and
    // the checkout address has to be derived from that base.
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    // The order matters: the reset drops settings left by an earlier test, and the load then reads
    // through the hook installed above.
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
    // Ends the test here if the endpoint does not point at the fake; without this the post counts
    // further down would fail with no clear reason.
    ASSERT_EQ(Enviroment::checkoutUrl(), server.url(QStringLiteral("checkout")));
    // The standing answer. The order number has spaces around it, so a row that ends up with AB07
    // also shows that the text was trimmed.
    server.route(QStringLiteral("checkout"), Reply::json({{"response", Json::array({{{"inserted_id", 77}, {"ordergenerateid", " AB07 "}}})}}));
  }
  void TearDown() override {
    // Hook and settings are shared by the whole process. Left in place, they would give the next
    // test the address of a fake that no longer exists.
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    OrdersDbTest::TearDown();
  }

  // Goes through OrderRecords, so the row starts as pending with its own client id and times. The
  // payload decides whether the row can be sent at all.
  qint64 add(const QString& payload = QStringLiteral(R"({"total":12.5})")) {
    return waitTask(OrderRecords(*db).insertOrder(sale(payload))).id;
  }
  // Reads the database again on each call, so a copy taken before a flush can be compared with the
  // row after it. The id must exist, since the result is dereferenced unchecked.
  OrderTableData row(qint64 id) { return *waitTask(OrderRecords(*db).byId(id)); }
  // Builds a new outbox for each run, so what one run leaves for the next, such as a retry gap,
  // has to come from outside that object.
  OrderOutbox::FlushResult flush() { return waitTask(OrderOutbox(*db).flushDue()); }
  // Counts from the start of the test, not from the last flush; tests that loop over cases note
  // the count first and compare with that.
  qsizetype posts() const { return server.requestsTo(QStringLiteral("checkout")).size(); }

  FakeBackOffice server;
};

TEST_F(OrderOutboxTest, AcceptedOrderAdoptsTheServerIdsAndSendsTheClientId) {
  const qint64 id = add(QStringLiteral(R"({"total":12.5,"client_order_id":"stale"})"));
  const auto result = flush();
  EXPECT_EQ(result.sent, 1);
  EXPECT_FALSE(result.stopped);
  const OrderTableData r = row(id);
  EXPECT_EQ(r.syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(r.serverOrderId, 77);
  EXPECT_EQ(r.orderNumber, QStringLiteral("AB07"));
  EXPECT_EQ(r.lastSyncAt, r.updatedAt);
  EXPECT_FALSE(r.lastError);
  ASSERT_EQ(posts(), 1);
  const Json body = server.requestsTo(QStringLiteral("checkout")).first().json();
  // The payload was passed in with the client id "stale", but the body carries the id of the row.
  // The other fields, such as the total, go out as given.
  EXPECT_EQ(body["client_order_id"], r.clientOrderId->toStdString());
  EXPECT_EQ(body["total"], 12.5);
  EXPECT_EQ(flush().sent, 0);  // a synced row is never sent again
  EXPECT_EQ(posts(), 1);
}

// One reply and the row expected after a single flush. The name becomes part of the test name, so
// it has to be unique and made of letters, digits or underscores. An empty optional stands for a
// column without a value.
struct ReplyCase {
  const char* name;
  int status;
  Json body;
  const char* syncStatus;
  std::optional<qint64> serverId;
  std::optional<QString> orderNumber;
  std::optional<QString> lastError;
  // Stays 0 for an accepted order and becomes 1 for a failed or refused one: a final refusal by
  // the server counts as an attempt too.
  qint64 retryCount;
};

// The fixture already derives from the test base class, so the parameter comes in through the
// interface class instead of a second test base.
class OrderReplyTest : public OrderOutboxTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(OrderReplyTest, ReplyDecidesTheRow) {
  const ReplyCase& c = GetParam();
  // Takes precedence over the route from SetUp for one request, so it must be in place before the
  // flush.
  server.script(QStringLiteral("checkout"), Reply::json(c.body, c.status));
  const qint64 id = add();
  flush();
  const OrderTableData r = row(id);
  EXPECT_EQ(r.syncStatus, QString::fromLatin1(c.syncStatus));
  EXPECT_EQ(r.serverOrderId, c.serverId);
  EXPECT_EQ(r.orderNumber, c.orderNumber);
  EXPECT_EQ(r.lastError, c.lastError);
  EXPECT_EQ(r.retryCount, c.retryCount);
}

// Status 200 alone means accepted, whatever the body holds, so 201 is a failure. 400, 409 and 422
// are final and keep the server's message in the error text; the other codes here leave the row
// failed, with just the status. In an accepted body the id may be text: "901" gives 901, while
// "x1" leaves the id empty without failing the order. A number of blanks is empty after trimming
// and is not stored.
INSTANTIATE_TEST_SUITE_P(
    Replies, OrderReplyTest,
    ::testing::Values(
        ReplyCase{"okWithoutInsertedId", 200, Json{{"response", Json::array({Json::object()})}}, "synced", std::nullopt,
                  std::nullopt, std::nullopt, 0},
        ReplyCase{"okWithoutResponse", 200, Json{{"message", "ok"}}, "synced", std::nullopt, std::nullopt, std::nullopt, 0},
        ReplyCase{"okIdAsTextAndEmptyNumber", 200,
                  Json{{"response", Json::array({{{"inserted_id", "901"}, {"ordergenerateid", "  "}}})}}, "synced", 901,
                  std::nullopt, std::nullopt, 0},
        ReplyCase{"okIdNotANumber", 200, Json{{"response", Json::array({{{"inserted_id", "x1"}}})}}, "synced",
                  std::nullopt, std::nullopt, std::nullopt, 0},
        ReplyCase{"serverError", 500, Json{{"message", "boom"}}, "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 500"), 1},
        ReplyCase{"createdIsNotAccepted", 201, Json::object(), "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 201"), 1},
        ReplyCase{"timeoutStatusIsRetried", 408, Json::object(), "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 408"), 1},
        ReplyCase{"tooManyIsRetried", 429, Json::object(), "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 429"), 1},
        ReplyCase{"refused", 422, Json{{"message", "bad"}}, "rejected", std::nullopt, std::nullopt,
                  QStringLiteral("rejected: HTTP 422 bad"), 1},
        ReplyCase{"badRequestIsFinal", 400, Json{{"message", "bad"}}, "rejected", std::nullopt, std::nullopt,
                  QStringLiteral("rejected: HTTP 400 bad"), 1},
        ReplyCase{"conflictIsFinal", 409, Json{{"message", "taken"}}, "rejected", std::nullopt, std::nullopt,
                  QStringLiteral("rejected: HTTP 409 taken"), 1},
        // the server never read the order: an expired session, a web firewall, a proxy in a deploy
        ReplyCase{"unauthorizedIsRetried", 401, Json{{"message", "Unauthenticated."}}, "failed", std::nullopt,
                  std::nullopt, QStringLiteral("HTTP 401"), 1},
        ReplyCase{"forbiddenIsRetried", 403, Json{{"message", "Forbidden"}}, "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 403"), 1},
        ReplyCase{"notFoundIsRetried", 404, Json{{"message", "Not found"}}, "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 404"), 1},
        ReplyCase{"goneIsRetried", 410, Json::object(), "failed", std::nullopt, std::nullopt,
                  QStringLiteral("HTTP 410"), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OrderOutboxTest, ASaleRefusedBeforeTheServerReadItIsDeliveredOnceItAnswers) {
  // Each pass ends with its sale synced, so the flushes of the next pass find no row but their
  // own.
  for (const int status : {401, 403, 404}) {
    SCOPED_TRACE(status);
    server.script(QStringLiteral("checkout"), Reply::text(QStringLiteral("<html>no</html>"), status));
    const qint64 id = add();
    const qsizetype before = posts();
    EXPECT_TRUE(flush().stopped);
    EXPECT_EQ(row(id).syncStatus, QStringLiteral("failed"));
    // A failed row is not due before its gap has passed. Without this step the second flush would
    // pass it over and send nothing.
    clock.advance(OrderOutbox::kRetryGapMs);
    EXPECT_EQ(flush().sent, 1);
    EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));
    EXPECT_EQ(row(id).serverOrderId, 77);
    // One post was refused and one accepted.
    EXPECT_EQ(posts(), before + 2);
  }
}

// The result of a flush that runs while the test moves the clock.
struct TimedFlush {
  // Empty while the flush is running, which is how the test sees whether it has ended.
  std::optional<OrderOutbox::FlushResult> result;
};
// The outbox is taken by value so that it lives in the coroutine's frame until the flush ends,
// even when the caller passed a temporary. The target is a bare pointer and must outlive the task.
QCoro::Task<void> flushInto(OrderOutbox outbox, TimedFlush* into) { into->result = co_await outbox.flushDue(); }

TEST_F(OrderOutboxTest, AReplyThatTricklesWithoutAnEndStopsAtTheDeadline) {
  server.script(QStringLiteral("checkout"), Reply::trickling(5));
  const qint64 first = add();
  clock.advanceSeconds(1);
  const qint64 second = add();
  TimedFlush run;
  QCoro::Task<void> task = flushInto(OrderOutbox(*db), &run);
  // The wait runs the event loop, which lets the flush and the fake make progress. The clock must
  // stand still until the request has arrived, or the time counted below would not belong to the
  // request.
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == 1; }, 5000));
  // every byte restarts the silence limit; only the deadline ends the call. The clock moves in
  // steps far shorter than that limit, each after some bytes came in, and never after the end.
  qint64 waited = 0;
  // Ends when the run has a result or the whole deadline has been used up. The equality check
  // after the loop needs a deadline that is a multiple of 5000 ms, since waited grows in such
  // steps.
  while (!run.result && waited < ApiProvider::kDeadlineMs) {
    QTest::qWait(20);
    if (run.result) break;
    clock.advance(5000);
    waited += 5000;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.result.has_value(); }, 5000));
  EXPECT_EQ(waited, ApiProvider::kDeadlineMs);  // not ended sooner by the silence limit
  EXPECT_TRUE(run.result->stopped);
  EXPECT_EQ(row(first).syncStatus, QStringLiteral("failed"));
  // A call cut off at the deadline leaves the same text as a dropped connection.
  EXPECT_EQ(row(first).lastError, QStringLiteral("Exception: No Internet connection."));
  // the next run is not held by the one before: it sends the next sale (the first waits out its
  // retry gap)
  const auto next = flush();
  // The stopped run put the second sale back, so it is due at once. The scripted reply is used up,
  // and the standing route accepts the sale.
  EXPECT_EQ(next.sent, 1);
  EXPECT_EQ(row(second).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(row(first).syncStatus, QStringLiteral("failed"));
}

TEST_F(OrderOutboxTest, AReplyNestedTooDeeplyIsRefusedAndTheSaleStaysDue) {
  // 200 KB of brackets, 100,000 deep: copying such a tree overflows the stack
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  FakeBackOffice::Reply reply;
  reply.body = deep;
  server.script(QStringLiteral("checkout"), reply);
  // The test reads the log back, so it needs a directory of its own. The directory hook is shared
  // and is saved to be restored.
  QTemporaryDir logDir;
  const auto previousLog = AppLogFile::directory;
  // Holds a reference to a local variable, so the hook must be replaced before the function is
  // left.
  AppLogFile::directory = [&logDir] { return logDir.path(); };
  AppLogFile::resetForTesting();
  const qint64 id = add();
  const auto result = flush();
  // Lets pending log writes finish while the hook still points at the temporary directory. The
  // restore comes before the assertion below that can leave the function early.
  AppLogFile::waitForIdle();
  AppLogFile::directory = previousLog;
  AppLogFile::resetForTesting();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(row(id).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(row(id).lastError, QStringLiteral("Exception: ") + ApiProvider::kUnreadableReply);
  QFile log(logDir.filePath(AppLogFile::fileName));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The row keeps a general text, while the log also names the address and the nesting limit.
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(
      QStringLiteral("Method.post %1: reply refused: JSON nested deeper than 64 levels refused").arg(server.url(QStringLiteral("checkout")))));
  // An unreadable reply leaves the sale failed, not rejected, so it is sent again after the gap.
  clock.advance(OrderOutbox::kRetryGapMs);
  EXPECT_EQ(flush().sent, 1);
  EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));
}

TEST_F(OrderOutboxTest, ServerErrorStopsTheRun) {
  server.script(QStringLiteral("checkout"), Reply::json({{"message", "boom"}}, 500));
  const qint64 first = add();
  clock.advanceSeconds(1);
  const qint64 second = add();
  const auto result = flush();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.error, QStringLiteral("HTTP 500"));
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(row(first).syncStatus, QStringLiteral("failed"));
  // The second sale was not posted, so it shows no trace of the failure and needs no retry gap.
  EXPECT_EQ(row(second).syncStatus, QStringLiteral("pending"));
}

TEST_F(OrderOutboxTest, AStoppedRunKeepsWhatWasTakenAndPutsTheRestBackAsItWas) {
  // The run claims its rows together and writes the accepted replies at its end.
  const qint64 taken = add();
  clock.advanceSeconds(1);
  const qint64 failing = add();
  clock.advanceSeconds(1);
  const qint64 waiting = add();
  clock.advanceSeconds(1);
  const qint64 retried = add();
  // Makes the row look like one that has failed three times. The update does not touch its time,
  // which the retry gap is counted from.
  waitTask(db->customStatement(
      QStringLiteral("UPDATE \"order_table\" SET \"sync_status\" = 'failed', \"retry_count\" = 3 WHERE \"id\" = %1")
          .arg(retried)));
  clock.advanceSeconds(30);  // past its retry gap: due again
  const OrderTableData retriedBefore = row(retried);
  // Scripted replies are used in order: the oldest sale is accepted with id 6, the second gets the
  // 500. The run stops there, so two posts are made and the last two sales never leave.
  server.script(QStringLiteral("checkout"), Reply::json({{"response", Json::array({{{"inserted_id", 6}}})}}));
  server.script(QStringLiteral("checkout"), Reply::json({{"message", "boom"}}, 500));
  const auto result = flush();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(posts(), 2);
  EXPECT_EQ(row(taken).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(row(taken).serverOrderId, 6);
  EXPECT_EQ(row(failing).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(row(failing).retryCount, 1);
  EXPECT_EQ(row(waiting).syncStatus, QStringLiteral("pending"));
  EXPECT_EQ(row(waiting).retryCount, 0);
  // claimed but never posted: failed as before, with its count and its time
  EXPECT_EQ(row(retried).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(row(retried).retryCount, 3);
  // A new time here would start the retry gap again and hold the row back for a failure it had no
  // part in.
  EXPECT_EQ(row(retried).updatedAt, retriedBefore.updatedAt);

  clock.advanceSeconds(30);
  const auto next = flush();
  EXPECT_FALSE(next.stopped);
  // The sale that failed has waited 30 seconds, more than its gap of 20, and the other two were
  // already due. With the two posts of the first run that makes five.
  EXPECT_EQ(next.sent, 3);
  for (const qint64 id : {failing, waiting, retried}) EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(posts(), 5);
}

TEST_F(OrderOutboxTest, TransportFailureStopsTheRunWithItsText) {
  // A route, not a script: one scripted drop would be used up by the first attempt, and a repeat
  // by the client would then be accepted. The number of posts is left unchecked for the same
  // reason.
  server.route(QStringLiteral("checkout"), Reply::dropped());  // the client may retry a dropped request once
  const qint64 first = add();
  clock.advanceSeconds(1);
  const qint64 second = add();
  const auto result = flush();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(row(first).syncStatus, QStringLiteral("failed"));
  EXPECT_EQ(row(first).lastError, QStringLiteral("Exception: No Internet connection."));
  // A repeat inside the client does not count; the row records one failed attempt per send.
  EXPECT_EQ(row(first).retryCount, 1);
  EXPECT_EQ(row(second).syncStatus, QStringLiteral("pending"));
}

TEST_F(OrderOutboxTest, RefusedOrderDoesNotHoldBackTheNext) {
  server.script(QStringLiteral("checkout"), Reply::json({{"message", "Unprocessable"}}, 422));
  const qint64 refused = add();
  clock.advanceSeconds(1);
  const qint64 next = add();
  const auto result = flush();
  // A 422 ends this order but not the run, unlike a 500, so the next sale still goes out in the
  // same flush.
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.rejected, 1);
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(row(refused).syncStatus, QStringLiteral("rejected"));
  EXPECT_EQ(row(refused).lastError, QStringLiteral("rejected: HTTP 422 Unprocessable"));
  EXPECT_EQ(row(next).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(flush().sent, 0);  // a rejected row is not sent again
  EXPECT_EQ(posts(), 2);
}

TEST_F(OrderOutboxTest, RowsWithoutAUsablePayloadAreRejectedWithoutARequest) {
  OrderTableCompanion none = sale();
  // A field set to an empty optional stores no value, which is a different case from the empty
  // text below.
  none.payloadJson = std::optional<QString>();
  const qint64 missing = waitTask(OrderRecords(*db).insertOrder(none)).id;
  const qint64 empty = add(QString());
  const qint64 broken = add(QStringLiteral("[1, 2"));
  const qint64 good = add();
  const auto result = flush();
  EXPECT_EQ(result.rejected, 3);
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(row(missing).syncStatus, QStringLiteral("rejected"));
  EXPECT_EQ(row(missing).lastError, QStringLiteral("rejected: the order has no payload"));
  // An HTTP refusal would have made this 1.
  EXPECT_EQ(row(missing).retryCount, 0);  // nothing was pushed
  EXPECT_EQ(row(empty).syncStatus, QStringLiteral("rejected"));
  EXPECT_EQ(row(broken).lastError, QStringLiteral("rejected: the payload is not a JSON object"));
  EXPECT_EQ(row(good).syncStatus, QStringLiteral("synced"));
  // The three unusable rows neither reach the server nor stop the run, so the good sale is the one
  // request.
  EXPECT_EQ(posts(), 1);
}

TEST_F(OrderOutboxTest, FailedRowWaitsTwentySecondsForTheFlushButNotForTheImmediateSend) {
  server.script(QStringLiteral("checkout"), Reply::json(Json::object(), 503));
  const qint64 id = add();
  flush();
  ASSERT_EQ(row(id).syncStatus, QStringLiteral("failed"));
  // Set from the row's stored time, because the gap is counted from there. At 19000 ms the row is
  // one second short; at 20000 ms the gap is over and the row is due.
  clock.setNowMs(row(id).updatedAt.toMSecsSinceEpoch() + 19000);
  auto result = flush();
  EXPECT_EQ(result.passedOver, 1);
  EXPECT_EQ(posts(), 1);
  clock.setNowMs(row(id).updatedAt.toMSecsSinceEpoch() + 20000);
  result = flush();
  EXPECT_EQ(result.sent, 1);
  EXPECT_EQ(posts(), 2);
  EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));

  server.script(QStringLiteral("checkout"), Reply::json(Json::object(), 503));
  const qint64 sale2 = add();
  flush();
  ASSERT_EQ(row(sale2).retryCount, 1);
  // The clock has not moved since the failure, so a flush would pass this row over. The immediate
  // send ignores the gap and returns the order number.
  EXPECT_EQ(waitTask(OrderOutbox(*db).sendNow(*row(sale2).clientOrderId)), QStringLiteral("AB07"));
  EXPECT_EQ(row(sale2).syncStatus, QStringLiteral("synced"));
}

TEST_F(OrderOutboxTest, OneRunPostsAtMostFifty) {
  OrderRecords records(*db);
  // The clock stands still, so the sixty rows share one creation time and the lowest id counts as
  // the oldest.
  for (int i = 0; i < 60; ++i) waitTask(records.insertOrder(sale()));
  const auto result = flush();
  EXPECT_EQ(result.sent, 50);
  EXPECT_EQ(posts(), 50);
  // The rows beyond the limit of 50 stay pending for a later run: 60 - 50 = 10.
  EXPECT_EQ(waitTask(db->select(db->orderTable).where(db->orderTable.syncStatus.equals(QStringLiteral("pending"))).count()), 10);
  // the oldest went first
  const auto sent = server.requestsTo(QStringLiteral("checkout"));
  EXPECT_EQ(sent.first().json()["client_order_id"], row(1).clientOrderId->toStdString());
}

TEST_F(OrderOutboxTest, FlushAndImmediateSendStartedTogetherPostOnce) {
  const qint64 id = add();
  OrderOutbox outbox(*db);
  auto flushing = outbox.flushDue();
  // Both tasks are started before either is waited for, so the two sends compete for the same row.
  auto pushing = outbox.pushNow(*row(id).clientOrderId);
  const auto flushed = waitTask(std::move(flushing));
  // Its result is not checked, but the task uses the outbox and has to finish before that goes out
  // of scope.
  waitTask(std::move(pushing));
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(flushed.sent, 1);
  EXPECT_EQ(row(id).syncStatus, QStringLiteral("synced"));
}

TEST_F(OrderOutboxTest, ImmediateSendGivesUpAfterItsTimeOutAndTheSendGoesOn) {
  server.script(QStringLiteral("checkout"), Reply::neverAnswers());
  const qint64 id = add();
  const QString client = *row(id).clientOrderId;
  OrderOutbox outbox(*db);
  // The outer optional tells whether the call has returned, the inner one whether it brought an
  // order number.
  std::optional<std::optional<QString>> number;
  // A coroutine lambda reaches its captures through the lambda object, so that object is kept in a
  // variable for as long as the task may run.
  auto waiter = [&]() -> QCoro::Task<void> { number = co_await outbox.pushNow(client); };
  auto task = waiter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == 1; }, 5000));
  // The limit is 4000 ms: at 3999 the caller still waits, and one more millisecond ends the wait.
  // Events are processed in between so that a timer firing too early would show.
  clock.advance(3999);
  QCoreApplication::processEvents();
  EXPECT_FALSE(number);
  clock.advance(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return number.has_value(); }, 5000));
  EXPECT_FALSE(*number);
  // Giving up ends the wait, not the request. The row stays claimed until the request itself has
  // an outcome.
  EXPECT_EQ(row(id).syncStatus, QStringLiteral("syncing"));
  // the silent request fails at its own limit; the row then waits for a flush
  clock.advance(ApiProvider::kSilenceTimeoutMs);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row(id).syncStatus == QStringLiteral("failed"); }, 5000));
  EXPECT_EQ(row(id).lastError, QStringLiteral("Exception: No Internet connection."));
}

TEST_F(OrderOutboxTest, ReplyIsAppliedOnlyToARowStillSyncing) {
  // What happens to a row during its send wins over the send's outcome.
  struct Case {
    const char* name;
    Reply reply;
    // Changes the row while its request is open, as another part of the program could.
    std::function<void(AppDatabase&, qint64)> meanwhile;
    const char* syncStatus;
    const char* orderStatus;
  };
  const std::vector<Case> cases{
      {"voidMarkedSyncedThenTheSendFails", Reply::neverAnswers(),
       [](AppDatabase& d, qint64 id) { waitTask(OrderRecords(d).setOrderStatus(id, QStringLiteral("voided"), true)); },
       "synced", "voided"},
      {"putBackToPendingThenTheSendFails", Reply::neverAnswers(),
       [](AppDatabase& d, qint64 id) { waitTask(OrderRecords(d).setSyncStatus(id, QStringLiteral("pending"))); },
       "pending", "active"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.script(QStringLiteral("checkout"), c.reply);
    const qint64 id = add();
    const qsizetype before = posts();
    OrderOutbox outbox(*db);
    auto flushing = outbox.flushDue();
    // The request must be out before the row is changed, otherwise the change would come before
    // the claim and not during the send.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts() == before + 1; }, 5000));
    ASSERT_EQ(row(id).syncStatus, QStringLiteral("syncing"));
    c.meanwhile(*db, id);
    clock.advance(ApiProvider::kSilenceTimeoutMs);  // the silent request fails
    const auto result = waitTask(std::move(flushing));
    EXPECT_TRUE(result.stopped);
    const OrderTableData r = row(id);
    EXPECT_EQ(r.syncStatus, QString::fromLatin1(c.syncStatus));
    EXPECT_EQ(r.orderStatus, QString::fromLatin1(c.orderStatus));
    // No retry and no error text: the failed outcome leaves no mark on the row, although the run
    // itself still reports that it stopped.
    EXPECT_EQ(r.retryCount, 0);
    EXPECT_FALSE(r.lastError);
    // Settles what this case left behind; a row still pending would be picked up by the flush of a
    // later case and upset its post count.
    waitTask(db->customStatement(QStringLiteral("UPDATE \"order_table\" SET \"sync_status\" = 'synced'")));
  }
}

TEST_F(OrderOutboxTest, ImmediateSendOfAnUnknownOrSentRow) {
  OrderOutbox outbox(*db);
  // An unknown client id gives an empty result, not an exception, and makes no request.
  EXPECT_FALSE(waitTask(outbox.pushNow(QStringLiteral("unknown"))));
  const qint64 id = add();
  EXPECT_EQ(waitTask(outbox.pushNow(*row(id).clientOrderId)), QStringLiteral("AB07"));
  EXPECT_EQ(waitTask(outbox.pushNow(*row(id).clientOrderId)), QStringLiteral("AB07"));  // read back, not resent
  EXPECT_EQ(posts(), 1);
}

TEST_F(OrderOutboxTest, DemoAccountTakesEachClientIdOnce) {
  // A second fake with the demo rules, called through the API client directly; the outbox has no
  // part here.
  FakeBackOffice demo;
  installDemoAccount(demo);
  ApiProvider api;
  const Json order{{"client_order_id", "c-1"}, {"total", 3.5}};
  const ApiReply first = waitTask(api.post(demo.url(QStringLiteral("checkout")), order));
  const ApiReply again = waitTask(api.post(demo.url(QStringLiteral("checkout")), order));
  const ApiReply other = waitTask(api.post(demo.url(QStringLiteral("checkout")), Json{{"client_order_id", "c-2"}}));
  ASSERT_EQ(first.statusCode, 200);
  // A repeat with the same client id gets the first order's id back, so sending again after a lost
  // reply does not create a second order.
  EXPECT_EQ(first.data["response"][0]["inserted_id"], again.data["response"][0]["inserted_id"]);
  EXPECT_NE(first.data["response"][0]["inserted_id"], other.data["response"][0]["inserted_id"]);
  EXPECT_TRUE(first.data["response"][0]["ordergenerateid"].is_string());
}

}  // namespace
