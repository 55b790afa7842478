#pragma once
// One background thread that runs jobs one at a time, in arrival order: the database worker, the
// log writer, background work and the store writers are each one of these. The thread starts with
// the first job and ends at stop(); a job started later begins a new one.
//
// Every program ends its workers before main returns (SerialWorker::stopAll()): a job still
// running while the function-local statics are destroyed reads freed memory.
#include <functional>
#include <memory>

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();  // stops: the queued jobs run first
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void start(std::function<void()> job);
  // Runs the queued jobs (and any they queue on this worker), then ends the thread. Not from a job
  // of this worker.
  void stop();

  // Stops every worker of the process, until none is left running (a worker's last jobs may start
  // jobs on another). Called by each program, test runner and benchmark before main returns.
  static void stopAll();
  // The program's end: stops every worker (stopAll), and a job handed to a worker afterwards (a
  // screen that saves as it closes) runs at once on the thread that hands it, after the jobs
  // queued before it. Nothing is cut off as the program ends, and no worker thread runs.
  static void closeAll();
  // Workers run on threads of their own again: a program started again in this process (tests).
  static void reopenAll();
  // Threads of workers started and not yet ended.
  static int running();

  struct Shared;

 private:
  std::shared_ptr<Shared> d_;
};
