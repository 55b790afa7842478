// The order history screen off screen over 5,000 local sales (each with a cart of three lines):
// opening the screen until its list of order cards is painted, and scrolling that list by one
// screen. Prints the medians last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUuid>
#include <iostream>
#include <map>

#include "features/orders_history/screen/orders_history_screen.h"
#include "services/qm_storage.h"
#include "tables/app_database.h"
#include "median_reporter.h"
#include "bench_support.h"

namespace {
using bench_support::spinUntil;
// Seeds a database in a temporary home with generated sales, then times the real history widget
// against it. `setup()` does the seeding on its first call, and both benchmarks call it ahead of
// their loops, so its cost stays out of the figures. Each `History` owns one screen, and
// `listed()` is the condition the benchmarks wait on before they paint or scroll. `main` has to
// create the `QApplication` before running them, because they build widgets and process events.
constexpr int kOrders = 5'000;

struct Setup {
  QTemporaryDir home;
  std::unique_ptr<AppDatabase> db;

  Setup() {
    for (const char* sub : {"Documents", ".local/share", ".config"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    // The variables are set before `QmStorage::init()`, so that paths looked up from the
    // environment lead into the temporary directory and not the user's own home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
    QCoro::waitFor(QmStorage::init());
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(home.filePath(QStringLiteral("history.sqlite"))));
    const QString cart = QStringLiteral(
        R"([{"id":101,"name":"Classic Cheeseburger","qty":2,"price":11.5,"addons":[{"id":5,"name":"Extra cheese","price":1}]},)"
        R"({"id":404,"name":"Fresh Orange Juice","qty":1,"price":4.5,"addons":[]},)"
        R"({"id":300,"name":"Caesar Salad","qty":1,"price":9,"addons":[],"note":"Dressing on the side"}])");
    const char* types[] = {"cash", "valor", "cash", "ebt", "cod"};
    // Only every 23rd order leaves "active": order 0 takes index 3 (voided), order 23 takes index
    // 4 (refunded), order 46 is voided again. That makes 109 of each.
    const char* statuses[] = {"active", "active", "active", "voided", "refunded"};
    // Sales are 2,000 seconds apart, so 5,000 of them span about 116 days. Starting 120 days back
    // keeps the newest one in the past.
    const QDateTime start = QDateTime::currentDateTime().addDays(-120);
    std::vector<OrderTableCompanion> rows;
    rows.reserve(kOrders);
    for (int i = 0; i < kOrders; ++i) {
      // Runs from 10 to 82 (96 * 0.75 + 10) and starts again every 97 orders. It is not computed
      // from the cart, which is the same text in every row.
      const double total = 10 + (i % 97) * 0.75;
      rows.push_back(OrderTableCompanion{
          .order = cart,
          .createdAt = start.addSecs(qint64(i) * 2000),
          .clientOrderId = std::optional<QString>(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          .syncStatus = i % 11 == 0 ? QStringLiteral("pending") : QStringLiteral("synced"),
          .payloadJson = std::optional<QString>(QStringLiteral(R"({"total":%1})").arg(total)),
          .paymentType = std::optional<QString>(QString::fromLatin1(types[i % 5])),
          .subtotal = total,
          .total = total,
          .paid = total,
          .orderStatus = QString::fromLatin1(statuses[i % 23 == 0 ? 3 + i % 2 : 0])});
    }
    AppDatabase* dbp = db.get();
    // One transaction covers all the rows, so each invoice number is drawn in the same session as
    // the insert that uses it.
    QCoro::Task<void> insert = db->transaction<void>([dbp, rows](tables::Session& s) {
      for (const auto& row : rows) {
        // The captured rows are const inside the lambda, so the number is set on a copy.
        OrderTableCompanion withNumber = row;
        withNumber.invoiceNo = OrderRecords::drawInvoiceNumber(*dbp, s);
        dbp->into(dbp->orderTable).insert(s, withNumber);
      }
    });
    QCoro::waitFor(std::move(insert));
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

struct History {
  OrdersHistoryScreen* screen;
  History() {
    screen = new OrdersHistoryScreen(*setup().db, std::nullopt);
    screen->setAttribute(Qt::WA_DontShowOnScreen);
    screen->resize(1280, 720);
    screen->show();
  }
  ~History() { delete screen; }
  bool listed() const { return screen->bodyKind() == QLatin1String("list"); }
};

void BM_OpenHistoryToFirstPaint(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    {
      History h;
      spinUntil([&] { return h.listed(); });
      h.screen->repaint();
      // Pausing as the last statement of the block leaves the destruction of `h` untimed, along
      // with the events processed after it.
      state.PauseTiming();
    }
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_ScrollHistoryOneScreen(benchmark::State& state) {
  setup();
  History h;
  spinUntil([&] { return h.listed(); });
  QListView* list = h.screen->listView();
  QScrollBar* bar = list->verticalScrollBar();
  for (auto _ : state) {
    // Goes back to the top, untimed, when the next step would reach the end, since a step clamped
    // at the maximum would be shorter than the others. With a viewport of 600 and a maximum of
    // 3,000, the reset comes at 2,400.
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

BENCHMARK(BM_OpenHistoryToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollHistoryOneScreen)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen when `QApplication` is constructed, so this must come first. A
  // value set by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "open the history of 5,000 orders to its painted list (goal < 300): "
              << reporter.times["BM_OpenHistoryToFirstPaint"] << " ms\n";
    std::cout << "scroll the history by one screen (goal < 16): " << reporter.times["BM_ScrollHistoryOneScreen"] << " ms\n";
  });
}
