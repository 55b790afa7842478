// The register's real widgets off screen over a menu of 20,000 items in the local cache (photos
// on disk) and a 200-line cart: opening the register until its first screen of tiles is painted,
// a tap on an item until the order panel and its totals are repainted, and scrolling the menu by
// one screen. Prints the medians and the peak resident memory last.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "core/app_scope.h"
#include "features/auth/bloc/user_bloc.h"
#include "features/cart_exists/bloc/cart_exists_bloc.h"
#include "features/cart_exists/repository/register_cart.h"
#include "features/category/bloc/category_bloc.h"
#include "features/category/screen/qm_category_part.h"
#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/holded_cart/repository/hold_cart.h"
#include "features/home/screen/qm_homepage.h"
#include "features/order/bloc/get_cart_bloc.h"
#include "features/order/bloc/total_cart_bloc.h"
#include "features/order/screen/order_part.h"
#include "features/product/bloc/product_bloc.h"
#include "features/product/repository/product_repository.h"
#include "features/product/screen/product_view_stack.h"
#include "features/product/screen/qm_product_part.h"
#include "services/qm_storage.h"
#include "services/storage.h"
#include "tables/app_database.h"
#include "median_reporter.h"
#include "bench_support.h"

namespace {
using bench_support::wait;
using bench_support::spinUntil;
using Json = nlohmann::ordered_json;
// Prepares a menu, photos and a filled cart once, then times the register's main window as a
// cashier would use it. `Setup` stores the data, installs the `AppScope` and pushes the cart
// through the same cart and totals holders that the tap benchmark later listens to. `Register`
// opens a window on that data, and each benchmark waits for `menuShown` before it acts. The scope,
// its holders and the global cart text are shared by all the benchmarks, so the items added by
// taps are still there for whatever runs next.
constexpr int kItems = 20'000;
constexpr int kCategories = 20;
constexpr int kPhotos = 40;
constexpr int kLines = 200;

struct Setup {
  QTemporaryDir home;
  std::unique_ptr<AppDatabase> db;
  AppScope* scope = nullptr;
  QString cart;

