#pragma once
#include <QCoroTask>
#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/move_only_awaiter.h"
#include "core/serial_worker.h"

// Slow pure computations (passcode digests) on one worker thread of their own, so the event loop
// never waits for them. Jobs run one at a time, in the order they were started. The job must not
// touch Qt objects of the calling thread.
namespace BackgroundWork {

SerialWorker& pool();
// Lives on the thread that first asks for it; resumes coroutines there.
QObject* resumeContext();

// Suspends the coroutine, runs `work` on the worker and resumes the coroutine on its own thread.
struct OnWorker {
  std::function<void()> work;
  QObject* context = resumeContext();
  MoveOnlyAwaiter moveOnly{};
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    pool().start([context = context, work = std::move(work), handle] {
      work();
      QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    });
  }
  void await_resume() const noexcept {}
};

// The result of `job`, or its exception, handed back on the calling thread.
template <typename R>
QCoro::Task<R> run(std::function<R()> job) {
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  std::optional<Stored> value;
  std::exception_ptr error;
  // a named awaiter: GCC 12 mishandles temporaries inside co_await
  OnWorker onWorker{[&job, &value, &error] {
    try {
      if constexpr (std::is_void_v<R>) {
        job();
        value.emplace();
      } else {
        value.emplace(job());
      }
    } catch (...) {
      error = std::current_exception();
    }
  }};
  co_await std::move(onWorker);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

}  // namespace BackgroundWork
