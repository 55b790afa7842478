#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <iostream>

#include "sync_test_support.h"

namespace {

// 2,000 sales pushed through a server that fails in every way a network can (errors, resets,
// silence, replies lost after the order was stored, replies trickling without an end, and 401,
// 403 and 404 from a server that never read the order), with a restart of the engine in the
// middle: every order ends stored once, none is left "syncing", and the few the server refuses
// hold nobody back.
class SyncFaultRunTest : public SyncDbTest {
 protected:
  static constexpr int kOrders = 2000;
  static constexpr int kRefuseEvery = 250;

  // Thousands of durable commits: in memory-backed storage where the machine has it, so the
  // run's time goes to the faults rather than to the disk.
  QString dbPath() override {
    if (memoryDir.isValid()) return memoryDir.filePath(QStringLiteral("sync.sqlite"));
    return SyncDbTest::dbPath();
  }
  QTemporaryDir memoryDir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                              ? QStringLiteral("/dev/shm/qm-sync-XXXXXX")
                              : QDir::tempPath() + QStringLiteral("/qm-sync-XXXXXX")};

  // The sales, written in one transaction, each a second after the one before.
  std::vector<QString> recordSales() {
    std::vector<QString> ids;
    std::vector<OrderTableCompanion> rows;
    const QDateTime start = clock.now();
    for (int i = 0; i < kOrders; ++i) {
      const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      ids.push_back(id);
      const bool refused = i % kRefuseEvery == kRefuseEvery / 2;
      const QString payload = QStringLiteral(R"({"total":%1,"line":%2})").arg(refused ? 99 : 12).arg(i);
      rows.push_back(OrderTableCompanion{.invoiceNo = i + 1,
                                         .order = QStringLiteral("[]"),
                                         .createdAt = start.addSecs(i),
                                         .updatedAt = start.addSecs(i),
                                         .clientOrderId = std::optional<QString>(id),
                                         .payloadJson = std::optional<QString>(payload),
                                         .total = 12.0});
    }
    AppDatabase* dbp = db.get();
    waitTask(db->transaction<void>([dbp, rows](tables::Session& s) {
      for (const auto& row : rows) dbp->into(dbp->orderTable).insert(s, row);
    }));
    clock.advance(qint64(kOrders) * 1000);
    return ids;
  }

  qint64 countWhere(const QString& status) {
    const auto rows = waitTask(db->customSelect(QStringLiteral("SELECT COUNT(*) FROM order_table WHERE sync_status = ?"), {status}));
    qint64 n = 0;
    tables::fromSql(rows.front().at(0), n);
    return n;
  }

  // Runs one flush to its end. A request that stalls is ended by the client's silence limit, one
  // that trickles by its deadline: while nothing new comes in for a while the fake clock moves on
  // in steps shorter than the silence limit, so a trickle keeps its call alive until the deadline.
  void runFlush(int stopAfterPosts = -1) {
    // shared: a run left behind at a restart ends after this call
    const auto finished = std::make_shared<bool>(false);
    auto watch = [](QCoro::Task<void> run, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
      co_await std::move(run);
      *flag = true;
    };
    QCoro::Task<void> task = watch(engine->flush(), finished);
    const bool& done = *finished;
    const qsizetype startPosts = server.requests().size();
    QTimer wake;  // brings the loop back for the check below even when nothing happens
    wake.start(10);
    QElapsedTimer quiet;
    quiet.start();
    qsizetype seen = startPosts;
    while (!done) {
      if (stopAfterPosts >= 0 && server.requests().size() - startPosts >= stopAfterPosts) return;  // torn down mid-run
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      if (server.requests().size() != seen) {
        seen = server.requests().size();
        quiet.restart();
      } else if (server.stallCount() > 0 && quiet.elapsed() > 50) {
        // only a request the server keeps unanswered is left to the limits
        clock.advance(ApiProvider::kSilenceTimeoutMs / 3);
        quiet.restart();
      }
    }
  }
};

TEST_F(SyncFaultRunTest, EveryOrderIsStoredOnceThroughFaultsAndARestart) {
  desk.setRefusal([](const Json& body) -> std::optional<QString> {
    if (body.value("total", 0) == 99) return QStringLiteral("Invalid order");
    return std::nullopt;
  });
  server.setFaults({.serverError = 0.03, .reset = 0.02, .stall = 0.01, .lostAfterStore = 0.03,
                    .unauthorized = 0.01, .forbidden = 0.01, .notFound = 0.01, .trickle = 0.005, .seed = 7,
                    .paths = {QStringLiteral("checkout")}});
  const std::vector<QString> ids = recordSales();
  const int refusedOrders = kOrders / kRefuseEvery;

  bool restarted = false;
  int rounds = 0;
  for (; rounds < 1500 && countWhere(QStringLiteral("synced")) + countWhere(QStringLiteral("rejected")) < kOrders;
       ++rounds) {
    if (!restarted && countWhere(QStringLiteral("synced")) >= kOrders / 2) {
      runFlush(5);  // posts are out when the engine goes
      restart();
      restarted = true;
      continue;
    }
    runFlush();
    clock.advance(OrderOutbox::kRetryGapMs);  // failed rows are due again
  }
  ASSERT_TRUE(restarted);
  ASSERT_LT(rounds, 1500) << "the run did not finish";

  EXPECT_EQ(countWhere(QStringLiteral("syncing")), 0);
  EXPECT_EQ(countWhere(QStringLiteral("rejected")), refusedOrders);
  EXPECT_EQ(countWhere(QStringLiteral("synced")), kOrders - refusedOrders);
  EXPECT_EQ(desk.stored(), kOrders - refusedOrders);
  const QStringList stored = desk.clientIdsInOrder();
  EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), stored.size());
  int checked = 0;
  for (int i = 0; i < kOrders; ++i) {
    const bool refused = i % kRefuseEvery == kRefuseEvery / 2;
    const OrderDesk::Order* order = desk.find(ids[size_t(i)]);
    if (refused) {
      EXPECT_EQ(order, nullptr);
      continue;
    }
    ASSERT_NE(order, nullptr) << i;
    ++checked;
  }
  EXPECT_EQ(checked, kOrders - refusedOrders);
  // the till keeps the server's first answer for every order, also after a lost reply
  const auto rows = waitTask(db->customSelect(
      QStringLiteral("SELECT client_order_id, server_order_id FROM order_table WHERE sync_status = 'synced'")));
  for (const auto& row : rows) {
    QString client;
    qint64 serverId = 0;
    tables::fromSql(row.at(0), client);
    tables::fromSql(row.at(1), serverId);
    const OrderDesk::Order* order = desk.find(client);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(serverId, order->serverId);
  }
  EXPECT_GT(server.faultCount(), 0);
  std::cout << "fault run: " << rounds << " runs, " << server.faultCount() << " faults, " << desk.duplicates()
            << " duplicate posts taken once" << std::endl;
}

}  // namespace
