#pragma once
#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "core/clock.h"
#include "core/move_only_awaiter.h"

// Waits for a task at most `ms` on the module's clock: its value, or none when the time ran out
// (or the task threw). The task runs on after a time-out; its value is then dropped.
namespace clock_race {

template <typename T>
struct Race {
  std::optional<T> value;
  bool done = false;
  std::coroutine_handle<> waiter;
  QObject context;

  void finish() {
    if (done) return;
    done = true;
    if (auto h = std::exchange(waiter, {})) {
      // resume from the event loop, not from inside the finishing coroutine
      QTimer::singleShot(0, &context, [h] { h.resume(); });
    }
  }
};

template <typename T>
struct RaceAwaiter {
  std::shared_ptr<Race<T>> race;
  MoveOnlyAwaiter moveOnly{};
  bool await_ready() const noexcept { return race->done; }
  void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
  void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  try {
    race->value = co_await std::move(task);
  } catch (...) {
  }
  race->finish();
}

template <typename T>
QCoro::Task<std::optional<T>> waitAtMost(QCoro::Task<T> task, qint64 ms) {
  auto race = std::make_shared<Race<T>>();
  runInto<T>(std::move(task), race);
  if (!race->done) {
    std::weak_ptr<Race<T>> weak = race;
    ClockTimer::singleShot(ms, &race->context, [weak] {
      if (auto r = weak.lock()) r->finish();
    });
  }
  RaceAwaiter<T> awaiter{race};
  co_await std::move(awaiter);
  co_return race->value;
}

}  // namespace clock_race
