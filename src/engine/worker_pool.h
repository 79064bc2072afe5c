#pragma once

// Range-worker threads kept between parts. Fetching a small file takes less
// time than making a thread for it, so a thread whose part has ended waits
// for the next one instead of ending. A run on a pool thread is what a
// thread of its own was: the job makes its own queue (a part's queue is
// still addressed per part, and a message for an ended part finds no queue)
// and the manager joins the run, not the thread, before it touches the
// record again.
//
// Submit and the destructor belong to one owner thread (the manager's);
// WorkerRun::join may be called from any thread that owns the handle.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/platform/event.h"

namespace vespar {

// One job handed to the pool, as a thread handle: joinable from the hand-over
// until join() has seen the job return.
class WorkerRun {
 public:
  WorkerRun() = default;
  WorkerRun(WorkerRun&&) = default;
  WorkerRun& operator=(WorkerRun&&);
  ~WorkerRun() { join(); }

  bool joinable() const { return done_ != nullptr; }
  // Waits until the job has returned; then the handle is empty.
  void join();

 private:
  friend class WorkerPool;
  std::shared_ptr<ManualResetEvent> done_;
};

class WorkerPool {
 public:
  WorkerPool() = default;
  // Ends every thread. REQUIRES: every job handed out has returned.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on an idle pool thread, or on a new one when none is idle.
  // False (and *run left empty) when no thread can be made.
  bool Submit(std::function<void()> job, WorkerRun* run);

  // Threads made so far. Any thread.
  size_t ThreadCount() const { return made_.load(); }

 private:
  struct Job {
    std::function<void()> run;
    std::shared_ptr<ManualResetEvent> done;  // set once run has returned
  };
  void Loop(Job first);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;                    // GUARDED_BY(mutex_)
  // Threads waiting for a job that no Submit has claimed yet.
  size_t idle_ = 0;                         // GUARDED_BY(mutex_)
  bool stopping_ = false;                   // GUARDED_BY(mutex_)
  std::vector<std::thread> threads_;        // owner thread only
  std::atomic<size_t> made_{0};             // written by the owner thread
};

}  // namespace vespar
