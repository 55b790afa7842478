// The menu catalog's own work on a big menu, without the network: reading a server reply of
// 20,000 items into menu records, writing them into the cache (photos already cached), opening a
// category of 2,000 items from the cache, as the register does, and a search over all of them.
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "features/product/repository/product_repository.h"
#include "tables/app_database.h"

namespace {

using Json = nlohmann::ordered_json;

// Spread evenly over the ten categories, this gives the 2,000 items of the category that is opened
// below.
constexpr int kItems = 20'000;
constexpr int kCategories = 10;

template <typename T>
T wait(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// Builds one item as the server sends it, with most numbers as text. For i = 12 the id is "13",
// the category "3" and the add-on choices 120 to 122. Three choices under a step of ten keep the
// choice ids distinct across items.
Json serverItem(int i) {
  const std::string id = std::to_string(i + 1);
  Json childs = Json::array();
  for (int c = 0; c < 3; ++c)
    childs.push_back({{"menuaddons_id", i * 10 + c}, {"menuaddons_addonsname", "Extra " + std::to_string(c)},
                      {"menuaddons_price", "0.50"}, {"menuaddons_addonscount", "0"}, {"is_checked", false}});
  return {{"id", id},
          {"maincateid", std::to_string(1 + i % kCategories)},
          {"maincatename", "Mains"},
          {"menu_name", "Dish " + id},
          {"menu_photo", "uploads/menu/dish" + id + ".png"},
          {"menu_photo_thumb", "uploads/menu/thumbs/dish" + id + ".png"},
          {"menu_description", "A house favourite"},
          {"menu_price", "9.50"},
          {"show_item_price", "9.50"},
          {"tax", "8.25"},
          {"tax_able", "Yes"},
          {"sizeoption", "size"},
          {"sizes", Json::array({{{"menu_slice_id", "1"}, {"menu_slice_name", "Small"}, {"menu_slice_price", "9.50"}},
                                 {{"menu_slice_id", "2"}, {"menu_slice_name", "Large"}, {"menu_slice_price", "12.00"}}})},
          {"addons", Json::array({{{"menuaddons_addonsname", "Extras"}, {"menuaddons_addonscount", "3"},
                                   {"menuaddons_id", "7"}, {"childs", childs}}})},
          {"sortorder", std::to_string(i)},
          {"menu_code", "D" + id}};
}

// Built on first use and then shared, so the cost of making the JSON is paid once.
const Json& serverList() {
  static const Json list = [] {
    Json l = Json::array();
    for (int i = 0; i < kItems; ++i) l.push_back(serverItem(i));
    return l;
  }();
  return list;
}

// Parses every item anew on each call; reserving the full size first keeps list growth out of the
// measurement.
QList<ProductModel> readList() {
  QList<ProductModel> items;
  items.reserve(kItems);
  for (const Json& item : serverList()) items.append(ProductModel::fromJson(item));
  return items;
}

// Answers for the photo cache without disk or network: "uploads/menu/dish1.png" becomes
// "/cache/uploads/menu/dish1.png", and no path stays no path.
QCoro::Task<std::optional<QString>> alreadyCached(std::optional<QString> path) {
  co_return path ? std::optional<QString>(QStringLiteral("/cache/") + *path) : std::nullopt;
}

// Lives until the process ends, as the database files of several benchmarks lie in it.
QTemporaryDir& benchDir() {
  static QTemporaryDir dir;
  return dir;
}

// A cache holding the whole menu, made once.
AppDatabase& filledDatabase() {
  // The pointer is kept for the whole process and the database is not closed, so the category and
  // search benchmarks read the same filled cache.
  static AppDatabase* db = [] {
    auto* d = new AppDatabase(AppDatabase::openConnection(benchDir().filePath(QStringLiteral("menu.sqlite"))));
    ProductRepositoryDatabaseCache cache(d, alreadyCached);
    const QList<ProductModel> items = readList();
    QHash<qint64, QList<ProductModel>> byCategory;
    // The cache takes the items of one category per call, so they are grouped first, 2,000 to each
    // of the ten keys.
    for (const ProductModel& p : items) byCategory[p.maincateid].append(p);
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
      wait(cache.cacheServerItems(QString::number(it.key()), it.value()));
    return d;
  }();
  return *db;
}

void BM_ReadServerReply20k(benchmark::State& state) {
  // Builds the JSON before the loop; otherwise the first iteration would be charged for it.
  serverList();
  for (auto _ : state) benchmark::DoNotOptimize(readList());
}

void BM_CacheServerItems20k(benchmark::State& state) {
  // Parsed outside the loop, so only the writing is measured.
  const QList<ProductModel> items = readList();
  int run = 0;
  for (auto _ : state) {
    // Opening the database is not part of the figure, so the clock stands still until the cache is
    // ready.
    state.PauseTiming();
    AppDatabase db(AppDatabase::openConnection(benchDir().filePath(QStringLiteral("write_%1.sqlite").arg(++run))));
    // The count is only there to run a query: whatever the database leaves until first use happens
    // before the clock resumes.
    wait(db.select(db.productTable).count());
    ProductRepositoryDatabaseCache cache(&db, alreadyCached);
    state.ResumeTiming();
    // All 20,000 items go in as one category in a single call, unlike the filled cache, which is
    // written category by category.
    wait(cache.cacheServerItems(QStringLiteral("1"), items));
  }
}

void BM_OpenCategory2k(benchmark::State& state) {
  // The argument is evaluated here, so filling the shared cache happens before the timed loop.
  ProductRepositoryDatabaseCache cache(&filledDatabase(), alreadyCached);
  // Category 3 holds the items with i % 10 equal to 2, ids 3, 13, 23 and so on, 2,000 in all.
  for (auto _ : state) benchmark::DoNotOptimize(wait(cache.getProducts(QStringLiteral("3"))));
}

void BM_Search20k(benchmark::State& state) {
  ProductRepositoryDatabaseCache cache(&filledDatabase(), alreadyCached);
  // In this menu 1 + 10 + 100 + 1,000 = 1,111 names begin with "Dish 19", so the search text fits
  // many rows, not a single one.
  for (auto _ : state) benchmark::DoNotOptimize(wait(cache.searchProducts(QStringLiteral("dish 19"))));
}

// The fixed iteration count stops the library from searching for one by repeated runs, which would
// be slow at this size. The median comes from the three repetitions.
BENCHMARK(BM_ReadServerReply20k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_CacheServerItems20k)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenCategory2k)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Search20k)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  // Must exist before any task is waited for, since waiting runs a Qt event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    // runs() is keyed by the full run name, which adds the iteration and repetition settings to
    // the function name, so entries are found by prefix. A benchmark that was filtered out has no
    // entry and prints no line.
    const auto millis = [&](const char* label, const std::string& prefix) {
      for (const auto& [name, t] : reporter.runs())
        if (name.rfind(prefix, 0) == 0) std::cout << label << ": " << t << " ms\n";
    };
    millis("read a server reply of 20,000 items", "BM_ReadServerReply20k");
    millis("cache 20,000 server items of one category (goal < 2000)", "BM_CacheServerItems20k");
    millis("open a category of 2,000 items from the cache", "BM_OpenCategory2k");
    millis("search 20,000 cached items", "BM_Search20k");
  });
}
