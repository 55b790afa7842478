#pragma once
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <deque>
#include <exception>
#include <utility>

#include "core/lifetime.h"
#include "services/app_log.h"

// Signal carrier for the state-holder templates (templates cannot hold Q_OBJECT), and the lifetime
// guard every holder's waiting code goes through:
//
//   QCoro::Task<void> MyBloc::onEvent(Load) {
//     const auto rows = co_await guarded(repository_.load());  // ends here if the holder was deleted
//     emit(Loaded{rows});
//     co_await delay(20000);                                   // the same for a wait on the clock
//   }
//
// A handler of a deleted holder then ends quietly instead of resuming on freed memory. Handlers
// must not swallow OwnerGone with `catch (...)`; `catch (const std::exception&)` is safe.
class StateHolder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Runs holder work that nobody awaits (a cubit's loading method, a poll loop): failures are
  // logged, and work whose holder is gone ends quietly.
  static void launch(QCoro::Task<void> work) { finish(std::move(work)); }

 Q_SIGNALS:
  void stateChanged();

 protected:
  // Awaits `task`; throws OwnerGone (ending the handler) when this holder was deleted meanwhile.
  template <class T>
  QCoro::Task<T> guarded(QCoro::Task<T> task) {
    return guardedAwait<T>(QPointer<QObject>(this), std::move(task));
  }
  // Waits `ms` on the module's clock; ends the handler as soon as this holder is deleted.
  QCoro::Task<void> delay(qint64 ms) { return guardedSleep(ms, this); }

  // Awaits holder work to its end and keeps its failure from escaping. Static, so nothing of a
  // deleted holder is touched on the way out.
  static QCoro::Task<void> finish(QCoro::Task<void> work) {
    try {
      co_await std::move(work);
    } catch (const OwnerGone&) {
      // The holder is gone: nothing is left to tell.
    } catch (const std::exception& e) {
      dd(QString::fromUtf8(e.what()));
    } catch (...) {
      dd(QStringLiteral("unhandled failure in an event handler"));
    }
  }
};

// A holder of one immutable state, changed by its own methods. Emitting a state equal to the
// current one does nothing, so screens repaint only on real changes.
template <class State>
class Cubit : public StateHolder {
 public:
  explicit Cubit(State initial, QObject* parent = nullptr) : StateHolder(parent), state_(std::move(initial)) {}
  const State& state() const { return state_; }

 protected:
  void emit(State next) {
    if (next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

 private:
  State state_;
};

// How a Bloc runs an event that arrives while earlier handlers still wait.
enum class EventMode {
  concurrent,  // at once; handlers interleave where they wait
  sequential,  // queued; one handler at a time, in arrival order
  droppable,   // ignored while a handler runs (a second tap on a busy button)
};

// A holder driven by events. Each event runs its handler as a coroutine on the event loop, as the
// holder's EventMode says. A handler's failure is logged, never thrown; a handler whose holder is
// deleted ends quietly at its next guarded wait.
template <class Event, class State>
class Bloc : public Cubit<State> {
 public:
  explicit Bloc(State initial, QObject* parent = nullptr, EventMode mode = EventMode::concurrent)
      : Cubit<State>(std::move(initial), parent), mode_(mode) {}
  Bloc(State initial, EventMode mode, QObject* parent = nullptr) : Bloc(std::move(initial), parent, mode) {}

  void add(Event event) {
    switch (mode_) {
      case EventMode::concurrent:
        run(std::move(event));
        return;
      case EventMode::droppable:
        if (running_ == 0) run(std::move(event));
        return;
      case EventMode::sequential:
        queue_.push_back(std::move(event));
        if (running_ == 0) drain();
        return;
    }
  }
  EventMode eventMode() const { return mode_; }
  // Handlers started and not yet finished (for sequential holders: 1 while the queue is worked off).
  int runningHandlers() const { return running_; }

 protected:
  virtual QCoro::Task<void> onEvent(Event event) = 0;

 private:
  // Members are touched after a wait only while the holder still exists.
  QCoro::Task<void> run(Event event) {
    QPointer<QObject> self(this);
    ++running_;
    co_await StateHolder::finish(onEvent(std::move(event)));
    if (self) --running_;
  }
  QCoro::Task<void> drain() {
    QPointer<QObject> self(this);
    ++running_;
    while (!queue_.empty()) {
      Event next = std::move(queue_.front());
      queue_.pop_front();
      co_await StateHolder::finish(onEvent(std::move(next)));
      if (!self) co_return;
    }
    --running_;
  }

  EventMode mode_;
  int running_ = 0;
  std::deque<Event> queue_;
};
