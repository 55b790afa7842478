#pragma once
#include <QCoroTask>
#include <exception>
#include <optional>

// Runs `task` to its end on a nested event loop and returns its value, or rethrows what it threw.
// (QCoro::waitFor alone never returns when the task throws after its first suspension.)
template <typename T>
T waitTask(QCoro::Task<T> task) {
  std::exception_ptr error;
  auto guarded = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<std::optional<T>> {
    try {
      co_return co_await std::move(t);
    } catch (...) {
      err = std::current_exception();
    }
    co_return std::nullopt;
  };
  std::optional<T> result = QCoro::waitFor(guarded(std::move(task), error));
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline void waitTask(QCoro::Task<void> task) {
  std::exception_ptr error;
  auto guarded = [](QCoro::Task<void> t, std::exception_ptr& err) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      err = std::current_exception();
    }
  };
  QCoro::waitFor(guarded(std::move(task), error));
  if (error) std::rethrow_exception(error);
}
