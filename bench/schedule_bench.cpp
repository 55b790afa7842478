// The week schedule with 60 staff and 400 shifts: opening the screen to its first painted grid,
// and one scroll step of the grid. Goals: open < 300 ms, scroll step < 16 ms. Figures (median
// wall time) are printed last.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <iostream>
#include <map>

#include "core/clock.h"
#include "features/schedule/screen/schedule_screen.h"
#include "services/qm_storage.h"
#include "tables/app_database.h"
#include "median_reporter.h"

namespace {

// Draws a generated week in the real schedule screen. The staff and shifts exist only in a
// `ScheduleState` held by `Setup`, and `openWeek` hands that state to a new cubit before building
// the screen, so there is no load to wait for. The opening benchmark repeats this for each
// iteration, while the scrolling one opens a single screen and moves its grid. Both delete the
// screen that `openWeek` returns.
constexpr int kStaff = 60;
constexpr int kShifts = 400;

struct Setup {
  QTemporaryDir home;
  std::unique_ptr<AppDatabase> db;
  // A fixed Wednesday morning inside the week shown, which starts on Monday 10 March, so the
  // current time does not depend on the day of the run.
  FakeClock clock{QDateTime(QDate(2025, 3, 12), QTime(10, 0)).toMSecsSinceEpoch()};
  ScheduleState week;
  Setup() {
    // Stores of their own: nobody signed in, so every edit control shows (the most to draw).
    for (const char* sub : {".local/share", ".config", ".cache"}) QDir(home.path()).mkpath(QString::fromLatin1(sub));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QCoro::waitFor(QmStorage::init());
    // Installed before the database and the cubit's state are created, so anything that asks
    // `Clock` for the time from here on gets the fixed one.
    Clock::setInstance(&clock);
    db = std::make_unique<AppDatabase>(AppDatabase::openConnection(home.filePath(QStringLiteral("bench.sqlite"))));
    week = ScheduleCubit::initialState();
    week.weekStart = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
    week.loading = false;
    const char* roles[] = {"Cook", "Server", "Host", "Bartender", "Manager"};
    for (int i = 0; i < kStaff; ++i)
      week.staff.push_back(StaffModel::fromMap(nlohmann::ordered_json{
          {"id", 100 + i}, {"name", "Staff member " + std::to_string(i)}, {"status", "active"},
          {"role", {{"name", roles[i % 5]}}}}));
    const char* statuses[] = {"published", "published", "draft"};
    const char* syncs[] = {"synced", "synced", "pending", "conflict", "synced"};
    for (int i = 0; i < kShifts; ++i) {
      ScheduledShift s;
      s.clientShiftId = QStringLiteral("bench-%1").arg(i);
      // Every 20th shift has no staff member, 20 in all. As 20 divides 60, these would all have
      // gone to staff 100, 120 and 140, who therefore have no shifts. The others have six or seven
      // each.
      if (i % 20 != 0) {
        s.staffId = 100 + i % kStaff;
        s.staffName = QStringLiteral("Staff member %1").arg(i % kStaff);
      }
      // 60 is a multiple of 5, so a shift's position always equals the role of the person it is
      // given to.
      s.position = QString::fromLatin1(roles[i % 5]);
      // Adding `i / kStaff` shifts the day on each pass over the staff. Staff 101 gets day 1 for
      // shift 1 and, for shift 61, (1 + 61) % 7 = 6, the Sunday. Nobody gets two shifts on one
      // day.
      s.localDate = ScheduledShift::formatDate(QDate(2025, 3, 10).addDays((i / kStaff + i) % 7));
      s.startLocal = QStringLiteral("%1:00").arg(6 + i % 12, 2, 10, QLatin1Char('0'));
      // Each shift lasts eight and a half hours. Starts at 16:00 and 17:00 end after midnight, at
      // 00:30 and 01:30, while `localDate` stays the day of the start.
      s.endLocal = QStringLiteral("%1:30").arg((14 + i % 12) % 24, 2, 10, QLatin1Char('0'));
      s.status = QString::fromLatin1(statuses[i % 3]);
      s.syncStatus = QString::fromLatin1(syncs[i % 5]);
      week.shifts.push_back(s);
    }
  }
};

Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

ScheduleScreen* openWeek() {
  auto* cubit = new ScheduleCubit(*setup().db);
  cubit->preview(setup().week);
  auto* screen = new ScheduleScreen(cubit);
  screen->setAttribute(Qt::WA_DontShowOnScreen);
  screen->resize(1280, 720);
  screen->show();
  // `repaint()` draws at once, where `update()` would only queue the painting, so the grid is
  // painted by the time this returns.
  screen->repaint();
  return screen;
}

void BM_OpenWeekToFirstPaint(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    ScheduleScreen* screen = openWeek();
    // Everything in `openWeek`, including creating the cubit, is timed. Deleting the screen is
    // not.
    state.PauseTiming();
    delete screen;
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_ScrollWeekOneStep(benchmark::State& state) {
  setup();
  ScheduleScreen* screen = openWeek();
  WeekGrid* grid = screen->grid();
  QScrollBar* bar = grid->verticalScrollBar();
  const int step = bar->singleStep() * 3;  // one wheel notch
  for (auto _ : state) {
    // A step that lands exactly on the maximum is still taken. With a step of 60 and a maximum of
    // 600, the bar goes from 540 to 600, and only the next step starts again from the top.
    if (bar->value() + step > bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    bar->setValue(bar->value() + step);
    grid->viewport()->repaint();
    QCoreApplication::processEvents();
  }
  delete screen;
}

BENCHMARK(BM_OpenWeekToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollWeekOneStep)->Unit(benchmark::kMillisecond)->Iterations(60)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return bench_support::finish(reporter, [&] {
    // The keys of `times` are the names of the benchmark functions, so renaming one means changing
    // its key here too.
    std::cout << "open a week of 60 staff and 400 shifts to its painted grid (goal < 300): "
              << reporter.times["BM_OpenWeekToFirstPaint"] << " ms\n";
    std::cout << "scroll the week grid one step (goal < 16): " << reporter.times["BM_ScrollWeekOneStep"] << " ms\n";
  });
}
