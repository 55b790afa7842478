/*
 * Tests SerialWorker: jobs run one at a time on a thread of the worker's own, in the order they
 * were started, and stopping waits for them. The count of running workers is shared by the whole
 * process, so the first test begins by stopping any left over.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/serial_worker.h"

namespace {

TEST(SerialWorker, RunsJobsInOrderAndStopEndsItsThreadAfterTheQueue) {
  SerialWorker::stopAll();
  ASSERT_EQ(SerialWorker::running(), 0);
  SerialWorker worker;
  std::mutex mutex;
  std::vector<int> done;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    worker.start([&, i] {
      std::lock_guard lock(mutex);
      done.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  EXPECT_EQ(SerialWorker::running(), 1);
  worker.stop();
  EXPECT_EQ(SerialWorker::running(), 0);
  // The queue has been worked off and the thread has ended, so the vectors are read here without
  // the mutex.
  ASSERT_EQ(done.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(done[i], i);
  for (const auto& id : threads) {
    EXPECT_EQ(id, threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }

  // A job after the stop starts a thread again.
  bool again = false;
  worker.start([&] { again = true; });
  worker.stop();
  EXPECT_TRUE(again);
  EXPECT_EQ(SerialWorker::running(), 0);
}

TEST(SerialWorker, StopAllEndsEveryWorkerEvenOneStartedByAnotherOnesLastJob) {
  // Kept alive by function-local statics, as the program's workers are.
  static SerialWorker* const first = new SerialWorker;
  static SerialWorker* const second = new SerialWorker;
  bool secondRan = false;
  // The second worker may start only while stopAll() is already at work, so a single pass over the
  // workers running at the outset could miss it.
  first->start([&] { second->start([&] { secondRan = true; }); });
  SerialWorker::stopAll();
  EXPECT_TRUE(secondRan);
  EXPECT_EQ(SerialWorker::running(), 0);
}

}  // namespace
