#pragma once
#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <functional>

// What the GUI benchmarks share: awaiting a task and spinning the event loop until a state is reached.
namespace bench_support {

template <class T>
T wait(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

// Runs the event loop until `done` holds, for a minute at most.
inline void spinUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace bench_support
