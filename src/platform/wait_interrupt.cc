#include "src/platform/wait_interrupt.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vespar {

WaitOutcome WaitForFd(int fd, short events, int timeout_ms,
                      const WaitInterrupt* interrupt, short* revents) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int interrupt_fd = interrupt ? interrupt->fd : -1;
  for (;;) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{fd, events, 0}, {interrupt_fd, POLLIN, 0}};
    int n = ::poll(fds, interrupt_fd >= 0 ? 2 : 1, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitOutcome::kFailed;
    }
    // The interrupt comes first: a quit is not kept waiting by a socket
    // that stays busy.
    if (interrupt_fd >= 0 && fds[1].revents != 0 && interrupt->Abandon())
      return WaitOutcome::kInterrupted;
    if (revents) *revents = fds[0].revents;
    if (n > 0 && fds[0].revents != 0) return WaitOutcome::kReady;
    if (timeout_ms >= 0 && (wait_ms == 0 || Clock::now() >= deadline))
      return WaitOutcome::kTimedOut;
  }
}

namespace {

// What the waiting thread and the thread that runs the work share; the last
// of the two to let go frees it.
struct AbandonableRun {
  AbandonableRun() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~AbandonableRun() {
    if (fd >= 0) close(fd);
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;  // GUARDED_BY(mutex)
  const int fd;       // readable once done
};

}  // namespace

bool RunAbandonable(const std::function<void()>& work, const WaitInterrupt& interrupt) {
  auto run = std::make_shared<AbandonableRun>();
  if (run->fd < 0) {
    work();
    return true;
  }
  try {
    // Detached on purpose: nobody can wait for a call that may block for
    // minutes, and the thread touches nothing but what it owns.
    std::thread([run, work] {
      work();
      std::lock_guard<std::mutex> lock(run->mutex);
      run->done = true;
      uint64_t one = 1;
      while (write(run->fd, &one, sizeof one) < 0 && errno == EINTR) {
      }
      run->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    work();
    return true;
  }
  for (;;) {
    WaitOutcome outcome = WaitForFd(run->fd, POLLIN, -1, &interrupt);
    if (outcome == WaitOutcome::kInterrupted) return false;
    std::unique_lock<std::mutex> lock(run->mutex);
    // Without a working poll the wait cannot be interrupted any more.
    if (outcome == WaitOutcome::kFailed) run->cv.wait(lock, [&] { return run->done; });
    if (run->done) return true;
  }
}

}  // namespace vespar
