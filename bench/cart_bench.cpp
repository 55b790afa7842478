// The register's two cart paths on a 200-line cart: adding one product (read the cart text, build
// the line, look for a line to merge into, write the text and store it durably under "cart"), and
// totalling the stored cart with its order payload (read the lines, total them, serialise the lines
// for PHP and encode the payload). Prints the median of each last.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "features/dailog_subcategory/repository/add_to_cart_repository.h"
#include "features/order/repository/total_cart_repository.h"
#include "services/qm_storage.h"
#include "median_reporter.h"

namespace {

constexpr int kLines = 200;

template <class T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>* out) {
  *out = co_await std::move(task);
}

// The cart work runs on local stores only, so each task is finished when the call returns.
template <class T>
T finished(QCoro::Task<T> task) {
  std::optional<T> out;
  auto run = capture(std::move(task), &out);
  if (!out) QCoro::waitFor(std::move(run));
  return std::move(*out);
}

CartItemAddon addon(int id, double price, int qty) {
  CartItemAddon a;
  a.addonOriginalName = QStringLiteral("Extra %1").arg(id);
  a.addonName = *a.addonOriginalName + QStringLiteral(" x %1").arg(qty);
  a.addonPrice = CartItemAddon::numberText(price);
  a.addonQty = QString::number(qty);
  a.addonId = QString::number(id);
  return a;
}

// A menu item with two sizes and one add-on group of four choices, as the register's menu has them.
ProductModel product(qint64 id) {
  ProductModel p;
  p.id = id;
  p.maincateid = 3;
  p.maincatename = QStringLiteral("Mains");
  p.menuName = QStringLiteral("Dish number %1").arg(id);
  p.menuPrice = 7.5 + double(id % 10);
  p.taxable = id % 3 != 0;
  p.tax = 8.875;
  p.munePhoto = QStringLiteral("uploads/menu/%1.jpg").arg(id);
  p.menuPhotoThumb = QStringLiteral("uploads/thumbs/%1.jpg").arg(id);
  p.menuDescription = QStringLiteral("A house favourite");
  for (int s = 0; s < 2; ++s) {
    ProductSize size;
    size.menuSliceId = QString::number(id * 10 + s);
    size.menuSliceName = s ? QStringLiteral("Large") : QStringLiteral("Small");
    size.menuSlicePrice = p.menuPrice + s;
    p.productSizes.append(size);
  }
  ProductAddon group;
  group.menuaddonsAddonsname = QStringLiteral("Extras");
  group.menuaddonsAddonscount = 4;
  group.menuaddonsId = 2;
  QList<Child> choices;
  for (int c = 0; c < 4; ++c) {
    Child child;
    child.menuaddonsId = 100 + c;
    child.menuaddonsAddonsname = QStringLiteral("Extra %1").arg(100 + c);
    child.menuaddonsPrice = 0.5 * (c + 1);
    choices.append(child);
  }
  group.childs = choices;
  p.productAddons = {group};
  return p;
}

QCoro::Task<bool> openStores() {
  co_await QmStorage::init();
  co_return true;
}

struct Setup {
  QTemporaryDir home;
  QString cart200;
  Setup() {
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    finished(openStores());
    QmStorage::session()->set(StorageKeys::identifier, QStringLiteral(R"({"userid":"42","tax":8.875})"));
    AddToCartRepository repo;
    QString cart;
    for (int i = 1; i <= kLines; ++i) {
      const QList<CartItemAddon> addons = {addon(100, 0.5, 1), addon(101 + i % 3, 1.0, 2)};
      cart = finished(repo.addToCart(addons, cart, QString(), product(i), QStringLiteral("1"), std::nullopt)).cart;
    }
    cart200 = cart;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_AddOneProductTo200LineCart(benchmark::State& state) {
  Setup& s = setup();
  AddToCartRepository repo;
  const ProductModel extra = product(kLines + 1);
  const QList<CartItemAddon> addons = {addon(100, 0.5, 1)};
  for (auto _ : state) {
    AddToCartRepository::resetLastAdd();  // each add starts from the same 200 lines
    const AddToCartModel result =
        finished(repo.addToCart(addons, s.cart200, QStringLiteral("no onions"), extra, QStringLiteral("1"), std::nullopt));
    benchmark::DoNotOptimize(result.cart.size());
  }
}

void BM_Total200LineCartWithPayload(benchmark::State& state) {
  Setup& s = setup();
  QmStorage::data()->set(StorageKeys::cart, s.cart200);
  TotalCartRepository repo;
  for (auto _ : state) {
    const TotalCartModel model = finished(repo.totalCart());
    const QString payload = model.toJson();
    benchmark::DoNotOptimize(payload.size());
  }
}

BENCHMARK(BM_AddOneProductTo200LineCart)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Total200LineCartWithPayload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "add one product to a 200-line cart: " << reporter.times["BM_AddOneProductTo200LineCart"] << " ms\n";
    std::cout << "total a 200-line cart with its payload: " << reporter.times["BM_Total200LineCartWithPayload"] << " ms\n";
  });
}
