#pragma once
#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Thrown out of a guarded wait whose owner was deleted while it waited. The holder bases end the
// handler there without a word. Deliberately not a std::exception: a handler's
// `catch (const std::exception&)` must not run (and touch members) on a deleted owner.
struct OwnerGone {};

// Waits `ms` on the module's clock (as clockSleep) for code of `owner`: when the owner is deleted
// the wait ends on the next pass of the event loop, and it throws OwnerGone whenever the owner is
// gone at its end, so the waiting code never resumes on a deleted owner.
QCoro::Task<void> guardedSleep(qint64 ms, QObject* owner);

// Awaits `task`, then throws OwnerGone when `owner` was deleted meanwhile (whether the task
// succeeded or failed); otherwise hands back the task's value or failure. A free coroutine, so its
// frame keeps only the weak pointer, never the owner itself.
template <class T>
QCoro::Task<T> guardedAwait(QPointer<QObject> owner, QCoro::Task<T> task) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await std::move(task);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!owner) throw OwnerGone{};
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!owner) throw OwnerGone{};
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }
}
