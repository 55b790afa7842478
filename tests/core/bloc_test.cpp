#include <QCoroSignal>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/bloc.h"
#include "core/clock.h"
#include "support/wait_task.h"

namespace {

// What the handlers did, kept outside the holders so it can be read after they are deleted.
struct Journal {
  QStringList lines;
};

struct Step {
  QString name;
  qint64 waitMs = 1000;
  bool fail = false;
  bool operator==(const Step&) const = default;
};

// Each handler notes its start, waits on the clock through the holder's guard, then changes state
// (a member) and notes its end: on a deleted holder the second half would touch freed memory.
class StepBloc : public Bloc<Step, int> {
 public:
  StepBloc(Journal& journal, EventMode mode) : Bloc(0, mode), journal_(journal) {}

 protected:
  QCoro::Task<void> onEvent(Step step) override {
    journal_.lines << QStringLiteral("start %1").arg(step.name);
    co_await delay(step.waitMs);
    emit(state() + 1);
    if (step.fail) throw std::runtime_error("step failed");
    journal_.lines << QStringLiteral("end %1").arg(step.name);
  }

 private:
  Journal& journal_;
};

// A source of results that arrive when the test says so, independent of any holder.
class Later : public QObject {
  Q_OBJECT
 public:
  QCoro::Task<int> value() {
    const int v = co_await qCoro(this, &Later::ready);
    if (fail_) throw std::runtime_error("source failed");
    co_return v;
  }
  void answer(int v, bool fail = false) {
    fail_ = fail;
    Q_EMIT ready(v);
  }
 Q_SIGNALS:
  void ready(int v);

 private:
  bool fail_ = false;
};

struct Load {
  bool operator==(const Load&) const = default;
};

// Awaits another object's work through guarded(); its own catch must never run on a deleted holder.
class LoadBloc : public Bloc<Load, int> {
 public:
  LoadBloc(Journal& journal, Later& source) : Bloc(0), journal_(journal), source_(source) {}

 protected:
  QCoro::Task<void> onEvent(Load) override {
    try {
      const int v = co_await guarded(source_.value());
      emit(v);
      journal_.lines << QStringLiteral("loaded %1").arg(v);
    } catch (const std::exception& e) {
      emit(-1);
      journal_.lines << QStringLiteral("caught %1").arg(QString::fromUtf8(e.what()));
    }
  }

 private:
  Journal& journal_;
  Later& source_;
};

// A cubit whose method waits, run with launch().
class CountdownCubit : public Cubit<int> {
 public:
  explicit CountdownCubit(Journal& journal) : Cubit(3), journal_(journal) {}
  void start() { launch(tick()); }

 private:
  QCoro::Task<void> tick() {
    while (state() > 0) {
      co_await delay(1000);
      emit(state() - 1);
      journal_.lines << QStringLiteral("left %1").arg(state());
    }
  }
  Journal& journal_;
};

class BlocTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::setInstance(&clock); }
  void TearDown() override { Clock::setInstance(nullptr); }
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  FakeClock clock{0};
  Journal journal;
};

TEST_F(BlocTest, HandlerOfADeletedHolderEndsQuietlyWhenTheClockMoves) {
  for (EventMode mode : {EventMode::concurrent, EventMode::sequential, EventMode::droppable}) {
    SCOPED_TRACE(int(mode));
    journal.lines.clear();
    auto* bloc = new StepBloc(journal, mode);
    bloc->add(Step{"a"});
    bloc->add(Step{"b"});
    delete bloc;
    clock.advance(5000);  // without the guard: a use-after-free in emit()
    settle();
    clock.advance(5000);
    QStringList expected{"start a"};
    if (mode == EventMode::concurrent) expected << "start b";
    EXPECT_EQ(journal.lines, expected);
  }
}

