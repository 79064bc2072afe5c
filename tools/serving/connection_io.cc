/*
 * Drives one accepted connection. ReadHead collects a request head, and Carry sends a
 * ResponsePlan's pieces paced by drip, rate or send limit, then ends the connection by orderly
 * close, reset or stall. Every blocking wait goes through WaitFor, which also polls the server's
 * stop descriptor, so Stop() interrupts any connection. The constructor makes the socket
 * non-blocking; the destructor closes it unless CloseGracefully or Reset already has, since both
 * set fd_ to -1. All connections of a server share one SentCounter, which SendAll raises after
 * every partial send and which waiters can block on for a total.
 */
#include "tools/serving/connection_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tools/serving/http_request.h"

namespace vespar::serving {

namespace {

using Clock = std::chrono::steady_clock;

// Largest piece written at once; also the step of rate-limited sending.
constexpr size_t kSendBlock = 16384;
// How long an orderly close waits for the peer's own close.
constexpr int kLingerMs = 2000;

// poll() on the socket and the stop descriptor. Returns the socket's revents,
// 0 on time-out, -1 when the server is stopping.
int WaitFor(int fd, short events, int stop_fd, int timeout_ms) {
  // The stop descriptor comes first so Pause can pass fd -1 and poll it alone with nfds 1. Stop is
  // checked before the time-out and before socket readiness, so a stopping server always yields
  // -1.
  pollfd fds[2] = {{stop_fd, POLLIN, 0}, {fd, events, 0}};
  int nfds = fd >= 0 ? 2 : 1;
  for (;;) {
    int n = poll(fds, nfds, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (fds[0].revents) return -1;
    if (n == 0) return 0;
    return fds[1].revents;
  }
}

}  // namespace

void SentCounter::Add(int64_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ += n;
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once.
  cv_.notify_all();
}

int64_t SentCounter::Value() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return value_;
}

bool SentCounter::WaitFor(int64_t n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wake-ups; at the time-out the result is the predicate's
  // value.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return value_ >= n; });
}

ConnectionIo::ConnectionIo(int fd, int stop_fd, SentCounter* sent)
    : fd_(fd), stop_fd_(stop_fd), sent_(sent) {
  // Non-blocking I/O makes recv and send return EAGAIN instead of blocking, so every wait happens
  // in poll, where the stop descriptor is watched too.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ConnectionIo::~ConnectionIo() {
  if (fd_ >= 0) close(fd_);
}

bool ConnectionIo::Stopping() const {
  pollfd p = {stop_fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

ConnectionIo::ReadResult ConnectionIo::ReadHead(size_t max_size, std::string* head) {
  head->clear();
  char buffer[4096];
  for (;;) {
    if (WaitFor(fd_, POLLIN, stop_fd_, -1) < 0) return ReadResult::kGone;
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // Readiness can be spurious on a non-blocking socket; retry the wait.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return ReadResult::kGone;
    head->append(buffer, static_cast<size_t>(n));
    size_t end = FindRequestHeadEnd(*head);
    if (end > 0) {
      head->resize(end);  // a request body, if any, is left unread
      return ReadResult::kHead;
    }
    // The size limit is checked only while no head end has been found, so it bounds how far an
    // unfinished head can grow.
    if (head->size() > max_size) return ReadResult::kTooLarge;
  }
}

bool ConnectionIo::SendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. The counter is raised after each
    // partial send, so SentCounter::WaitFor sees progress mid-response.
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      sent_->Add(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int r = WaitFor(fd_, POLLOUT, stop_fd_, -1);
      if (r < 0 || (r & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    return false;
  }
  // Even when every byte went out, a stop signalled meanwhile gives false, so Carry resets rather
  // than lingers.
  return !Stopping();
}

bool ConnectionIo::Pause(int64_t ms) {
  if (ms <= 0) return !Stopping();
  // The cap keeps the cast to int in range. With fd -1 only the stop descriptor is polled: 0 means
  // the full time passed, -1 means a stop.
  return WaitFor(-1, 0, stop_fd_, static_cast<int>(std::min<int64_t>(ms, 1 << 30))) == 0;
}

void ConnectionIo::Carry(const ResponsePlan& plan) {
  if (plan.stall_before_head) {
    StallUntilGone();
    return;
  }
  const bool drip = plan.drip_bytes > 0;
  const int64_t rate = plan.rate_bytes_per_second;
  // Step size examples: rate 100000 gives 5000-byte steps; rate 10 clamps up to 1 byte; rate
  // 1000000 would give 50000, clamped to 16384.
  size_t step = kSendBlock;
  if (drip) {
    step = plan.drip_bytes;
  } else if (rate > 0) {
    // About twenty steps a second, so a limited transfer flows evenly.
    step = static_cast<size_t>(std::clamp<int64_t>(rate / 20, 1, kSendBlock));
  }
  // A positive budget trims each step and counts down; once it reaches 0, nothing more is sent,
  // and a send_limit of 0 sends nothing.
  int64_t budget = plan.send_limit;  // -1: no limit
  int64_t sent = 0;
  const Clock::time_point start = Clock::now();
  bool alive = true;
  for (const Piece& piece : plan.pieces) {
    size_t offset = 0;
    while (alive && offset < piece.length && budget != 0) {
      size_t n = std::min(step, piece.length - offset);
      if (budget > 0) n = std::min(n, static_cast<size_t>(budget));
      // The drip pause comes before each step after the first, so the first piece leaves at once.
      if (drip && sent > 0) {
        alive = Pause(plan.drip_interval_ms);
      } else if (rate > 0 && !drip) {
        // Each step is due when the bytes already sent would have taken their share of time. At
        // rate 100000 with 50000 sent, it is due 500000 µs after start. Rounding up to
        // milliseconds never sends early.
        auto due = start + std::chrono::microseconds(sent * 1000000 / rate);
        alive = Pause(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count());
      }
      if (!alive) break;
      alive = SendAll(std::string_view(*piece.data).substr(piece.offset + offset, n));
      offset += n;
      sent += static_cast<int64_t>(n);
      if (budget > 0) budget -= static_cast<int64_t>(n);
    }
    if (!alive || budget == 0) break;
  }
  if (!alive) {
    Reset();  // the server is stopping or the peer is gone: no lingering
    return;
  }
  // Reached only when the plan finished or its budget ran out with the connection alive.
  switch (plan.ending) {
    case Ending::kClose: CloseGracefully(); break;
    case Ending::kReset: Reset(); break;
    case Ending::kStall: StallUntilGone(); break;
  }
}

void ConnectionIo::StallUntilGone() {
  char buffer[4096];
  for (;;) {
    int r = WaitFor(fd_, POLLIN, stop_fd_, -1);
    if (r < 0) return;
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // recv returning 0 means the peer closed. Bytes that arrive are dropped.
    if (n == 0) return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
  }
}

void ConnectionIo::CloseGracefully() {
  if (fd_ < 0) return;
  // Sends FIN first; the drain below reads until the peer closes, up to kLingerMs in total, with
  // the remaining time recomputed on each pass.
  shutdown(fd_, SHUT_WR);
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kLingerMs);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    int r = WaitFor(fd_, POLLIN, stop_fd_, static_cast<int>(left.count()));
    if (r <= 0) break;
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
  }
  close(fd_);
  fd_ = -1;
}

void ConnectionIo::Reset() {
  if (fd_ < 0) return;
  // Linger on with a zero time makes close() drop unsent data and send RST.
  linger l = {1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd_);
  fd_ = -1;
}

}  // namespace vespar::serving
