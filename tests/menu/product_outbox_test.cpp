/*
 * Checks the outbox that keeps menu saves in a database table until the server takes them. A test
 * queues entries, calls flush() and reads the rows back: an entry starts as pending, is syncing
 * while its post is out, and ends as synced, as rejected for good, or as failed and due again
 * after a wait. A fake server logs the posts and answers them, and a fake clock moves the retry
 * wait along. The last two tests need no outbox: one reads server ids from reply bodies, the other
 * checks the demo account's answers to a save.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "menu_test_support.h"
#include "services/api_provider.h"
#include "support/fake_back_office/demo_account.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/wait_task.h"
#include "tables/product_sync_table.h"
#include "tables/product_table.h"

using Reply = FakeBackOffice::Reply;

class ProductOutboxTest : public MenuDbTest {
 protected:
  void SetUp() override {
    MenuDbTest::SetUp();
    // The clock is one instance for the whole process. TearDown sets it back to null, since this
    // one dies with the fixture and a later test would otherwise read a dead object.
    Clock::setInstance(&clock);
    outbox = std::make_unique<ProductOutbox>(*db, api);
    outbox->setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
    // The standing answer, a 200 without an id. A reply given through script() goes out once, and
    // the next post gets this one again.
    server.route(QStringLiteral("menu_add_update"), Reply::json({{"message", "ok"}}));
  }
  void TearDown() override {
    // The outbox was built on *db, so it goes before the base class takes the database down.
    outbox.reset();
    MenuDbTest::TearDown();
    Clock::setInstance(nullptr);
  }

  // The last argument of queueSave() is false, so no run starts by itself and the test decides
  // when flush() sends.
  qint64 queue(Json payload, std::optional<qint64> localId, bool isNew = false) {
    return await(outbox->queueSave(std::move(payload), localId, isNew, false));
  }
  ProductSyncTableData entry(qint64 id) {
    return await(db->select(db->productSyncTable).where(db->productSyncTable.id.equals(id)).getSingle());
  }
  std::vector<ProductSyncTableData> entries() {
    return await(db->select(db->productSyncTable).orderBy({db->productSyncTable.id.asc()}).get());
  }
  int posts() { return int(server.requestsTo(QStringLiteral("menu_add_update")).size()); }
  ProductOutbox::RunResult flush() { return await(outbox->flush()); }

  FakeClock clock;
  FakeBackOffice server;
  ApiProvider api;
  std::unique_ptr<ProductOutbox> outbox;
};

TEST_F(ProductOutboxTest, EachReplyDecidesTheEntryAndWhetherTheRunGoesOn) {
  // 400 and 403 settle the entry for good, and the run goes on to the second one. 404, 500 and a
  // missing server say nothing about the entry itself: it is marked failed, the run ends, and the
  // second entry stays pending.
  struct Case {
    const char* name;
    Reply reply;  // a dropped reply stands for no server at all
    const char* status;
    std::optional<QString> error;
    qint64 retries;
    bool runGoesOn;
  } cases[] = {
      {"200", Reply::json({{"id", 5}}), "synced", std::nullopt, 0, true},
      {"400", Reply::json({{"message", "bad"}}, 400), "rejected", QStringLiteral("rejected: HTTP 400"), 1, true},
      {"403", Reply::json({{"message", "no"}}, 403), "rejected", QStringLiteral("rejected: HTTP 403"), 1, true},
      {"404", Reply::json({{"message", "gone"}}, 404), "failed", QStringLiteral("HTTP 404"), 1, false},
      {"500", Reply::json({{"message", "oops"}}, 500), "failed", QStringLiteral("HTTP 500"), 1, false},
      {"no server", Reply::dropped(), "failed", QStringLiteral("Exception: No Internet connection."), 1, false},
  };
  for (Case& c : cases) {
    await(outbox->deleteAll());
    server.clearLog();
    const qint64 first = queue(Json{{"menu_name", "A"}, {"id", 1}}, 1);
    const qint64 second = queue(Json{{"menu_name", "B"}, {"id", 2}}, 2);
    QString nowhere;
    {
      FakeBackOffice gone;  // bound, then gone: its port refuses connections
      nowhere = gone.url(QStringLiteral("menu_add_update"));
    }
    if (c.reply.drop) {
      // only the first post finds no server
      outbox->setUrlSource([this, nowhere, first = true]() mutable {
        // The first post goes to the closed port and a later one would reach the live server, so a
        // run that wrongly went on would show up in posts().
        const QString url = first ? nowhere : server.url(QStringLiteral("menu_add_update"));
        first = false;
        return url;
      });
    } else {
      server.script(QStringLiteral("menu_add_update"), c.reply);
    }
    const auto result = flush();
    // The outbox is shared by the whole loop, so the next case needs the live address back.
    outbox->setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
    const auto row = entry(first);
    EXPECT_EQ(row.syncStatus, QString::fromUtf8(c.status)) << c.name;
    EXPECT_EQ(row.lastError, c.error) << c.name;
    EXPECT_EQ(row.retryCount, c.retries) << c.name;
    EXPECT_EQ(row.updatedAt.toMSecsSinceEpoch() / 1000, clock.nowMs() / 1000) << c.name;
    // A post to the closed port does not show in the server's log: 2 posts after a 200, 1 after a
    // 500, and 1 - 1 = 0 without a server. result.posted does count that attempt.
    EXPECT_EQ(posts(), (c.runGoesOn ? 2 : 1) - (c.reply.drop ? 1 : 0)) << c.name;
    EXPECT_EQ(entry(second).syncStatus, QString::fromUtf8(c.runGoesOn ? "synced" : "pending")) << c.name;
    EXPECT_EQ(result.posted, c.runGoesOn ? 2 : 1) << c.name;
    if (!c.reply.drop) {  // the body goes out as queued
      EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).value(0).json(), (Json{{"menu_name", "A"}, {"id", 1}}));
    }
  }
}

TEST_F(ProductOutboxTest, AnUnreadablePayloadFailsTheEntryAndEndsTheRun) {
  // Written straight into the table: the payload is valid JSON, but an array where an object is
  // needed. The entry fails before anything is posted, and the run stops there as it does for a
  // failed post.
  await(db->into(db->productSyncTable)
            .insert(ProductSyncTableCompanion::insert({.clientMutationId = QStringLiteral("m-1"), .payloadJson = QStringLiteral("[1, 2]")})));
  queue(Json{{"menu_name", "B"}}, 2);
  flush();
  const auto rows = entries();
  EXPECT_EQ(rows[0].syncStatus, "failed");
  EXPECT_EQ(rows[0].lastError, QStringLiteral("Exception: Payload is not a JSON object"));
  EXPECT_EQ(rows[1].syncStatus, "pending");
  EXPECT_EQ(posts(), 0);
}

TEST_F(ProductOutboxTest, AFailedEntryWaitsTwentySeconds) {
  const qint64 id = queue(Json{{"menu_name", "A"}}, 1);
  server.script(QStringLiteral("menu_add_update"), Reply::json({}, 500));
  flush();
  ASSERT_EQ(entry(id).syncStatus, "failed");
  // 19 seconds after the failure the entry is still waiting, so the run counts it as skipped and
  // posts nothing. One more second makes 20, and the entry is due.
  clock.advance(19000);
  EXPECT_EQ(flush().skipped, 1);
  EXPECT_EQ(posts(), 1);
  clock.advance(1000);
  flush();
  EXPECT_EQ(posts(), 2);
  EXPECT_EQ(entry(id).syncStatus, "synced");
  EXPECT_EQ(entry(id).retryCount, 1);  // never reset
  EXPECT_FALSE(entry(id).lastError.has_value());
}

TEST_F(ProductOutboxTest, ARunPostsAtMostFiftyOldestFirst) {
  // Each save has a product id of its own, 1000 to 1059; saves of one product would replace each
  // other and leave fewer than 60 entries.
  for (int i = 0; i < 60; ++i) queue(Json{{"n", i}}, 1000 + i);
  EXPECT_EQ(flush().posted, 50);
  const auto sent = server.requestsTo(QStringLiteral("menu_add_update"));
  ASSERT_EQ(sent.size(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(sent[i].json()["n"], i);
  flush();
  // The second run takes the ten that were left: 50 + 10 = 60.
  EXPECT_EQ(posts(), 60);
}

TEST_F(ProductOutboxTest, RepeatedSavesOfAProductLeaveOneWaitingEntry) {
  // A pending entry is replaced by the next save of the same product, so three saves of product 7
  // leave the last body, "Edit 3".
  for (int i = 1; i <= 3; ++i) queue(Json{{"menu_name", "Edit " + std::to_string(i)}, {"id", 7}}, 7);
  queue(Json{{"menu_name", "Other"}, {"id", 8}}, 8);
  auto rows = entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Json::parse(rows[0].payloadJson.toStdString())["menu_name"], "Edit 3");
  EXPECT_FALSE(rows[0].isNew);
  EXPECT_EQ(rows[0].clientMutationId.size(), 36);
  EXPECT_NE(rows[0].clientMutationId, rows[1].clientMutationId);

  // a second save while the creation still waits stays a creation without the local id
  queue(Json{{"menu_name", "New"}}, 58, true);
  server.script(QStringLiteral("menu_add_update"), Reply::json({}, 500));
  flush();  // the first entry fails; the creation keeps waiting
  queue(Json{{"menu_name", "New, renamed"}, {"menu_code", "N1"}, {"id", 58}}, 58, false);
  rows = entries();
  const auto& creation = rows.back();
  EXPECT_EQ(creation.localProductId, 58);
  EXPECT_TRUE(creation.isNew);
  // The second save came as an edit with id 58, but the server has not seen that id yet. The entry
  // stays a creation and the id is taken out of its body; sent along, it could point at another
  // product on the server.
  EXPECT_EQ(creation.payloadJson.toStdString(), Json({{"menu_name", "New, renamed"}, {"menu_code", "N1"}}).dump());
  EXPECT_EQ(rows.size(), 3u);

  // entries that were sent stay when the product is saved again
  await(db->update(db->productSyncTable)
            .where(db->productSyncTable.localProductId.equals(8))
            .write(ProductSyncTableCompanion{.syncStatus = QStringLiteral("synced")}));
  queue(Json{{"menu_name", "Other again"}, {"id", 8}}, 8);
  // The synced entry of product 8 is not replaced, so the new save adds a row: 3 + 1 = 4.
  EXPECT_EQ(entries().size(), 4u);
}

TEST_F(ProductOutboxTest, AnAcceptedCreationMovesTheProductToTheServerId) {
  addProduct(58, 1, "Made here");
  addProduct(60, 1, "Edited here");
  addProduct(61, 1, "Odd reply");
  // Three answers by name: a creation with a usable id, a creation whose id is not a number, and
  // an edit answered with an id that differs from its own.
  server.route(QStringLiteral("menu_add_update"), [](const FakeBackOffice::Request& req) {
    const std::string name = req.json().value("menu_name", "");
    if (name == "Made here") return Reply::json({{"id", 240}});
    if (name == "Odd reply") return Reply::json({{"id", "abc"}});
    return Reply::json({{"id", "999"}});
  });
  const qint64 creation = queue(Json{{"menu_name", "Made here"}}, 58, true);
  queue(Json{{"menu_name", "Edited here"}, {"id", 60}}, 60, false);
  const qint64 odd = queue(Json{{"menu_name", "Odd reply"}}, 61, true);
  const auto before = await(products::byId(*db, 58));
  EXPECT_EQ(flush().synced, 3);
  // 58 became 240. 61 keeps its local id because "abc" cannot be read as one, and 60 stays
  // although the reply said 999, since an edit does not move its product.
  EXPECT_EQ(productIds(), (std::vector<qint64>{60, 61, 240}));
  // Putting 58 back into the moved row gives the old row again, so nothing but the id changed.
  EXPECT_EQ(await(products::byId(*db, 240))->copyWith({.id = 58}), before);
  EXPECT_EQ(entry(creation).localProductId, 58);  // the entry keeps the local id
  // A 200 without a readable id still counts as taken; sending the creation again could make the
  // product twice.
  EXPECT_EQ(entry(odd).syncStatus, "synced");
}

TEST_F(ProductOutboxTest, TwoSendersStartedTogetherPostAnEntryOnce) {
  // A second outbox on the same database plays the other sender. The two are started one after the
  // other without waiting, and an entry must go out through one of them.
  ProductOutbox other(*db, api);
  other.setUrlSource([this] { return server.url(QStringLiteral("menu_add_update")); });
  bool finished = false;
  // The run that queueSave() starts is not handed back to the caller, so this signal is how its
  // end is seen.
  QObject::connect(outbox.get(), &ProductOutbox::runFinished, [&finished](const ProductOutbox::RunResult&) { finished = true; });
  // the save starts its own run, and the sync engine's flush starts in the same turn
  await(outbox->queueSave(Json{{"menu_name", "A"}}, 1, false, true));
  auto flushTask = other.flush();
  const auto result = waitTask(std::move(flushTask));
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 10000));
  EXPECT_EQ(posts(), 1);
  EXPECT_EQ(entries().front().syncStatus, "synced");

  // one outbox runs once at a time
  queue(Json{{"menu_name", "B"}}, 2);
  auto firstRun = outbox->flush();
  // The task runs up to its first wait as soon as flush() is called, so the outbox is busy before
  // anything awaits it. A second flush() then comes back at once with `started` false instead of
  // lining up.
  EXPECT_TRUE(outbox->isRunning());
  EXPECT_FALSE(await(outbox->flush()).started);
  EXPECT_TRUE(waitTask(std::move(firstRun)).started);
  EXPECT_EQ(posts(), 2);
}

TEST_F(ProductOutboxTest, WaitingCountLeavesOutEntriesBeingSent) {
  const auto watch = outbox->watchWaitingCount();
  // The watched count changes through the event loop after a write, so it is polled instead of
  // read once.
  const auto waitFor = [&watch](qint64 n) {
    return QTest::qWaitFor([&] { return watch->latest() == n; }, 10000);
  };
  EXPECT_TRUE(waitFor(0));
  const qint64 id = queue(Json{{"menu_name", "A"}}, 1);
  EXPECT_TRUE(waitFor(1));
  // Sets the state an entry has while its post is out, without a real post.
  await(db->update(db->productSyncTable).where(db->productSyncTable.id.equals(id)).write(ProductSyncTableCompanion{.syncStatus = QStringLiteral("syncing")}));
  EXPECT_TRUE(waitFor(0));
  await(db->update(db->productSyncTable).where(db->productSyncTable.id.equals(id)).write(ProductSyncTableCompanion{.syncStatus = QStringLiteral("pending")}));
  server.script(QStringLiteral("menu_add_update"), Reply::json({}, 502));
  flush();
  // A failed entry counts as waiting too, since it will be sent again once its 20 seconds are
  // over.
  EXPECT_TRUE(waitFor(1));
  clock.advance(20000);
  flush();
  EXPECT_TRUE(waitFor(0));
  EXPECT_EQ(await(outbox->deleteAll()), 1);
}

TEST_F(ProductOutboxTest, EntriesLeftSendingGoBackToPendingWhenTheDatabaseOpens) {
  const qint64 sending = queue(Json{{"menu_name", "A"}}, 1);
  const qint64 done = queue(Json{{"menu_name", "B"}}, 2);
  // Plain SQL leaves the rows as a program stopped in the middle of a post would: one still
  // syncing, one already done.
  await(db->customStatement(QStringLiteral("UPDATE product_sync_table SET sync_status = 'syncing' WHERE id = ?"), {sending}));
  await(db->customStatement(QStringLiteral("UPDATE product_sync_table SET sync_status = 'synced' WHERE id = ?"), {done}));
  outbox.reset();
  drain(db->connection());
  db.reset();  // the program stops; the next run opens the file again
  db = std::make_unique<AppDatabase>(AppDatabase::openConnection(path));
  // Opening the database did this, not a run. An entry left as syncing has no sender any more and
  // would otherwise stay that way; the synced one is left alone.
  EXPECT_EQ(entry(sending).syncStatus, "pending");
  EXPECT_EQ(entry(done).syncStatus, "synced");
}

TEST_F(ProductOutboxTest, QueuedSavesAreCheckedBeforeSql) {
  // The limit applies to the JSON text, quotes included: 5,000,000 letters make 5,000,002
  // characters and are refused, while 4,999,998 + 2 just fits.
  EXPECT_THROW(queue(Json(std::string(5000000, 'x')), 1), tables::InvalidDataException);
  EXPECT_NO_THROW(queue(Json(std::string(4999998, 'x')), 1));  // with its quotes: 5,000,000
  const auto insert = [this](const char* id) {
    return await(db->into(db->productSyncTable)
                     .insert(ProductSyncTableCompanion::insert({.clientMutationId = QString::fromUtf8(id), .payloadJson = QStringLiteral("{}")})));
  };
  // A repeated mutation id is caught by the database itself, hence the SqliteException; the
  // missing payload below is caught before any SQL runs.
  insert("same");
  EXPECT_THROW(insert("same"), tables::SqliteException);
  EXPECT_THROW(await(db->managers().productSyncTable().create(ProductSyncTableCompanion{.clientMutationId = QStringLiteral("x")})),
               tables::InvalidDataException);
}

TEST(ProductOutboxParse, ServerIdFromTheReplyBody) {
  // Whole numbers and strings of digits count as ids. A body that is a string holding JSON text is
  // parsed once more, which gives 7. Half-readable values are not rescued: "12abc" does not become
  // 12, and 2.5 is not rounded.
  struct Case {
    Json body;
    std::optional<qint64> id;
  } cases[] = {
      {Json{{"id", 240}}, 240},
      {Json{{"id", "241"}}, 241},
      {Json("{\"id\": \"7\"}"), 7},
      {Json{{"id", "abc"}}, std::nullopt},
      {Json{{"id", "12abc"}}, std::nullopt},
      {Json{{"id", nullptr}}, std::nullopt},
      {Json{{"id", 2.5}}, std::nullopt},
      {Json::object(), std::nullopt},
      {Json::array({1}), std::nullopt},
      {Json("not json"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ProductOutbox::parseProductId(c.body), c.id) << c.body.dump();
}

TEST(DemoAccountMenuSave, NewProductsGetAServerIdAndEditsKeepTheirs) {
  FakeBackOffice server;
  installDemoAccount(server);
  ApiProvider api;
  const ApiReply created = waitTask(api.post(server.url(QStringLiteral("menu_add_update")), Json{{"menu_name", "Soup"}}));
  EXPECT_EQ(created.statusCode, 200);
  // The demo account numbers new products itself, starting here at 101; an edit gets back the id
  // it sent, and an empty name is refused with a 400.
  EXPECT_EQ(ProductOutbox::parseProductId(created.data), 101);
  const ApiReply edited = waitTask(api.post(server.url(QStringLiteral("menu_add_update")), Json{{"menu_name", "Soup"}, {"id", 57}}));
  EXPECT_EQ(ProductOutbox::parseProductId(edited.data), 57);
  const ApiReply refused = waitTask(api.post(server.url(QStringLiteral("menu_add_update")), Json{{"menu_name", ""}}));
  EXPECT_EQ(refused.statusCode, 400);
}
