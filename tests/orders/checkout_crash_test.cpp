#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "enviroment/enviroment.h"
#include "features/order/repository/check_out_repository.h"
#include "features/sale_type/models/sub_check.h"
#include "services/pos_device_identity.h"
#include "services/qm_storage.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "support/wait_task.h"
#include "tables/app_database.h"

namespace {

const char* kChildDb = "QM_CHECKOUT_CHILD_DB";
const char* kChildServer = "QM_CHECKOUT_CHILD_SERVER";

const QString kCrashCart = QStringLiteral(
    R"([{"12_1":{"id":"12","res_id":"42","name":"Tea","price":3.5,"quantity":1,"addons":{},"cartAddons":[],"addonsString":{},"tax_able":"Yes","tax":0.0}}])");

void pointCrashEndpointsAt(const QString& base) {
  StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
    if (key == QStringLiteral("SERVER_URL")) return base;
    return std::nullopt;
  };
  Enviroment::reset();
  waitTask(Enviroment::loadEnvStored());
}

// The child: records cash sales in a loop against the parent's fake and reports each one
// ("<invoice> <client order id>") once checkout returned. Runs only when started by the test below.
TEST(CheckoutCrashChild, RecordsSalesUntilKilled) {
  const QByteArray path = qgetenv(kChildDb);
  if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of the crash test";
  pointCrashEndpointsAt(QString::fromUtf8(qgetenv(kChildServer)));
  waitTask(QmStorage::init());
  AppDatabase db(AppDatabase::openConnection(QString::fromUtf8(path)));
  SyncEngine engine(db);
  PosDeviceIdentity device(db);
  const CheckOutRepository repository(db, engine, device);
  for (int i = 1;; ++i) {
    // a sub-check's client id is known before the sale, so it can be reported with it
    activeSubCheck = SubCheck::create(i);
    const QString client = activeSubCheck->clientOrderId;
    const CheckoutModel model = waitTask(repository.checkOut(CheckOutPress{.paymentType = "cash", .cart = kCrashCart}));
    std::printf("%s %s\n", qPrintable(model.invoiceNo), qPrintable(client));
    std::fflush(stdout);
  }
}

struct Report {
  qint64 invoice = 0;
  QString client;
};

// A child records checkouts in a loop and is killed with SIGKILL at a random moment, 100 times
// (four tills side by side, each on its own file, 25 times each: a child takes seconds to start).
// After each kill every sale it reported is in the table once and invoice numbers are unique;
// at the end a flush brings every sale to the server once.
TEST(CheckoutCrash, KilledTillKeepsEveryReportedSaleOnceAndSendsItOnce) {
  constexpr int kTills = 4;
  constexpr int kRounds = 25;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeBackOffice server;
  OrderDesk desk(server);
  ASSERT_TRUE(server.isListening());
  auto* rng = QRandomGenerator::global();
  QStringList paths;
  for (int t = 0; t < kTills; ++t) paths << dir.filePath(QStringLiteral("crash%1.sqlite").arg(t));
  std::vector<QList<Report>> reported(kTills);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<QByteArray> pending(kTills);
    std::vector<int> seen(kTills, 0), waitFor(kTills, 0);
    for (int t = 0; t < kTills; ++t) {
      auto child = std::make_unique<QProcess>();
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kChildDb), paths[t]);
      env.insert(QString::fromLatin1(kChildServer), server.baseUrl());
      child->setProcessEnvironment(env);
      child->setProgram(QCoreApplication::applicationFilePath());
      child->setArguments({QStringLiteral("--gtest_filter=CheckoutCrashChild.*")});
      child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child->start();
      ASSERT_TRUE(child->waitForStarted(10000));
      waitFor[t] = int(rng->bounded(4));  // reports to wait for; 0 kills during start-up
      children.push_back(std::move(child));
    }
    auto take = [&](int t) {
      pending[t] += children[t]->readAllStandardOutput();
      qsizetype nl;
      while ((nl = pending[t].indexOf('\n')) >= 0) {
        const QList<QByteArray> parts = pending[t].left(nl).trimmed().split(' ');
        pending[t].remove(0, nl + 1);
        if (parts.size() != 2) continue;
        reported[t].append({parts[0].toLongLong(), QString::fromUtf8(parts[1])});
        ++seen[t];
      }
    };
    std::vector<bool> killed(kTills, false);
    // the event loop runs meanwhile: the fake answers the children's posts
    QTest::qWaitFor([&] {
      bool all = true;
      for (int t = 0; t < kTills; ++t) {
        if (killed[t]) continue;
        take(t);
        if (seen[t] >= waitFor[t] || children[t]->state() != QProcess::Running) {
          QTest::qWait(int(rng->bounded(25)));  // anywhere in the next sale
          children[t]->kill();
          killed[t] = true;
        } else {
          all = false;
        }
      }
      return all;
    }, 60000);
    for (int t = 0; t < kTills; ++t) {
      children[t]->kill();
      children[t]->waitForFinished(10000);
      take(t);
    }

    for (int t = 0; t < kTills; ++t) {
      AppDatabase db(AppDatabase::openConnection(paths[t]));
      const std::vector<OrderTableData> rows = waitTask(db.select(db.orderTable).get());
      QSet<qint64> invoices;
      QHash<QString, int> clients;
      for (const OrderTableData& row : rows) {
        invoices.insert(row.invoiceNo);
        ++clients[row.clientOrderId.value_or(QString())];
      }
      ASSERT_EQ(qsizetype(invoices.size()), qsizetype(rows.size())) << "round " << round << ": an invoice number twice";
      for (const Report& r : reported[t]) {
        ASSERT_EQ(clients.value(r.client), 1) << "round " << round << ": sale " << r.invoice << " not kept once";
      }
      waitTask(db.connection()->run<void>([](tables::Session&) {}));
    }
  }
  qsizetype total = 0;
  for (const auto& r : reported) total += r.size();
  EXPECT_GT(total, 50);  // the children really recorded, round after round

  FakeClock clock;
  Clock::setInstance(&clock);
  pointCrashEndpointsAt(server.baseUrl());
  int rowsInAll = 0;
  for (const QString& path : paths) {
    AppDatabase db(AppDatabase::openConnection(path));
    SyncEngine engine(db);
    for (int run = 0; run < 10; ++run) {
      clock.advance(OrderOutbox::kRetryGapMs);
      waitTask(engine.flush());
    }
    const std::vector<OrderTableData> rows = waitTask(db.select(db.orderTable).get());
    for (const OrderTableData& row : rows) {
      EXPECT_EQ(row.syncStatus, QStringLiteral("synced"));
      EXPECT_NE(desk.find(row.clientOrderId.value_or(QString())), nullptr);
    }
    rowsInAll += int(rows.size());
    waitTask(db.connection()->run<void>([](tables::Session&) {}));
  }
  EXPECT_EQ(desk.stored(), rowsInAll);  // each sale taken once as a new order
  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
  Clock::setInstance(nullptr);
}

}  // namespace
