#pragma once
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "services/api_provider.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

// A real database file in a temporary folder, the fake clock, the back-office fake taking
// orders once per client id, the program's endpoints pointing at it, and an engine over the file.
class SyncDbTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;
  using Reply = FakeBackOffice::Reply;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.isListening());
    Clock::setInstance(&clock);
    pointAt(server.baseUrl());
    openDb();
  }
  void TearDown() override {
    closeDb();
    StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
    Enviroment::reset();
    Clock::setInstance(nullptr);
  }

  // The program's endpoints under `base` (a closed port stands for a server that is down).
  void pointAt(const QString& base) {
    StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
      if (key == QStringLiteral("SERVER_URL")) return base;
      return std::nullopt;
    };
    Enviroment::reset();
    waitTask(Enviroment::loadEnvStored());
  }

  virtual QString dbPath() { return dir.filePath(QStringLiteral("sync.sqlite")); }
  void openDb() {
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(dbPath()));
    engine = std::make_unique<SyncEngine>(*db);
  }
  // What a restart does: the engine goes (its runs stop posting), the file is closed and opened
  // again, which puts rows left "syncing" back to "pending".
  void closeDb() {
    if (!db) return;
    engine.reset();
    SyncEngine::abandonRuns();
    drainRuns();
    try {
      waitTask(db->connection()->run<void>([](tables::Session&) {}));
    } catch (...) {
    }
    QCoreApplication::processEvents();
    db.reset();
  }
  void restart() {
    closeDb();
    openDb();
  }
  // Lets every run end; a request still unanswered after a while ends at the client's silence limit.
  void drainRuns() {
    for (int round = 0; round < 2000 && SyncEngine::runsUnderWay() > 0; ++round) {
      QTest::qWait(5);
      if (round % 200 == 199) clock.advance(ApiProvider::kSilenceTimeoutMs);
    }
  }

  // A sale as checkout records it; `seconds` apart keeps created_at in order.
  OrderTableData addOrder(const QString& payload = QStringLiteral(R"({"total":12.5})")) {
    clock.advance(1000);
    const RecordedOrder made = waitTask(OrderRecords(*db).insertOrder(
        OrderTableCompanion{.order = QStringLiteral("[]"), .payloadJson = std::optional<QString>(payload), .total = 12.5}));
    return *waitTask(OrderRecords(*db).byId(made.id));
  }
  OrderTableData order(qint64 id) { return *waitTask(OrderRecords(*db).byId(id)); }
  QList<FakeBackOffice::Request> checkouts() const { return server.requestsTo(QStringLiteral("checkout")); }

  QTemporaryDir dir;
  FakeClock clock;
  FakeBackOffice server;
  OrderDesk desk{server};
  std::unique_ptr<AppDatabase> db;
  std::unique_ptr<SyncEngine> engine;
};
