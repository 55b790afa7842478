/*
 * Tests how the sync engine delivers waiting orders and runs its other steps against a fake back
 * office. An order is stored locally first, then sent either at once by pushNow or in a later
 * flush, and its row records the outcome as synced, failed or rejected. The tests compare those
 * rows with the requests received and with the order desk, which counts duplicates. Failed orders
 * wait before a retry, so the clock has to be moved on before a second flush can send them.
 */
#include <QFile>
#include <QTcpServer>

#include "support/closed_port.h"
#include "services/app_log.h"
#include "services/custom_exception.h"
#include "services/sort_order_push.h"
#include "tables/category_table.h"
#include "tables/setting_table.h"
#include "support/fake_back_office/demo_account.h"
#include "tables/time_punch_table.h"
#include "sync_test_support.h"
#include "tables/product_sync_table.h"

namespace {

// A base URL on a port nobody listens on: the server is down.
QString downServerBase() { return closedBackOfficeBase(); }

// Sends the app log into the test's own directory so that its lines can be checked.
class SyncEngineTest : public SyncDbTest {
 protected:
  void SetUp() override {
    SyncDbTest::SetUp();
    // Lines still queued by earlier work must be written before the directory changes, or they
    // would end up in this test's file.
    AppLogFile::waitForIdle();
    AppLogFile::resetForTesting();
    previousLogDir = AppLogFile::directory;
    AppLogFile::directory = [this] { return dir.path(); };
  }
  void TearDown() override {
    AppLogFile::waitForIdle();
    // The replacement refers to this fixture, so the old function must be back before the fixture
    // is destroyed.
    AppLogFile::directory = previousLogDir;
    AppLogFile::resetForTesting();
    SyncDbTest::TearDown();
  }
  // Waits for the writer before reading, since lines are written in the background. Gives an empty
  // string when the file cannot be opened.
  QString log() {
    AppLogFile::waitForIdle();
    QFile f(dir.filePath(AppLogFile::fileName));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  std::function<QString()> previousLogDir;
};

TEST_F(SyncEngineTest, OrdersWaitWhileTheServerIsDownAndGoOldestFirstOnceItIsBack) {
  pointAt(downServerBase());
  std::vector<OrderTableData> sales;
  for (int i = 0; i < 3; ++i) {
    sales.push_back(addOrder());
    // checkout's immediate send fails and leaves the sale waiting
    EXPECT_EQ(waitTask(engine->pushNow(*sales.back().clientOrderId)), std::nullopt);
  }
  for (const auto& sale : sales) {
    const OrderTableData r = order(sale.id);
    EXPECT_EQ(r.syncStatus, QStringLiteral("failed"));
    EXPECT_EQ(r.lastError, QStringLiteral("Exception: No Internet connection."));
    // One attempt per sale: sending a later sale must not retry the earlier ones that are still in
    // their wait.
    EXPECT_EQ(r.retryCount, 1);
  }

  pointAt(server.baseUrl());
  // Twenty seconds get all three past the wait after a first failure, so one flush can send them
  // together.
  clock.advance(20000);
  waitTask(engine->flush());
  const auto posts = checkouts();
  ASSERT_EQ(posts.size(), 3);
  for (int i = 0; i < 3; ++i) {
    // The posts must match the order in which the sales were made, even though all three became
    // due in the same run.
    EXPECT_EQ(posts[i].json()["client_order_id"], sales[size_t(i)].clientOrderId->toStdString());
    const OrderTableData r = order(sales[size_t(i)].id);
    const OrderDesk::Order* stored = desk.find(*r.clientOrderId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(r.syncStatus, QStringLiteral("synced"));
    EXPECT_EQ(r.serverOrderId, stored->serverId);
    EXPECT_EQ(r.orderNumber, stored->number);
    EXPECT_FALSE(r.lastError);
    // Both times are set by the same write, so a synced order does not look edited after its sync.
    EXPECT_EQ(r.lastSyncAt, r.updatedAt);
  }
  EXPECT_EQ(desk.duplicates(), 0);
}

// The server sends the id as the text "812" and the number with blanks around it. They are stored
// as 812 and "27", and the number is also what pushNow returns.
TEST_F(SyncEngineTest, TheServersIdAndTrimmedNumberAreStored) {
  server.script(QStringLiteral("checkout"),
                Reply::json({{"response", Json::array({{{"inserted_id", "812"}, {"ordergenerateid", " 27 "}}})}}));
  const OrderTableData sale = addOrder();
  EXPECT_EQ(waitTask(engine->pushNow(*sale.clientOrderId)), QStringLiteral("27"));
  EXPECT_EQ(order(sale.id).serverOrderId, 812);
  EXPECT_EQ(order(sale.id).orderNumber, QStringLiteral("27"));
  // a synced order answers its number without a request
  EXPECT_EQ(waitTask(engine->pushNow(*sale.clientOrderId)), QStringLiteral("27"));
  EXPECT_EQ(checkouts().size(), 1);
  // An id no order has is answered with nothing instead of an error.
  EXPECT_EQ(waitTask(engine->pushNow(QStringLiteral("nobody"))), std::nullopt);
  EXPECT_TRUE(log().contains(QStringLiteral("Order ") + *sale.clientOrderId + QStringLiteral(" synced -> server #812")));
}

TEST_F(SyncEngineTest, OrderNumberReaderTakesTheFirstResponseElseTheBodyItself) {
  struct Case {
    Json data;
    std::optional<QString> number;
  };
  // An empty response list falls back to the body, a body that is itself JSON text is parsed
  // first, and the number 31 becomes the text "31". A blank number counts as none, and neither
  // plain text nor a list raises an error.
  const std::vector<Case> cases{
      {Json{{"response", Json::array({{{"inserted_id", "812"}, {"ordergenerateid", " 27 "}}})}}, QStringLiteral("27")},
      {Json{{"ordergenerateid", "27"}}, QStringLiteral("27")},
      {Json{{"response", Json::array()}, {"ordergenerateid", "27"}}, QStringLiteral("27")},
      {Json("{\"response\":[{\"ordergenerateid\":31}]}"), QStringLiteral("31")},
      {Json{{"response", Json::array({{{"ordergenerateid", "  "}}})}}, std::nullopt},
      {Json("not json"), std::nullopt},
      {Json::array({1, 2}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.dump());
    EXPECT_EQ(SyncEngine::parseOrderNumber(c.data), c.number);
  }
}

// A run takes at most 50 orders. Of 60 due, the ten newest stay pending and go with the second
// flush, which makes 60 posts in total.
TEST_F(SyncEngineTest, OneRunPostsTheFiftyOldestOfSixtyDueOrders) {
  std::vector<OrderTableData> sales;
  for (int i = 0; i < 60; ++i) sales.push_back(addOrder());
  waitTask(engine->flush());
  const auto posts = checkouts();
  ASSERT_EQ(posts.size(), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(posts[i].json()["client_order_id"], sales[size_t(i)].clientOrderId->toStdString());
  for (int i = 50; i < 60; ++i) EXPECT_EQ(order(sales[size_t(i)].id).syncStatus, QStringLiteral("pending"));
  waitTask(engine->flush());
  EXPECT_EQ(checkouts().size(), 60);
}

// Starts a flush and six immediate sends for the same orders without waiting in between. Whichever
// gets to an order first, it must be posted once.
TEST_F(SyncEngineTest, PushNowDuringAFlushPostsEachOrderOnce) {
  std::vector<OrderTableData> sales;
  for (int i = 0; i < 6; ++i) sales.push_back(addOrder());
  QCoro::Task<void> run = engine->flush();
  std::vector<QCoro::Task<std::optional<QString>>> pushes;
  for (const auto& sale : sales) pushes.push_back(engine->pushNow(*sale.clientOrderId));
  // a second run while the first works returns at once and sends nothing of its own
  waitTask(engine->flush());
  for (auto& push : pushes) waitTask(std::move(push));
  waitTask(std::move(run));
  EXPECT_EQ(checkouts().size(), 6);
  EXPECT_EQ(desk.duplicates(), 0);
  for (const auto& sale : sales) EXPECT_EQ(order(sale.id).syncStatus, QStringLiteral("synced"));
}

TEST_F(SyncEngineTest, ARefusedOrderIsLoggedOnceAsAWarningAndDoesNotHoldBackTheOthers) {
  // Refuses by content, the total of 99, so the orders before and after it are accepted in the
  // same run.
  desk.setRefusal([](const Json& body) -> std::optional<QString> {
    if (body.value("total", 0.0) == 99.0) return QStringLiteral("Menu item no longer exists");
    return std::nullopt;
  });
  const OrderTableData first = addOrder();
  const OrderTableData refused = addOrder(QStringLiteral(R"({"total":99.0})"));
  const OrderTableData last = addOrder();
  waitTask(engine->flush());
  EXPECT_EQ(order(first.id).syncStatus, QStringLiteral("synced"));
  EXPECT_EQ(order(last.id).syncStatus, QStringLiteral("synced"));
  const OrderTableData r = order(refused.id);
  EXPECT_EQ(r.syncStatus, QStringLiteral("rejected"));
  EXPECT_EQ(r.lastError, QStringLiteral("rejected: HTTP 422 Menu item no longer exists"));
  // A rejected order is final, unlike a failed one, so the count stays at three posts. The second
  // flush also gives a repeated warning the chance to appear, which the count of 1 below rules
  // out.
  waitTask(engine->flush());  // never sent again
  EXPECT_EQ(checkouts().size(), 3);
  const QString text = log();
  const QString line = QStringLiteral("[WARNING] Order #%1 (%2) refused by the server, it will not be sent again: "
                                      "HTTP 422 Menu item no longer exists")
                           .arg(refused.invoiceNo)
                           .arg(*refused.clientOrderId);
  EXPECT_EQ(text.count(line), 1) << text.toStdString();
}

TEST_F(SyncEngineTest, SyncingIsSetWhileARunWorks) {
  addOrder();
  QList<bool> changes;
  QObject::connect(engine.get(), &SyncEngine::syncingChanged, [&changes](bool on) { changes << on; });
  EXPECT_FALSE(engine->syncing());
  QCoro::Task<void> run = engine->flush();
  // The flag is already set when flush hands back its task, before anything has been awaited, so a
  // watcher sees the run from its start.
  EXPECT_TRUE(engine->syncing());
  waitTask(std::move(run));
  EXPECT_FALSE(engine->syncing());
  EXPECT_EQ(changes, (QList<bool>{true, false}));
}

TEST_F(SyncEngineTest, FlushAllRunsEveryStepInOrderAndAFailingStepDoesNotStopTheLaterOnes) {
  std::vector<QString> names;
  for (const auto& step : engine->steps()) names.push_back(step.name);
  // The order is part of the behaviour: schedule edits go out before the pull that fetches the
  // server's schedule.
  EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("orders"), QStringLiteral("product edits"),
                                         QStringLiteral("product sort order"), QStringLiteral("category sort order"),
                                         QStringLiteral("time punches"), QStringLiteral("schedule edits"),
                                         QStringLiteral("schedule pull")}));
  QStringList ran;
  // The name and the flag are copied because the step runs after this function has returned. The
  // list is shared by reference so that all steps record into it.
  auto step = [&ran](QString name, bool fails) -> SyncEngine::Step {
    return {name, [&ran, name, fails]() -> QCoro::Task<void> {
              ran << name;
              if (fails) throw CustomException(name + QStringLiteral(" broke"));
              co_return;
            }};
  };
  // Two steps fail, b and c. The run still reaches d, then passes on the first failure, b; the one
  // from c is found in the log.
  engine->setSteps({step(QStringLiteral("a"), false), step(QStringLiteral("b"), true), step(QStringLiteral("c"), true),
                    step(QStringLiteral("d"), false)});
  try {
    waitTask(engine->flushAll());
    ADD_FAILURE() << "the first failure is passed on";
  } catch (const CustomException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("b broke"));
  }
  EXPECT_EQ(ran, (QStringList{"a", "b", "c", "d"}));
  EXPECT_TRUE(log().contains(QStringLiteral("SyncEngine.flushAll c failed: c broke")));
}

TEST_F(SyncEngineTest, FlushAllSendsEveryOutbox) {
  installTimeAndScheduleRoutes(server);
  server.route(QStringLiteral("menu_add_update"), Reply::json({{"id", 240}}));
  server.route(QStringLiteral("category/changeSortOrder"), Reply::json({{"type", 1}}));
  // The sort order needs a category to send, and marking it dirty is what makes that step post.
  // Without the mark the step would have nothing to do.
  waitTask(categories::upsertServerCategory(*db, {3, QStringLiteral("Mains"), std::nullopt, 1}));
  waitTask(SortOrderPush::markDirty(*db, SettingNames::categorySortDirty));
  addOrder();
  waitTask(engine->productOutbox().queueSave(Json{{"menu_name", "Tea"}}, std::nullopt, false, false));
  // Written straight into the store, so the punch waits there until the run below sends it.
  waitTask(TimePunchStore(*db).insertPunch(TimePunchTableCompanion{.clientPunchId = QStringLiteral("p1"),
                                                                     .staffId = 7,
                                                                     .staffName = QStringLiteral("Ann"),
                                                                     .type = QStringLiteral("clock_in"),
                                                                     .punchedAt = clock.now(),
                                                                     .deviceAt = clock.now()}));
  waitTask(engine->flushAll());
  // One request per outbox shows that a single call delivers them all, and sends none of them
  // twice.
  EXPECT_EQ(checkouts().size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("menu_add_update")).size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("timeclock/punch")).size(), 1);
  EXPECT_EQ(server.requestsTo(QStringLiteral("category/changeSortOrder")).size(), 1);
  EXPECT_FALSE(engine->syncing());
}

}  // namespace
