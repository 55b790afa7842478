#include "core/serial_worker.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct SerialWorker::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  std::thread thread;
  bool alive = false;     // the thread is in its loop
  bool stopping = false;  // the loop ends once the queue is empty
  bool runningHere = false;  // closed: a caller runs the queue on its own thread
};

namespace {
std::atomic<int> g_workersRunning{0};
std::atomic<bool> g_closed{false};

// Never destroyed: workers that live in function-local statics still find it at exit.
struct WorkerRegistry {
  std::mutex mutex;
  std::vector<std::weak_ptr<SerialWorker::Shared>> workers;
};
WorkerRegistry& workerRegistry() {
  static WorkerRegistry* r = new WorkerRegistry;
  return *r;
}

void workerLoop(SerialWorker::Shared* d) {
  std::unique_lock lock(d->mutex);
  for (;;) {
    d->wake.wait(lock, [d] { return !d->jobs.empty() || d->stopping; });
    if (d->jobs.empty()) break;
    std::function<void()> job = std::move(d->jobs.front());
    d->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // its captures go on this thread, before the next job
    lock.lock();
  }
  d->alive = false;
  d->wake.notify_all();
}

// A job handed to a worker after closeAll: a thread still ending runs it before it ends, and a
// caller already running the queue runs it next; otherwise the queue runs here, in order.
void runHere(SerialWorker::Shared& d, std::function<void()> job) {
  std::unique_lock lock(d.mutex);
  d.jobs.push_back(std::move(job));
  if (d.alive) {
    d.wake.notify_all();
    return;
  }
  if (d.runningHere) return;
  d.runningHere = true;
  while (!d.jobs.empty()) {
    std::function<void()> next = std::move(d.jobs.front());
    d.jobs.pop_front();
    lock.unlock();
    next();
    next = nullptr;
    lock.lock();
  }
  d.runningHere = false;
}

void joinEnded(std::thread& thread) {
  if (!thread.joinable()) return;
  thread.join();
  --g_workersRunning;
}

void stopShared(SerialWorker::Shared& d) {
  std::thread ended;
  {
    std::unique_lock lock(d.mutex);
    if (d.alive) {
      d.stopping = true;
      d.wake.notify_all();
      d.wake.wait(lock, [&d] { return !d.alive; });
    }
    ended = std::move(d.thread);
  }
  joinEnded(ended);
}
}  // namespace

SerialWorker::SerialWorker() : d_(std::make_shared<Shared>()) {
  WorkerRegistry& r = workerRegistry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.workers, [](const auto& w) { return w.expired(); });
  r.workers.push_back(d_);
}

SerialWorker::~SerialWorker() { stopShared(*d_); }

void SerialWorker::start(std::function<void()> job) {
  if (g_closed.load()) {
    runHere(*d_, std::move(job));
    return;
  }
  std::thread ended;
  {
    std::lock_guard lock(d_->mutex);
    d_->jobs.push_back(std::move(job));
    if (!d_->alive) {
      ended = std::move(d_->thread);  // a loop that ended and was not joined yet
      d_->alive = true;
      d_->stopping = false;
      ++g_workersRunning;
      d_->thread = std::thread(workerLoop, d_.get());
    }
  }
  d_->wake.notify_all();
  joinEnded(ended);
}

void SerialWorker::stop() { stopShared(*d_); }

void SerialWorker::stopAll() {
  for (int round = 0; round < 100 && g_workersRunning.load() > 0; ++round) {
    std::vector<std::shared_ptr<Shared>> workers;
    {
      WorkerRegistry& r = workerRegistry();
      std::lock_guard lock(r.mutex);
      for (const auto& w : r.workers)
        if (auto d = w.lock()) workers.push_back(std::move(d));
    }
    for (const auto& d : workers) stopShared(*d);
  }
}

void SerialWorker::closeAll() {
  g_closed = true;
  stopAll();
}

void SerialWorker::reopenAll() { g_closed = false; }

int SerialWorker::running() { return g_workersRunning.load(); }
