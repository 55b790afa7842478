// The same work through the table layer and through the SQLite C API, in one process:
// 10,000 order rows inserted in one transaction, 1,000 reads of one row by key, and a
// watched query re-run after each of 100 writes. Prints layer/raw ratios at the end, then
// the time of a menu refresh of 20,000 products (goal: under 2 s).
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "tables/app_database.h"
#include "tables/product_table.h"

using tables::Session;
using tables::SqliteApi;

namespace {

// Compares the cost of the table layer with hand-written SQLite calls on the same order data, and
// times product menu refreshes through the layer alone. Orders are generated once and shared;
// inserts, watches and first loads work on new database files, while the read benchmarks share one
// filled file. Opening, schema creation and test data are kept out of the timed parts. The entry
// point runs the benchmarks, then looks up their times by name prefix to print ratios and refresh
// times.
constexpr int kInsertRows = 10'000;
constexpr int kReads = 1'000;
constexpr int kWatchedWrites = 100;
constexpr int kMenuProducts = 20'000;

// Created on the first call and kept for the whole process, so paths handed out earlier stay
// usable; the folder is removed at exit.
QTemporaryDir& benchDir() {
  static QTemporaryDir dir;
  return dir;
}

int g_fileCounter = 0;
// The counter rises before use, so the first file is bench_1.sqlite and no two calls share a name.
// A benchmark that asks for a new path therefore starts without another's rows.
QString freshPath() { return benchDir().filePath(QStringLiteral("bench_%1.sqlite").arg(++g_fileCounter)); }

// The result depends on the index alone, so both sides insert identical data. Index 0 gives
// invoice number 1, client id c-0 and a creation time of 1,700,000,000 seconds. Fields not set
// here are also absent from the raw insert.
OrderTableCompanion makeOrder(int i) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i);
  return OrderTableCompanion::insert({
      .invoiceNo = qint64(i + 1),
      .order = QStringLiteral(R"([{"id":%1,"name":"Burger","qty":2,"price":9.5,"modifiers":[]}])").arg(i),
      .createdAt = now,
      .updatedAt = now,
      .clientOrderId = QStringLiteral("c-%1").arg(i),
      .syncStatus = QStringLiteral("pending"),
      .payloadJson = QStringLiteral(R"({"invoice_no":%1,"total":20.9})").arg(i),
      .paymentType = QStringLiteral("cash"),
      .subtotal = 19.0,
      .total = 20.9,
      .tax = 1.9,
      .paid = 25.0,
      .change = 4.1,
      .tipAmount = 0.0,
      .staffId = qint64(7),
      .staffName = QStringLiteral("Sam"),
  });
}