// The wait ends with the holder, not at its due time: no frame lingers on the clock.
TEST_F(BlocTest, DeletingTheHolderEndsItsClockWaitOnTheNextLoopPass) {
  auto* bloc = new StepBloc(journal, EventMode::concurrent);
  bloc->add(Step{"long", 3600 * 1000});
  delete bloc;
  settle();
  EXPECT_EQ(journal.lines, QStringList{"start long"});
  // The owner-guarded sleep itself reports the owner's end.
  auto owner = std::make_unique<QObject>();
  auto sleep = guardedSleep(3600 * 1000, owner.get());
  owner.reset();
  bool gone = false;
  try {
    waitTask(std::move(sleep));
  } catch (const OwnerGone&) {
    gone = true;
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(clock.nowMs(), 0);
}

TEST_F(BlocTest, GuardedWaitOnOtherWorkSkipsTheRestAndTheCatchOfADeletedHolder) {
  struct Case {
    const char* name;
    bool deleteFirst;
    bool fail;
    QStringList expected;
    int state;
  };
  const Case cases[] = {
      {"alive, value", false, false, {"loaded 7"}, 7},
      {"alive, failure", false, true, {"caught source failed"}, -1},
      {"deleted, value", true, false, {}, 0},
      {"deleted, failure", true, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.lines.clear();
    Later source;
    auto* bloc = new LoadBloc(journal, source);
    QPointer<LoadBloc> watch(bloc);
    bloc->add(Load{});
    if (c.deleteFirst) delete bloc;
    source.answer(7, c.fail);
    settle();
    EXPECT_EQ(journal.lines, c.expected);
    if (watch) {
      EXPECT_EQ(watch->state(), c.state);
      delete watch;
    }
  }
}

TEST_F(BlocTest, EventModesDecideHowEventsThatMeetRun) {
  struct Case {
    EventMode mode;
    QStringList afterFirstSecond;
    QStringList atEnd;  // after d, added once the holder is idle again, which every mode takes
    int state;
  };
  const Case cases[] = {
      {EventMode::concurrent,
       {"start a", "start b", "start c", "end a", "end b", "end c"},
       {"start a", "start b", "start c", "end a", "end b", "end c", "start d", "end d"},
       4},
      {EventMode::sequential,
       {"start a", "end a", "start b"},
       {"start a", "end a", "start b", "end b", "start c", "end c", "start d", "end d"},
       4},
      {EventMode::droppable, {"start a", "end a"}, {"start a", "end a", "start d", "end d"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    journal.lines.clear();
    StepBloc bloc(journal, c.mode);
    EXPECT_EQ(bloc.eventMode(), c.mode);
    for (const char* name : {"a", "b", "c"}) bloc.add(Step{name});
    clock.advance(1000);
    settle();
    EXPECT_EQ(journal.lines, c.afterFirstSecond);
    // A clock wait resumes its handler on the next loop pass, so each step is settled before
    // the clock moves on: the next queued handler only starts its wait then.
    clock.advance(1000);
    settle();
    clock.advance(1000);
    settle();
    EXPECT_EQ(bloc.runningHandlers(), 0);
    bloc.add(Step{"d", 0});
    clock.advance(0);
    settle();
    EXPECT_EQ(journal.lines, c.atEnd);
    EXPECT_EQ(bloc.state(), c.state);
  }
}

// A failing handler is logged and does not hold up the queue behind it.
TEST_F(BlocTest, SequentialQueueGoesOnAfterAFailure) {
  StepBloc bloc(journal, EventMode::sequential);
  bloc.add(Step{"a", 10, true});
  bloc.add(Step{"b", 10});
  clock.advance(10);
  settle();
  clock.advance(10);
  settle();
  EXPECT_EQ(journal.lines, (QStringList{"start a", "start b", "end b"}));
  EXPECT_EQ(bloc.runningHandlers(), 0);
  EXPECT_EQ(bloc.state(), 2);
}

TEST_F(BlocTest, LaunchedCubitWorkStopsWithItsCubit) {
  auto* cubit = new CountdownCubit(journal);
  cubit->start();
  clock.advance(1000);
  settle();
  EXPECT_EQ(cubit->state(), 2);
  delete cubit;
  settle();
  clock.advance(5000);
  EXPECT_EQ(journal.lines, QStringList{"left 2"});
}

}  // namespace

#include "bloc_test.moc"
