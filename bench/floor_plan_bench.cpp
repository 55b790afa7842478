// The floor plan's real widgets off screen over 200 tables on 5 floors: opening the plan until
// its first floor is painted, and one drag step of a table in the editor until it is repainted.
// Prints the medians last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <iostream>

#include "features/tables/repository/floor_repository.h"
#include "features/tables/repository/restaurant_table_repository.h"
#include "features/tables/screen/floor_plan_editor_screen.h"
#include "features/tables/screen/floor_plan_screen.h"
#include "median_reporter.h"
#include "services/db_helper.h"
#include "services/qm_storage.h"
#include "bench_support.h"

namespace {
using bench_support::wait;
using bench_support::spinUntil;
// Five floors of 40 tables make the 200 tables of the headline, but a screen shows one floor at a
// time, so both benchmarks wait for exactly kTablesPerFloor.
constexpr int kFloors = 5;
constexpr int kTablesPerFloor = 40;

// The program's database in a home folder of its own, with the floors and their tables.
struct Setup {
  // Needs the home folders and the storage that main prepares first. The floor table is emptied
  // before filling, so the plan opens on a floor added here.
  Setup() {
    AppDatabase& db = DbHelper::instance().database();
    wait(db.deleteFrom(db.floorTable).go());
    FloorRepository floors;
    RestaurantTableRepository tables;
    for (int f = 0; f < kFloors; ++f) {
      const qint64 id = wait(floors.addFloor(QStringLiteral("Floor %1").arg(f + 1)));
      for (int t = 0; t < kTablesPerFloor; ++t) {
        const QString shape = t % 3 == 0 ? QStringLiteral("round") : t % 3 == 1 ? QStringLiteral("square") : QStringLiteral("rectangle");
        // Lays the tables out in rows of eight, 150 apart across and 130 down. On the second
        // floor, t = 10 gives number 111, a square at column 2, row 1, so x = 324 and y = 154. The
        // 140 of a rectangle stays under the 150 step, so neighbours don't overlap.
        wait(tables.addTable(id, QString::number(f * 100 + t + 1), 2 + t % 6, shape, double(t % 8) * 150 + 24,
                             double(t / 8) * 130 + 24, t % 3 == 2 ? 140 : 96));
      }
    }
  }
};

// Built on the first call from a benchmark, not at program start, because it needs the application
// and stores made in main. Later repetitions reuse the same rows.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_OpenFloorPlan(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    auto* screen = new FloorPlanScreen;
    screen->resize(1280, 720);
    screen->show();
    spinUntil([&] { return screen->canvas()->items().size() == size_t(kTablesPerFloor); });
    // grab() renders the widget before it returns, so the painting cost falls inside the measured
    // time even if no paint event has been handled yet.
    screen->grab();  // the first floor painted
    // Manual time is given in seconds: 250,000,000 ns becomes 0.25 and is reported as 250 ms.
    // Deleting the screen afterwards is not counted.
    state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    delete screen;
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_OpenFloorPlan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_EditorDragStep(benchmark::State& state) {
  setup();
  auto* editor = new FloorPlanEditorScreen;
  editor->resize(1280, 720);
  editor->show();
  // The tables must have arrived before front() is called below, which is undefined on an empty
  // list.
  spinUntil([&] { return editor->tables().size() == size_t(kTablesPerFloor); });
  QCoreApplication::processEvents();
  FloorCanvas* canvas = editor->canvas();
  const qint64 id = editor->tables().front().id;
  QPointF at = canvas->tableCenter(id);
  // One press before the loop starts the drag, so each iteration measures a single move of it. The
  // moves name no changed button but keep the left one as held, which is how Qt describes a drag.
  QMouseEvent press(QEvent::MouseButtonPress, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &press);
  int step = 0;
  for (auto _ : state) {
    // Step 0 adds 12 and step 1 takes it away, so the table doesn't drift however many iterations
    // run.
    at += QPointF(step++ % 2 ? -12 : 12, 0);  // back and forth, past the tap slop
    QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &move);
    // repaint() paints at once, where update() would only schedule it and leave the painting
    // outside the step.
    canvas->repaint();
  }
  QMouseEvent release(QEvent::MouseButtonRelease, at, canvas->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(canvas, &release);
  delete editor;
  QCoreApplication::processEvents();
}
BENCHMARK(BM_EditorDragStep)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Declared before the application, so the folder is removed only after the application object is
  // gone.
  QTemporaryDir home;
  for (const char* sub : {"Documents", ".local/share", ".config"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_DOCUMENTS_DIR", (home.path() + QStringLiteral("/Documents")).toUtf8());
  QApplication app(argc, argv);
  wait(QmStorage::init());
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    std::cout << "open a floor plan of 200 tables on 5 floors to its first painted floor (goal < 300): "
              << reporter.times["BM_OpenFloorPlan"] << " ms\n";
    std::cout << "one drag step of a table in the editor, repainted (goal < 16): " << reporter.times["BM_EditorDragStep"]
              << " ms\n";
  });
}
