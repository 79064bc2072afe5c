#include "src/engine/worker_pool.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vespar {
namespace {

TEST(WorkerPoolTest, AJobAfterAnotherHasEndedRunsOnTheSameThread) {
  WorkerPool pool;
  std::vector<std::thread::id> ran(3);
  for (size_t i = 0; i < ran.size(); ++i) {
    WorkerRun run;
    ASSERT_TRUE(pool.Submit([&ran, i] { ran[i] = std::this_thread::get_id(); }, &run));
    EXPECT_TRUE(run.joinable());
    run.join();
    EXPECT_FALSE(run.joinable());
  }
  EXPECT_EQ(pool.ThreadCount(), 1u);
  EXPECT_EQ(ran[0], ran[1]);
  EXPECT_EQ(ran[1], ran[2]);
  EXPECT_NE(ran[0], std::this_thread::get_id());
}

TEST(WorkerPoolTest, JobsThatRunAtOnceGetThreadsOfTheirOwn) {
  WorkerPool pool;
  ManualResetEvent release;
  std::atomic<int> running{0};
  ManualResetEvent allRunning;
  constexpr int kJobs = 3;
  std::vector<WorkerRun> runs(kJobs);
  for (WorkerRun& run : runs) {
    ASSERT_TRUE(pool.Submit(
        [&] {
          if (++running == kJobs) allRunning.Set();
          release.Wait();
        },
        &run));
  }
  // Each job blocks until all of them run: with fewer threads this waits
  // for ever.
  ASSERT_TRUE(allRunning.Wait(30000));
  release.Set();
  for (WorkerRun& run : runs) run.join();
  EXPECT_EQ(pool.ThreadCount(), static_cast<size_t>(kJobs));
  // All three wait now; a fourth job takes one of them.
  WorkerRun fourth;
  ASSERT_TRUE(pool.Submit([] {}, &fourth));
  fourth.join();
  EXPECT_EQ(pool.ThreadCount(), static_cast<size_t>(kJobs));
}

}  // namespace
}  // namespace vespar
