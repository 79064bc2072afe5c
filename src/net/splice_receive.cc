#include "src/net/splice_receive.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "src/net/connection.h"

namespace vespar {
namespace {

// As large as an unprivileged user may ask (the system's default limit):
// one splice then moves up to 1 MiB.
constexpr int kPipeBytes = 1 << 20;

std::atomic<bool> refused{false};

struct OwnedPipe {
  SplicePipe pipe;
  ~OwnedPipe() { Close(); }
  void Close() {
    if (pipe.readFd >= 0) ::close(pipe.readFd);
    if (pipe.writeFd >= 0) ::close(pipe.writeFd);
    pipe = SplicePipe{};
  }
};

thread_local OwnedPipe threadPipe;

}  // namespace

const SplicePipe& ThreadSplicePipe() {
  SplicePipe& p = threadPipe.pipe;
  if (p.readFd >= 0) return p;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return p;
  p.readFd = fds[0];
  p.writeFd = fds[1];
  int size = ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  if (size < 0) size = ::fcntl(fds[1], F_GETPIPE_SZ);
  p.capacity = size > 0 ? static_cast<size_t>(size) : 65536;
  return p;
}

void DropThreadSplicePipe() { threadPipe.Close(); }

bool SpliceEnabled() {
  static const bool off = [] {
    const char* value = ::getenv("VESPAR_NO_SPLICE");
    return value != nullptr && strcmp(value, "1") == 0;
  }();
  return !off && !refused.load(std::memory_order_relaxed);
}

void SpliceRefused() { refused.store(true, std::memory_order_relaxed); }

void ResetSpliceRefusalForTesting() { refused.store(false, std::memory_order_relaxed); }

int SpliceSome(Connection& c, int pipeWriteFd, size_t size, int timeout_ms, int interrupt_fd) {
  if (c.socket < 0 || c.tls || size == 0) {
    c.lastError = ToWinsockError(c.socket < 0 ? EBADF : EINVAL);
    return -1;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // As ReceiveSome: once the answer flows, bytes are taken before a poll.
    if (!c.awaitingAnswer) {
      ssize_t n = ::splice(c.socket, nullptr, pipeWriteFd, nullptr, size,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n >= 0) {
        c.lastError = 0;
        return static_cast<int>(n);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        c.lastError = ToWinsockError(errno);
        return -1;
      }
      if (timeout_ms == 0) {
        c.lastError = ToWinsockError(ETIMEDOUT);
        return kReceiveTimedOut;
      }
    }
    c.awaitingAnswer = false;
    int wait_ms = timeout_ms;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{c.socket, POLLIN, 0}, {interrupt_fd, POLLIN, 0}};
    int r = ::poll(fds, interrupt_fd >= 0 ? 2 : 1, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      c.lastError = ToWinsockError(errno);
      return -1;
    }
    if (r == 0) {
      c.lastError = ToWinsockError(ETIMEDOUT);
      return kReceiveTimedOut;
    }
    if (interrupt_fd >= 0 && fds[1].revents != 0) return kReceiveInterrupted;
  }
}

}  // namespace vespar
