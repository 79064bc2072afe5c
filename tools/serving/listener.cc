/*
 * Runs an accept thread for one IPv4 address whose mode can change while the server runs. Bind
 * creates the socket, and it listens unless the mode is kRefuse. Start launches Run, which in each
 * pass applies any pending mode under mutex_, then polls the stop eventfd, the wake eventfd and
 * the listening socket, and handles each accepted connection according to the mode. SetMode
 * records the wanted mode, pokes wake_fd_ and waits on applied_cv_ until the thread has applied it
 * or has exited. When stop_fd_ turns readable, Run closes the socket and clears running_.
 */
#include "tools/serving/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vespar::serving {

namespace {

// Backlog for both places that call listen: Bind, and ApplyMode when a refused address starts
// listening again.
constexpr int kBacklog = 128;

// kRefuse is the only mode that keeps the socket bound without listening; kServe, kCloseAtOnce and
// kResetAtOnce all accept.
bool IsListening(AddressMode mode) { return mode != AddressMode::kRefuse; }

// A bound socket, or -1 with errno set.
int BoundSocket(const std::string& address, uint16_t port) {
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // inet_pton returns 1 only for valid dotted IPv4 text; anything else is reported as EINVAL, so
  // callers can always read errno.
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // SO_REUSEADDR lets ApplyMode bind port_ again after closing the old socket, even while earlier
  // connections linger in TIME_WAIT. The result is not checked.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // Saves bind's errno across close(), so the caller sees the bind error and not one from close.
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

Listener::Listener(std::string address, size_t index, int stop_fd, AcceptFn on_accept,
                   CountFn on_count)
    : address_(std::move(address)),
      index_(index),
      stop_fd_(stop_fd),
      on_accept_(std::move(on_accept)),
      on_count_(std::move(on_count)) {
  // A failed eventfd leaves -1, which the destructor checks before closing.
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Listener::~Listener() {
  // Join comes before Close so the accept thread no longer polls or accepts on fd_ when it is
  // closed.
  Join();
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
}

int Listener::Bind(uint16_t port, AddressMode mode) {
  // Drops any earlier socket, so a failed Bind can be retried with another port.
  Close();
  fd_ = BoundSocket(address_, port);
  if (fd_ < 0) return errno;
  // In kRefuse the socket is only bound, which holds the port while connects are refused.
  if (IsListening(mode) && listen(fd_, kBacklog) != 0) {
    int e = errno;
    Close();
    return e;
  }
  sockaddr_in sa = {};
  socklen_t len = sizeof sa;
  // With port 0 the kernel picks the port. getsockname reads it back, so Bind(0) may store 40123
  // in port_, and ApplyMode rebinds that same number.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting both values means nothing is pending for ApplyMode right after Bind.
  wanted_ = applied_ = mode;
  return 0;
}

void Listener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void Listener::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ is set before the thread exists, so a SetMode right after Start waits for the
    // thread instead of calling ApplyMode from the caller's thread.
    running_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void Listener::Join() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing running_ here also covers a listener that was never started, and it releases any
  // SetMode still waiting.
  running_ = false;
  applied_cv_.notify_all();
}

bool Listener::SetMode(AddressMode mode) {
  std::unique_lock<std::mutex> lock(mutex_);
  wanted_ = mode;
  // Without an accept thread the caller applies the mode itself, under the lock it already holds.
  if (!running_) {
    ApplyMode();
    return !apply_failed_;
  }
  uint64_t one = 1;
  // The eventfd write wakes the poll in Run, which applies wanted_ at the top of its next pass.
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  // Also returns when the thread has exited. applied_ may then still differ from mode, and the
  // result is false.
  applied_cv_.wait(lock, [&] { return applied_ == wanted_ || !running_; });
  // Compares against this call's mode, so false is returned when another SetMode replaced wanted_
  // in the meantime.
  return applied_ == mode && !apply_failed_;
}

void Listener::ApplyMode() {
  // An unchanged mode leaves apply_failed_ as the last real change set it.
  if (wanted_ == applied_) return;
  apply_failed_ = false;
  // Refused to accepting: the bound socket just starts listening. Switches among the three
  // accepting modes change nothing on the socket, only how Run handles accepted descriptors.
  if (IsListening(wanted_) && !IsListening(applied_)) {
    if (fd_ < 0 || listen(fd_, kBacklog) != 0) apply_failed_ = true;
  } else if (!IsListening(wanted_) && IsListening(applied_)) {
    // Closing the listener drops its backlog; the port stays ours through a
    // new socket that is bound but never listens, so connects are refused.
    Close();
    // Rebinds port_, so the address keeps the same port number while it refuses.
    fd_ = BoundSocket(address_, port_);
    if (fd_ < 0) apply_failed_ = true;
  }
  // applied_ moves on even after a failure, so waiters are released. The failure is reported only
  // through apply_failed_.
  applied_ = wanted_;
  applied_cv_.notify_all();
}

void Listener::Run() {
  for (;;) {
    AddressMode mode;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ApplyMode();
      mode = applied_;
    }
    // Slots are fixed: 0 is stop, 1 is wake, 2 is the listening socket. fd_ is read outside the
    // lock because only this thread changes it once started.
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    // In kRefuse, or when the rebind failed, the socket is left out, so poll waits only for stop
    // or a mode change.
    int nfds = IsListening(mode) && fd_ >= 0 ? 3 : 2;
    int n = poll(fds, nfds, -1);
    if (n < 0 && errno == EINTR) continue;
    // Stop wins over everything else in the same wakeup, as does any poll error other than EINTR.
    if (n < 0 || fds[0].revents) break;
    if (fds[1].revents) {
      uint64_t value;
      // Reading resets the eventfd counter, so several SetMode writes collapse into one wakeup.
      [[maybe_unused]] ssize_t r = read(wake_fd_, &value, sizeof value);
      continue;
    }
    if (nfds < 3 || !fds[2].revents) continue;
    // The peer address is not needed here.
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: wait a little instead of spinning on the backlog.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        poll(fds, 1, 50);
      continue;  // otherwise the peer gave up already
    }
    // Every accepted connection is counted, including those closed or reset at once.
    on_count_(index_);
    if (mode == AddressMode::kServe) {
      // The callee now owns fd.
      on_accept_(fd, index_);
      continue;
    }
    if (mode == AddressMode::kResetAtOnce) {
      // Linger on with a zero timeout makes close() send a reset instead of an orderly FIN.
      linger l = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    // In kCloseAtOnce this is a plain close, with no data read or sent.
    close(fd);
  }
  Close();  // a stopped server refuses every later connect
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;  // releases a SetMode() waiting for this thread
  applied_cv_.notify_all();
}

}  // namespace vespar::serving
