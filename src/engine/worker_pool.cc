#include "src/engine/worker_pool.h"

#include <system_error>
#include <utility>

#include "src/platform/thread_start.h"

namespace vespar {

WorkerRun& WorkerRun::operator=(WorkerRun&& other) {
  if (this != &other) {
    join();
    done_ = std::move(other.done_);
  }
  return *this;
}

void WorkerRun::join() {
  if (!done_) return;
  done_->Wait();
  done_.reset();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::Submit(std::function<void()> job, WorkerRun* run) {
  run->join();
  Job entry{std::move(job), std::make_shared<ManualResetEvent>()};
  std::shared_ptr<ManualResetEvent> done = entry.done;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_ > 0) {
      --idle_;  // claimed: the job waits for no more than this thread
      jobs_.push_back(std::move(entry));
      lock.unlock();
      cv_.notify_one();
      run->done_ = std::move(done);
      return true;
    }
  }
  try {
    threads_.emplace_back(&WorkerPool::Loop, this, std::move(entry));
  } catch (const std::system_error&) {
    return false;
  }
  made_.store(threads_.size());
  run->done_ = std::move(done);
  return true;
}

void WorkerPool::Loop(Job job) {
  RunThreadStartHook();
  while (true) {
    job.run();
    job.run = nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Idle before the run is reported joined: a part started right after the
    // join finds this thread waiting.
    ++idle_;
    job.done->Set();
    job.done.reset();
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing was handed over
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
}

}  // namespace vespar
