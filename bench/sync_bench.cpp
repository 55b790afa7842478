// One order run of the sync engine: 50 due orders posted to the back-office fake on loopback,
// each claimed, posted and recorded in the database file. Goal: above 1,000 orders/s.
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <iostream>
#include <map>

#include "enviroment/enviroment.h"
#include "services/store_hooks.h"
#include "services/sync_engine.h"
#include "support/fake_back_office/fake_back_office.h"
#include "support/fake_back_office/order_desk.h"
#include "tables/app_database.h"

namespace {

// Measures how fast the sync engine clears a batch of due orders, with a server on loopback
// standing in for the back office. The benchmark points the environment at that server before it
// builds the engine, then alternates untimed recording of sales with a timed flush. After the loop
// it compares the server's count with the number recorded. The entry point turns the reported
// times into orders per second, once for each kind of storage.
constexpr int kBatch = 50;

// Blocks until the transaction has finished, so the rows are in place before the caller flushes.
// Each row gets a fresh UUID as its client order id, which keeps orders distinct across batches.
void recordSales(AppDatabase& db, int count) {
  std::vector<OrderTableCompanion> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(OrderTableCompanion{
        .order = QStringLiteral("[]"),
        .clientOrderId = std::optional<QString>(QUuid::createUuid().toString(QUuid::WithoutBraces)),
        .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":12.5,"items":[{"id":11,"qty":2}]})")),
        .total = 12.5});
  }
  AppDatabase* dbp = &db;
  // The job holds its own copy of the rows but only a pointer to the database, which must
  // therefore outlive the wait below.
  QCoro::Task<void> insert = db.transaction<void>([dbp, rows](tables::Session& s) {
    for (const auto& row : rows) {
      OrderTableCompanion withNumber = row;
      // Drawn with the transaction's own session, just before the insert that uses it.
      withNumber.invoiceNo = OrderRecords::drawInvoiceNumber(*dbp, s);
      dbp->into(dbp->orderTable).insert(s, withNumber);
    }
  });
  QCoro::waitFor(std::move(insert));
}

// Arg 0: the database in the temporary folder (the disk's flush time counts); 1: in memory-backed
// storage where the machine has it (the engine's own cost).
void BM_FlushFiftyOrders(benchmark::State& state) {
  // Without a writable /dev/shm, argument 1 falls back to the same temporary folder as argument 0.
  const bool inMemory = state.range(0) == 1 && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
  QTemporaryDir dir(inMemory ? QStringLiteral("/dev/shm/qm-bench-XXXXXX") : QDir::tempPath() + QStringLiteral("/qm-bench-XXXXXX"));
  FakeBackOffice server;
  OrderDesk desk(server);
  const QString base = server.baseUrl();
  // Captures the address by value, so the hook does not depend on this function's locals. Every
  // key but SERVER_URL reads as absent.
  StoreHooks::readSync() = [base](const QString& key) -> std::optional<QString> {
    if (key == QStringLiteral("SERVER_URL")) return base;
    return std::nullopt;
  };
  Enviroment::reset();
  QCoro::waitFor(Enviroment::loadEnvStored());
  {
    // The inner block destroys the engine first, then the database, both before the hook is
    // replaced and the folder is removed.
    AppDatabase db(AppDatabase::openConnection(dir.filePath(QStringLiteral("bench.sqlite"))));
    SyncEngine engine(db);
    recordSales(db, 1);
    QCoro::waitFor(engine.flush());  // warm: connection to the fake and the schema
    for (auto _ : state) {
      state.PauseTiming();
      recordSales(db, kBatch);
      state.ResumeTiming();
      QCoro::waitFor(engine.flush());
    }
    // The 1 is the warm-up order: with 10 iterations the server must hold 1 + 50 * 10 = 501
    // orders.
    if (desk.stored() != 1 + kBatch * int(state.iterations())) bench_support::skipWithError(state, "not every order was stored");
    state.SetItemsProcessed(state.iterations() * kBatch);
    QCoreApplication::processEvents();
  }
  // The hook is global, so it is put back to finding nothing before the next repetition.
  StoreHooks::readSync() = [](const QString&) { return std::optional<QString>(); };
  Enviroment::reset();
}

BENCHMARK(BM_FlushFiftyOrders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    // The argument sits between slashes in the benchmark's name because the iteration count
    // follows it; this order prints memory-backed results first.
    for (const char* arg : {"/1/", "/0/"}) {
      for (const auto& [name, ms] : reporter.runs()) {
        if (name.rfind("BM_FlushFiftyOrders", 0) != 0 || name.find(arg) == std::string::npos || ms <= 0) continue;
        const char* where = std::string(arg) == "/0/" ? "database on disk" : "database in memory-backed storage";
        std::cout << "one run of 50 due orders, " << where << ": " << ms << " ms\n";
        // At 40 ms a run this gives 50 * 1000 / 40 = 1250 orders/s; the goal is met below 50 ms.
        // The check above keeps zero out of the division.
        std::cout << "orders per second, " << where << " (goal > 1000): " << kBatch * 1000.0 / ms << " orders/s\n";
      }
    }
  });
}