// Runs the event loop until the task is done, which lets plain benchmark functions drive
// coroutines. Lambdas passed through here may capture locals by reference, because the caller's
// frame stays alive meanwhile.
template <typename T>
T wait(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// ---- the raw C API side -------------------------------------------------------------

class RawDb {
 public:
  explicit RawDb(const QString& path) : api_(tables::SqliteLibrary::api()) {
    api_->open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // With WAL and synchronous=FULL, SQLite syncs the log at every commit, so that cost is part of
    // the raw timings.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys = ON;");
  }
  ~RawDb() {
    // Statements go before the connection: close_v2 would otherwise keep the connection alive
    // until the last of them was finalized.
    for (sqlite3_stmt* s : statements_) api_->finalize(s);
    api_->close_v2(db_);
  }
  void exec(const char* sql) { api_->exec(db_, sql, nullptr, nullptr, nullptr); }
  // The returned statement belongs to this object and is finalized in the destructor, so callers
  // must not finalize it. The -1 tells SQLite to read the text up to its terminating zero.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    api_->prepare_v2(db_, sql, -1, &s, nullptr);
    statements_.push_back(s);
    return s;
  }
  const SqliteApi& api() const { return *api_; }

 private:
  const SqliteApi* api_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// The 16 placeholders are filled by position in rawInsert, so a change to the column order here
// needs the same change there. Columns left out take their table defaults.
const char* kRawInsert =
    "INSERT INTO \"order_table\" (\"invoice_no\", \"order\", \"created_at\", \"updated_at\", \"client_order_id\", "
    "\"sync_status\", \"payload_json\", \"payment_type\", \"subtotal\", \"total\", \"tax\", \"paid\", \"change\", "
    "\"tip_amount\", \"staff_id\", \"staff_name\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

void bindText(const SqliteApi& api, sqlite3_stmt* s, int i, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the buffer is gone when
  // this function returns. The length is that of the UTF-8 bytes, not of the QString.
  api.bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Needs a companion with all 16 bound fields present, as makeOrder builds them, since the optional
// values are read without a check. Bind positions start at 1.
void rawInsert(const SqliteApi& api, sqlite3_stmt* s, const OrderTableCompanion& c) {
  api.bind_int64(s, 1, c.invoiceNo.value());
  bindText(api, s, 2, c.order.value());
  // Times are stored as whole seconds: 1,700,000,000,000 ms becomes 1,700,000,000. rawRead
  // multiplies by 1000 to get back.
  api.bind_int64(s, 3, c.createdAt.value().toMSecsSinceEpoch() / 1000);
  api.bind_int64(s, 4, c.updatedAt.value().toMSecsSinceEpoch() / 1000);
  bindText(api, s, 5, *c.clientOrderId.value());
  bindText(api, s, 6, c.syncStatus.value());
  bindText(api, s, 7, *c.payloadJson.value());
  bindText(api, s, 8, *c.paymentType.value());
  api.bind_double(s, 9, c.subtotal.value());
  api.bind_double(s, 10, c.total.value());
  api.bind_double(s, 11, c.tax.value());
  api.bind_double(s, 12, c.paid.value());
  api.bind_double(s, 13, c.change.value());
  api.bind_double(s, 14, c.tipAmount.value());
  api.bind_int64(s, 15, *c.staffId.value());
  bindText(api, s, 16, *c.staffName.value());
  api.step(s);
  // Makes the statement ready for the next row. Bindings survive a reset, but the next call
  // overwrites all 16.
  api.reset(s);
}

QString columnText(const SqliteApi& api, sqlite3_stmt* s, int i) {
  // Copies the text out at once, because SQLite's pointer is good only until the statement moves
  // on or is reset.
  return QString::fromUtf8(reinterpret_cast<const char*>(api.column_text(s, i)), api.column_bytes(s, i));
}
std::optional<QString> optionalText(const SqliteApi& api, sqlite3_stmt* s, int i) {
  // Tells a NULL apart from an empty string, which would otherwise both come out as empty text.
  if (api.column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return columnText(api, s, i);
}
std::optional<qint64> optionalInt(const SqliteApi& api, sqlite3_stmt* s, int i) {
  // The type is checked first because column_int64 returns 0 for NULL, the same as for a stored
  // zero.
  if (api.column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return api.column_int64(s, i);
}

// Reads one order into the same record the layer produces, by hand.
OrderTableData rawRead(const SqliteApi& api, sqlite3_stmt* s, qint64 id) {
  api.bind_int64(s, 1, id);
  OrderTableData d;
  // If no row has this id, the record is returned with its default values and the statement is
  // still reset.
  if (api.step(s) == SQLITE_ROW) {
    // Result columns count from 0, unlike bind positions. The numbers follow the order of
    // rawSelectColumns, so a column added or moved in the table definition shifts them.
    d.id = api.column_int64(s, 0);
    d.invoiceNo = api.column_int64(s, 1);
    d.order = columnText(api, s, 2);
    d.createdAt = QDateTime::fromMSecsSinceEpoch(api.column_int64(s, 3) * 1000);
    d.updatedAt = QDateTime::fromMSecsSinceEpoch(api.column_int64(s, 4) * 1000);
    // A NULL leaves the field as the record's constructor set it, rather than turning it into the
    // 1970 epoch.
    if (auto v = optionalInt(api, s, 5)) d.lastSyncAt = QDateTime::fromMSecsSinceEpoch(*v * 1000);
    d.clientOrderId = optionalText(api, s, 6);
    d.syncStatus = columnText(api, s, 7);
    d.retryCount = api.column_int64(s, 8);
    d.lastError = optionalText(api, s, 9);
    d.serverOrderId = optionalInt(api, s, 10);
    d.orderNumber = optionalText(api, s, 11);
    d.payloadJson = optionalText(api, s, 12);
    d.paymentType = optionalText(api, s, 13);
    d.subtotal = api.column_double(s, 14);
    d.total = api.column_double(s, 15);
    d.tax = api.column_double(s, 16);
    d.serviceFee = api.column_double(s, 17);
    d.paid = api.column_double(s, 18);
    d.change = api.column_double(s, 19);
    d.discountPercent = api.column_double(s, 20);
    d.orderStatus = columnText(api, s, 21);
    d.payStatus = columnText(api, s, 22);
    d.tableNo = optionalText(api, s, 23);
    d.tipAmount = api.column_double(s, 24);
    d.tipMethod = columnText(api, s, 25);
    d.staffId = optionalInt(api, s, 26);
    d.staffName = optionalText(api, s, 27);
    d.tipStaffId = optionalInt(api, s, 28);
    d.tipStaffName = optionalText(api, s, 29);
    d.tillSessionId = optionalInt(api, s, 30);
  }
  // Must happen before the next call binds its id: SQLite refuses to bind on a statement that has
  // been stepped and not reset.
  api.reset(s);
  return d;
}

// Takes names and order from the table definition, so the raw query selects the same columns as
// the definition lists. Quoting matters here because one column is called order, an SQL keyword.
QString rawSelectColumns() {
  QStringList cols;
  for (const auto& c : OrderTableTable::columnDefs()) cols << tables::quoted(c.sqlName);
  return cols.join(QStringLiteral(", "));
}

// Shared by several benchmarks, which insert from it directly or change a copy, so the contents
// stay the same between runs.
std::vector<OrderTableCompanion> g_orders;
QString g_readPath;  // a file holding kInsertRows orders, for the reads

void ensureOrders() {
  // An empty list means not built yet; later calls return at once. Callers do this ahead of their
  // timed loops.
  if (!g_orders.empty()) return;
  for (int i = 0; i < kInsertRows; ++i) g_orders.push_back(makeOrder(i));
}

const QString& readFile() {
  // The first caller fills the file and later ones reuse it. The database object closes at the end
  // of this block, before any reader opens the path.
  if (g_readPath.isEmpty()) {
    ensureOrders();
    g_readPath = freshPath();
    AppDatabase db(AppDatabase::openConnection(g_readPath));
    wait(db.transaction<void>([&](Session& s) {
      for (const auto& o : g_orders) db.into(db.orderTable).insert(s, o);
    }));
  }
  return g_readPath;
}

// ---- benchmarks ---------------------------------------------------------------------

void BM_Insert10k_Layer(benchmark::State& state) {
  ensureOrders();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<AppDatabase>(AppDatabase::openConnection(freshPath()));
    wait(db->select(db->orderTable).count());  // open and schema outside the timing
    state.ResumeTiming();
    // The wait covers the whole transaction, so the commit is timed together with the 10,000
    // inserts.
    wait(db->transaction<void>([&](Session& s) {
      for (const auto& o : g_orders) db->into(db->orderTable).insert(s, o);
    }));
    state.PauseTiming();
    // Closing the database is kept out of the measurement; the timer is resumed afterwards because
    // the loop expects it to be running at the end of an iteration.
    db.reset();
    state.ResumeTiming();
  }
}

void BM_Insert10k_Raw(benchmark::State& state) {
  ensureOrders();
  for (auto _ : state) {
    state.PauseTiming();
    auto raw = std::make_unique<RawDb>(freshPath());
    raw->exec(OrderTableTable().createTableStatement().toUtf8().constData());
    // Prepared once while the timer is paused, then reused for every row.
    sqlite3_stmt* insert = raw->prepare(kRawInsert);
    state.ResumeTiming();
    // One explicit transaction gives one commit for all rows; without it each insert would commit,
    // and sync the log, by itself.
    raw->exec("BEGIN");
    for (const auto& o : g_orders) rawInsert(raw->api(), insert, o);
    raw->exec("COMMIT");
    state.PauseTiming();
    raw.reset();
    state.ResumeTiming();
  }
}

// Each read is its own statement from the event loop, as callers issue them.
void BM_Read1k_Layer(benchmark::State& state) {
  AppDatabase db(AppDatabase::openConnection(readFile()));
  // Makes the connection do its first work before the loop, so opening is not counted as reading.
  wait(db.select(db.orderTable).count());
  for (auto _ : state) {
    // The coroutine uses the lambda's captures each time it resumes, so the lambda must live until
    // the task ends; waiting on it inside this iteration ensures that.
    auto reads = [&]() -> QCoro::Task<qint64> {
      qint64 sum = 0;
      for (int i = 0; i < kReads; ++i) {
        // Ids run from 1 to 1,000. The remainder would wrap them back to 1 after 10,000 if the
        // number of reads were raised above the number of rows.
        const auto row = co_await db.select(db.orderTable).where(db.orderTable.id.equals(qint64(i % kInsertRows + 1))).getSingle();
        sum += row.invoiceNo;
      }
      co_return sum;
    };
    benchmark::DoNotOptimize(wait(reads()));
  }
}

// The same reads made inside one worker job (a transaction or batch body).
void BM_Read1k_LayerInOneJob(benchmark::State& state) {
  AppDatabase db(AppDatabase::openConnection(readFile()));
  wait(db.select(db.orderTable).count());
  for (auto _ : state) {
    // The reads use the job's session directly and are not awaited one by one, so a whole round
    // goes through the connection as one piece of work. The wait keeps the captured locals valid.
    const qint64 sum = wait(db.connection()->run<qint64>([&](Session& s) {
      qint64 total = 0;
      for (int i = 0; i < kReads; ++i) {
        total += db.select(db.orderTable).where(db.orderTable.id.equals(qint64(i % kInsertRows + 1))).getSingle(s).invoiceNo;
      }
      return total;
    }));
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Read1k_Raw(benchmark::State& state) {
  RawDb raw(readFile());
  const QByteArray sql =
      (QStringLiteral("SELECT ") + rawSelectColumns() + QStringLiteral(" FROM \"order_table\" WHERE \"id\" = ?")).toUtf8();
  // Prepared outside the loop, so the timed part is binding, stepping and building records.
  sqlite3_stmt* select = raw.prepare(sql.constData());
  for (auto _ : state) {
    qint64 sum = 0;
    for (int i = 0; i < kReads; ++i) sum += rawRead(raw.api(), select, i % kInsertRows + 1).invoiceNo;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Watch100_Layer(benchmark::State& state) {
  ensureOrders();
  AppDatabase db(AppDatabase::openConnection(freshPath()));
  wait(db.select(db.orderTable).count());
  auto& t = db.orderTable;
  // The query's first run must finish before the loop starts; otherwise it could be mistaken for
  // the re-run caused by the first write.
  auto watch = db.select(t).where(t.syncStatus.isIn(std::vector<QString>{"pending", "failed"})).watchCount();
  while (watch->runs() < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  int next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWatchedWrites; ++i) {
      // Read before the write, because the re-run may already happen while the insert is awaited.
      // Taken afterwards, the count could include it, and the loop below would wait for a change
      // that had already come.
      const int runs = watch->runs();
      // The index is taken and raised before the arguments are evaluated, so the first write uses
      // order 0 with invoice number 1. The counter runs on across iterations, which keeps invoice
      // numbers rising.
      wait(db.into(t).insert(g_orders[size_t(next++ % kInsertRows)].copyWith({.invoiceNo = qint64(next), .clientOrderId = std::nullopt})));
      while (watch->runs() == runs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    benchmark::DoNotOptimize(*watch->latest());
  }
}

void BM_Watch100_Raw(benchmark::State& state) {
  ensureOrders();
  RawDb raw(freshPath());
  raw.exec(OrderTableTable().createTableStatement().toUtf8().constData());
  sqlite3_stmt* insert = raw.prepare(kRawInsert);
  sqlite3_stmt* count =
      raw.prepare("SELECT COUNT(*) FROM \"order_table\" WHERE \"sync_status\" IN (?, ?)");
  const auto& api = raw.api();
  int next = 0;
  for (auto _ : state) {
    qint64 latest = 0;
    for (int i = 0; i < kWatchedWrites; ++i) {
      // Works on a copy, so the shared orders keep their values. The counter has already risen on
      // the next line: the first write gets invoice number 1 and client id w-1.
      auto order = g_orders[size_t(next++ % kInsertRows)];
      order.invoiceNo = qint64(next);
      order.clientOrderId = QStringLiteral("w-%1").arg(next);
      // No transaction is open here, so every insert commits by itself before the count is taken.
      rawInsert(api, insert, order);
      bindText(api, count, 1, QStringLiteral("pending"));
      bindText(api, count, 2, QStringLiteral("failed"));
      if (api.step(count) == SQLITE_ROW) latest = api.column_int64(count, 0);
      // Ends the read before the next insert and allows the two texts to be bound again.
      api.reset(count);
    }
    benchmark::DoNotOptimize(latest);
  }
}

// A product as the server sends it in a category's list.
nlohmann::ordered_json serverProduct(int i, int sortorder) {
  // Ids start at 1 while names and codes start at 0: index 0 gives id 1, Product 0 and P0. Prices
  // and tax are strings, whereas ids and the sort order are numbers.
  return {{"id", i + 1},
          {"maincateid", 3},
          {"maincatename", "Burgers"},
          {"menu_name", "Product " + std::to_string(i)},
          {"menu_description", "Grilled, with a side"},
          {"menu_spl_instruction", "Yes"},
          {"tax", "8.25"},
          {"menu_price", "9.50"},
          {"show_item_price", "9.50"},
          {"tax_able", "Yes"},
          {"sizeoption", "size"},
          {"sizes", nlohmann::ordered_json::array({{{"menu_slice_id", "1"}, {"menu_slice_name", "Small"}, {"menu_slice_price", "9.50"}},
                                                   {{"menu_slice_id", "2"}, {"menu_slice_name", "Large"}, {"menu_slice_price", "12.00"}}})},
          {"addons", nlohmann::ordered_json::array()},
          {"menu_nut", "No"},
          {"menu_hot", "Yes"},
          {"menu_gluten", "No"},
          {"sortorder", sortorder},
          {"menu_code", "P" + std::to_string(i)}};
}

// Sort orders follow list order from the given base: base 0 gives 0 to 19,999.
nlohmann::ordered_json menuList(int sortBase) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < kMenuProducts; ++i) list.push_back(serverProduct(i, sortBase + i));
  return list;
}

// The first load of a 20,000-product menu into an empty table.
void BM_MenuRefresh20k_FirstLoad(benchmark::State& state) {
  const auto list = menuList(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<AppDatabase>(AppDatabase::openConnection(freshPath()));
    wait(db->select(db->productTable).count());
    state.ResumeTiming();
    // The category key matches the maincateid of 3 that serverProduct puts in every entry.
    benchmark::DoNotOptimize(wait(products::refreshCategory(*db, QStringLiteral("3"), list)));
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

// A later refresh of the same menu: every product is stored already and is updated.
void BM_MenuRefresh20k_Again(benchmark::State& state) {
  const auto list = menuList(0);
  AppDatabase db(AppDatabase::openConnection(freshPath()));
  // This untimed load fills the table, so even the first measured refresh finds its products
  // stored.
  wait(products::refreshCategory(db, QStringLiteral("3"), list));
  for (auto _ : state) benchmark::DoNotOptimize(wait(products::refreshCategory(db, QStringLiteral("3"), list)));
}

// Fixed iteration counts stop the library from choosing its own. Here 5 iterations in 5
// repetitions make 25 inserts of the whole order list, each into a new file.
BENCHMARK(BM_Insert10k_Layer)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Insert10k_Raw)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Read1k_Layer)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Read1k_LayerInOneJob)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Read1k_Raw)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Watch100_Layer)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Watch100_Raw)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
// One iteration per repetition: each of the three loads is a sample of its own, not part of an
// average.
BENCHMARK(BM_MenuRefresh20k_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MenuRefresh20k_Again)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  // Must exist before the benchmarks run, since they wait by running the Qt event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    // Takes the first reported time whose name starts with each prefix. A benchmark that did not
    // run, for example because of a filter, yields 0, and then no line is printed and nothing is
    // divided by zero. Times of 30 ms and 20 ms print 1.5.
    const auto ratio = [&](const char* label, const std::string& layer, const std::string& raw) {
      auto find = [&](const std::string& prefix) -> double {
        for (const auto& [name, t] : reporter.runs()) {
          if (name.rfind(prefix, 0) == 0) return t;
        }
        return 0;
      };
      const double l = find(layer);
      const double r = find(raw);
      if (l > 0 && r > 0) std::cout << label << ": layer/raw = " << l / r << "\n";
    };
    ratio("insert 10,000 orders in one transaction", "BM_Insert10k_Layer", "BM_Insert10k_Raw");
    // The trailing slash is needed: without it the prefix would also match
    // BM_Read1k_LayerInOneJob.
    ratio("1,000 reads by key, each its own statement", "BM_Read1k_Layer/", "BM_Read1k_Raw");
    ratio("1,000 reads by key, in one worker job", "BM_Read1k_LayerInOneJob", "BM_Read1k_Raw");
    ratio("watched query after each of 100 writes", "BM_Watch100_Layer", "BM_Watch100_Raw");
    // Prints a line for every reported name with this prefix, and none if that benchmark was not
    // run.
    const auto millis = [&](const char* label, const std::string& prefix) {
      for (const auto& [name, t] : reporter.runs()) {
        if (name.rfind(prefix, 0) == 0) std::cout << label << ": " << t << " ms\n";
      }
    };
    millis("menu refresh of 20,000 products, first load (goal < 2000)", "BM_MenuRefresh20k_FirstLoad");
    millis("menu refresh of 20,000 products, all stored (goal < 2000)", "BM_MenuRefresh20k_Again");
  });
}
