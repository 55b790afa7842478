// The product management screen's real widgets off screen over a menu of 20,000 items in the
// local cache: opening the screen until every category's products are listed and painted, and
// scrolling the list by one step (three rows) with its repaint. Prints the medians last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <iostream>

#include "core/app_scope.h"
#include "features/auth/bloc/account_bloc.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/category/bloc/category_bloc.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/bloc/product_list_bloc.h"
#include "features/product/repository/product_repository.h"
#include "features/product/screen/product_list_screen.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/category_table.h"
#include "tables/product_table.h"
#include "median_reporter.h"
#include "bench_support.h"

namespace {
using bench_support::wait;
using bench_support::spinUntil;
using Json = nlohmann::ordered_json;
// Builds a generated menu in the shared local database and times the product screen reading it
// back. `Setup` runs once, in a fixed order: environment, storage, session, categories, products,
// then the `AppScope` from which holders are provided. Both benchmarks wait for `allListed` before
// painting, so a partly filled list never counts as open. The opening benchmark makes a new
// `Screen` for each iteration, while the scrolling one keeps a single screen for all the steps of
// a repetition.
constexpr int kItems = 20'000;
constexpr int kCategories = 20;

struct Setup {
  QTemporaryDir home;
  Setup() {
    for (const char* sub : {"Documents", ".local/share", ".config"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    wait(QmStorage::init());
    QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"42","username":"Bench Diner","tax":8.875})"));
    // One picture file serves all the products, as both photo and thumbnail.
    const QString thumb = home.filePath(QStringLiteral("thumb.jpg"));
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(QColor(0xB5, 0x65, 0x1D));
    img.save(thumb, "JPEG", 85);
    // This database comes from the `DbHelper` singleton, not from a file opened here, so the
    // environment must already point at the temporary home.
    AppDatabase& db = DbHelper::instance().database();
    for (int c = 1; c <= kCategories; ++c)
      wait(db.into(db.categoryTable)
               .insert(CategoryTableCompanion::insert(
                   {.maincateId = c, .maincatename = QStringLiteral("Category %1").arg(c), .sortorder = c})));
    // Hands each path back unchanged: the photos are already local files, so there is nothing to
    // fetch. The path is taken by value because a coroutine may outlive its caller's argument.
    ProductRepositoryDatabaseCache::PhotoSource local = [](std::optional<QString> path) -> QCoro::Task<std::optional<QString>> {
      co_return path;
    };
    ProductRepositoryDatabaseCache cache(&db, local);
    // Products are grouped first so that the cache is written once per category. `1 + i % 20`
    // deals them out in turn: item 0 goes to category 1, item 19 to category 20, item 20 to
    // category 1 again, which gives 1,000 each.
    QHash<qint64, QList<ProductModel>> byCategory;
    for (int i = 0; i < kItems; ++i) {
      const std::string id = std::to_string(i + 1);
      // Ids, price and sort order are given as strings, so `fromJson` has to convert them, as the
      // numeric `maincateid` used for grouping shows.
      const Json item{{"id", id},
                      {"maincateid", std::to_string(1 + i % kCategories)},
                      {"maincatename", "Category"},
                      {"menu_name", "Dish number " + id},
                      {"menu_photo", thumb.toStdString()},
                      {"menu_photo_thumb", thumb.toStdString()},
                      {"menu_price", "9.50"},
                      {"sortorder", std::to_string(i)}};
      const ProductModel p = ProductModel::fromJson(item);
      byCategory[p.maincateid].append(p);
    }
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
      wait(cache.cacheServerItems(QString::number(it.key()), it.value()));
    auto* scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    // The scope receives factories here, not finished objects. It has to be the current instance
    // before a screen is built.
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<AccountBloc>(C::Lazy, [] { return new AccountBloc; });
    scope->provide<CategoryBloc>(C::Lazy, [] { return new CategoryBloc; });
    scope->provide<ProductListBloc>(C::Lazy, [] { return new ProductListBloc; });
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

// Every category's rows are in the list.
bool allListed(ProductListScreen& screen) {
  // The list holds one row per category besides the products, so it is complete at 20,020 rows.
  // The sidebar is tested first because it may still be null while the wait is polling.
  return screen.sidebar() && screen.sidebar()->list()->model()->rowCount() == kItems + kCategories;
}

struct Screen {
  ProductListScreen screen;
  Screen() {
    screen.setAttribute(Qt::WA_DontShowOnScreen);
    screen.resize(1280, 720);
    screen.show();
  }
};

void BM_OpenProductList20k(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    state.PauseTiming();
    // This state is static and outlives a screen. Without clearing it, openings after the first
    // would start from what an earlier one left behind.
    ProductBloc::forgetLastFetched();
    state.ResumeTiming();
    {
      Screen s;
      spinUntil([&] { return allListed(s.screen); });
      s.screen.repaint();
      // The timer stops while `s` is still alive, so tearing down the screen is not measured.
      state.PauseTiming();
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_ScrollProductListStep(benchmark::State& state) {
  setup();
  Screen s;
  spinUntil([&] { return allListed(s.screen); });
  QListView* view = s.screen.sidebar()->list()->view();
  QScrollBar* bar = view->verticalScrollBar();
  // Three rows of 48 make 144. The height is written out and not read from the view, so it must be
  // changed together with the row height.
  const int step = 3 * 48;
  for (auto _ : state) {
    // With a maximum of 1,000, the bar moves 0, 144 and so on up to 864. There 864 + 144 passes
    // the end, so it returns to 0 and the timed step is again a full 144.
    if (bar->value() + step >= bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    bar->setValue(bar->value() + step);
    view->viewport()->repaint();
    // Kept inside the timing, so work that the scroll leaves in the event queue counts towards the
    // step.
    QCoreApplication::processEvents();
  }
}

// Three openings are averaged within a repetition, and the aggregates are then taken over the
// three averages.
BENCHMARK(BM_OpenProductList20k)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollProductListStep)->Unit(benchmark::kMillisecond)->Iterations(100)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "open the product list of 20,000 products until listed and painted (goal < 500): "
              << reporter.times["BM_OpenProductList20k"] << " ms\n";
    std::cout << "scroll the product list by one step (goal < 16): " << reporter.times["BM_ScrollProductListStep"] << " ms\n";
  });
}