  Setup() {
    for (const char* sub : {"Documents", ".local/share", ".config"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    // A loopback origin, so that whatever reads this variable is directed to this machine and not
    // to an outside host.
    qputenv("QM_STATUS_ORIGIN", QByteArray("http://127.0.0.1:9"));
    wait(QmStorage::init());
    QmStorage::session()->set(StorageKeys::identifier,
                              QStringLiteral(R"({"userid":"42","username":"Bench Diner","tax":8.875})"));
    // Menu photos as the photo cache keeps them.
    const QString photos = home.filePath(QStringLiteral("photos"));
    QDir().mkpath(photos);
    for (int i = 0; i < kPhotos; ++i) {
      QImage img(600, 450, QImage::Format_RGB32);
      // Hues are 9 degrees apart, from 0 for the first photo to 351 for the fortieth, so no two
      // pictures share a colour.
      img.fill(QColor::fromHsv(i * 9 % 360, 160, 200));
      QPainter p(&img);
      p.setBrush(Qt::white);
      p.drawEllipse(QPoint(300, 225), 200, 160);
      // Painting must be finished before the image is saved, and `p` would otherwise stay active
      // until the end of the loop body.
      p.end();
      img.save(photos + QStringLiteral("/p%1.jpg").arg(i), "JPEG", 85);
    }
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(home.filePath(QStringLiteral("menu.sqlite"))));
    for (int c = 1; c <= kCategories; ++c)
      wait(db->into(db->categoryTable)
               .insert(CategoryTableCompanion::insert(
                   {.maincateId = c, .maincatename = QStringLiteral("Category %1").arg(c), .sortorder = c})));
    // Returns the path it was given, so the cache keeps pointing at the files written above.
    ProductRepositoryDatabaseCache::PhotoSource local = [](std::optional<QString> path) -> QCoro::Task<std::optional<QString>> {
      co_return path;
    };
    ProductRepositoryDatabaseCache cache(db.get(), local);
    QHash<qint64, QList<ProductModel>> byCategory;
    for (int i = 0; i < kItems; ++i) {
      const std::string id = std::to_string(i + 1);
      // Photos repeat every 40 items, so item index 40 uses `p0.jpg` again. Only every third item
      // has a code, and codes are not unique: index 0 and index 300 both get "D0".
      Json item{{"id", id},
                {"maincateid", std::to_string(1 + i % kCategories)},
                {"maincatename", "Category"},
                {"menu_name", "Dish number " + id},
                {"menu_photo", photos.toStdString() + "/p" + std::to_string(i % kPhotos) + ".jpg"},
                {"menu_photo_thumb", ""},
                {"menu_price", "9.50"},
                {"show_item_price", "9.50"},
                {"tax", "8.875"},
                {"tax_able", "Yes"},
                {"sortorder", std::to_string(i)},
                {"menu_code", i % 3 ? "" : "D" + std::to_string(i % 100)}};
      // Every other item has two sizes (the dialog's); the rest go straight into the cart.
      if (i % 2)
        item["sizes"] = Json::array({{{"menu_slice_id", "1"}, {"menu_slice_name", "Small"}, {"menu_slice_price", "9.50"}},
                                     {{"menu_slice_id", "2"}, {"menu_slice_name", "Large"}, {"menu_slice_price", "12.00"}}});
      const ProductModel p = ProductModel::fromJson(item);
      // The category count is even, so odd and even indexes never share a category. Categories 1,
      // 3, 5 and so on hold only items without sizes, and the even-numbered ones only items with
      // two. An odd `kCategories` would mix them.
      byCategory[p.maincateid].append(p);
    }
    for (auto it = byCategory.cbegin(); it != byCategory.cend(); ++it)
      wait(cache.cacheServerItems(QString::number(it.key()), it.value()));

    scope = new AppScope;
    AppScope::setInstance(scope);
    using C = AppScope::Creation;
    // The factory below copies this plain pointer, so the database must outlive the scope. `Setup`
    // keeps it, and `setup()` never deletes the `Setup`.
    AppDatabase* database = db.get();
    scope->provide<UserBloc>(C::Lazy, [] { return new UserBloc; });
    scope->provide<CartExistsBloc>(C::Lazy, [] { return new CartExistsBloc; });
    scope->provide<GetCartBloc>(C::Lazy, [] { return new GetCartBloc; });
    scope->provide<TotalCartBloc>(C::Lazy, [] { return new TotalCartBloc; });
    scope->provide<CategoryBloc>(C::Lazy, [database] {
      return new CategoryBloc(std::make_unique<CategoryRepositoryDatabaseCache>(database));
    });

    // A 200-line cart on the register.
    AddToCartRepository repo;
    // Each call gets the cart text returned by the one before, so the cart grows by a line per
    // round. Every fourth line carries a note, which makes 50 of the 200.
    for (int i = 1; i <= kLines; ++i) {
      ProductModel p;
      // Ids run from 100,001 to 100,200, above the menu's 1 to 20,000, so a tapped menu item never
      // has the id of a line already in the cart.
      p.id = 100000 + i;
      p.menuName = QStringLiteral("Cart dish %1").arg(i);
      p.menuPrice = 5 + i % 7;
      p.taxable = true;
      p.tax = 8.875;
      // The record of the last add is static, so it is cleared before every add to keep one round
      // from affecting the next.
      AddToCartRepository::resetLastAdd();
      cart = wait(repo.addToCart({}, cart, i % 4 ? QString() : QStringLiteral("no onions"), p, QStringLiteral("1"), std::nullopt)).cart;
    }
    // The global copies are set before the holders get their events, so both already agree with
    // the cart being loaded.
    registerCartJson = cart;
    holdCartJson = cart;
    auto* lines = scope->read<GetCartBloc>();
    auto* totals = scope->read<TotalCartBloc>();
    lines->add(GetCartPress{cart});
    totals->add(TotalCartPress{cart});
    // Both holders answer through the event loop. Waiting for all 200 lines and a total means no
    // benchmark starts with this first load still under way.
    spinUntil([&] { return lines->cart().size() == kLines && totals->model().has_value(); });
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

// A register in a 1280 x 720 window, shown off screen.
struct Register {
  // `Register` has no destructor: the screen is a child of this window, which deletes it.
  QWidget window;
  QmHomeScreen* screen;
  Register() {
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1280, 720);
    screen = new QmHomeScreen(&window, nullptr, setup().db.get());
    screen->setGeometry(0, 0, 1280, 720);
    window.show();
  }
  // Looks at the first category only: it must be active and done loading. The others may still be
  // waiting, since they are not needed for the first screen of tiles. The list of parts is empty
  // until the categories arrive, hence the early return.
  bool menuShown() const {
    const auto& parts = screen->categoryPart()->list()->parts();
    if (parts.empty()) return false;
    return parts.front()->isActive() && !parts.front()->isLoading();
  }
};

void BM_OpenRegisterToFirstPaint(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    state.PauseTiming();
    ProductBloc::forgetLastFetched();  // the first opening of the session reads its grids from the cache
    // Pictures kept from the previous opening would shorten this one, so every opening has to load
    // its tiles' photos again.
    TilePhotos::instance().clear();
    state.ResumeTiming();
    {
      Register r;
      spinUntil([&] { return r.menuShown(); });
      r.window.repaint();
      // Stops the clock before `r` goes out of scope, so closing the window is not part of the
      // opening time.
      state.PauseTiming();
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_TapToOrderPanelRepaint(benchmark::State& state) {
  setup();
  Register r;
  spinUntil([&] { return r.menuShown(); });
  auto* lines = AppScope::instance()->read<GetCartBloc>();
  auto* totals = AppScope::instance()->read<TotalCartBloc>();
  int linesDone = 0, totalsDone = 0;
  QObject::connect(lines, &StateHolder::stateChanged, [&] { linesDone += std::holds_alternative<FetchedGetCart>(lines->state()); });
  QObject::connect(totals, &StateHolder::stateChanged, [&] { totalsDone += std::holds_alternative<FetchedTotalCart>(totals->state()); });
  QmProductPart* part = r.screen->categoryPart()->list()->parts().front();
  for (auto _ : state) {
    // The counts are taken before the tap, so the wait ends only when each holder has reached a
    // new fetched state. Checking the current state instead would succeed at once, as both are
    // already fetched after setup. Other states, such as loading, add 0 to the counters.
    const int l0 = linesDone, t0 = totalsDone;
    part->tap(0);  // an item without sizes: one more of it in the cart
    spinUntil([&] { return linesDone > l0 && totalsDone > t0; });
    // Only the order panel is repainted, so the menu grid's painting is not forced into this
    // figure.
    r.screen->orderPart()->repaint();
  }
}

void BM_ScrollMenuOneScreen(benchmark::State& state) {
  setup();
  Register r;
  spinUntil([&] { return r.menuShown(); });
  CategoryMenuList* list = r.screen->categoryPart()->list();
  QScrollBar* bar = list->verticalScrollBar();
  for (auto _ : state) {
    // The jump back to the top and the events it causes are untimed, so the figure contains only
    // full-length downward steps.
    if (bar->value() + list->viewport()->height() >= bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    bar->setValue(bar->value() + list->viewport()->height());
    list->viewport()->repaint();
    QCoreApplication::processEvents();
  }
}

BENCHMARK(BM_OpenRegisterToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TapToOrderPanelRepaint)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollMenuOneScreen)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    // Read after all the benchmarks have run, so the peak also covers the memory used by `Setup`
    // to build the menu.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::cout << "open the register to its first painted menu (goal < 500): " << reporter.times["BM_OpenRegisterToFirstPaint"]
              << " ms\n";
    std::cout << "tap an item to the repainted order panel and totals, 200-line cart (goal < 8): "
              << reporter.times["BM_TapToOrderPanelRepaint"] << " ms\n";
    std::cout << "scroll the menu by one screen (goal < 16): " << reporter.times["BM_ScrollMenuOneScreen"] << " ms\n";
    // Linux reports `ru_maxrss` in KiB, so 153,600 prints as 150. The integer division drops any
    // fraction.
    std::cout << "peak resident memory (goal < 150): " << usage.ru_maxrss / 1024 << " MB\n";
  });
}
