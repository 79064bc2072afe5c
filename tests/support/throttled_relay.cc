#include "tests/support/throttled_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace vespar::testing {

namespace {

constexpr size_t kBlock = 16 * 1024;

int ConnectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// send may take only part of the data, so it loops; MSG_NOSIGNAL turns a closed peer into an error
// return instead of SIGPIPE.
bool SendAllBytes(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The zeroed port lets the kernel choose a free one, which getsockname then reads back into addr.
ThrottledRelay::ThrottledRelay(uint16_t server_port) : server_port_(server_port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listen_fd_ < 0 || stop_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    // port_ stays 0, so ok() is false and no thread runs; the destructor still closes whichever
    // descriptors were opened.
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Started last, so port_ and both descriptors are set before AcceptLoop reads them.
  acceptor_ = std::jthread([this] { AcceptLoop(); });
}

ThrottledRelay::~ThrottledRelay() {
  if (stop_fd_ >= 0) {
    // The eventfd is never read, so it stays readable and every poll on it, in any thread, sees
    // the stop.
    uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // The acceptor has ended, so no pump is added any more; the pumps take the
  // lock to count, so they are joined outside it.
  std::vector<std::jthread> pumps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pumps.swap(pumps_);
  }
  // Pump takes mutex_ to count, so joining it while holding the lock could deadlock.
  for (std::jthread& pump : pumps) pump.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

int64_t ThrottledRelay::forwarded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return forwarded_;
}

bool ThrottledRelay::WaitForwarded(int64_t bytes, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return forwarded_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [&] { return forwarded_ >= bytes; });
}

void ThrottledRelay::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The stop is checked before accept, so no new connection is taken once the relay stops.
    if (fds[1].revents != 0) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = ConnectLoopback(server_port_);
    if (server < 0) {
      ::close(client);
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The pump now owns both descriptors and closes them when it ends.
    pumps_.emplace_back([this, client, server] { Pump(client, server); });
  }
}

// Forwards both ways until either side closes or the relay stops. A limited
// rate is kept by letting the server's next block wait until the bytes sent
// so far are due.
void ThrottledRelay::Pump(int client, int server) {
  using Clock = std::chrono::steady_clock;
  char buffer[kBlock];
  // By time t a connection may have sent rate*t bytes. At 1000 B/s with 500 sent, due is start+500
  // ms; at start+200 ms poll waits 301 ms and leaves the server unread.
  const Clock::time_point start = Clock::now();
  int64_t sent = 0;
  while (true) {
    int wait_ms = -1;
    short server_events = POLLIN;
    if (int64_t rate = rate_.load(); rate > 0) {
      auto due = start + std::chrono::milliseconds(sent * 1000 / rate);
      auto now = Clock::now();
      if (due > now) {
        wait_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1);
        server_events = 0;
      }
    }
    pollfd fds[3] = {{client, POLLIN, 0}, {server, server_events, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 3, wait_ms) < 0) continue;
    if (fds[2].revents != 0) break;
    if (fds[0].revents != 0) {
      // Client-to-server data is neither paced nor counted.
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || !SendAllBytes(server, buffer, static_cast<size_t>(n))) break;
    }
    if (fds[1].revents != 0) {
      const int64_t rate = rate_.load();
      size_t want = sizeof buffer;
      // A read takes about a twentieth of a second's worth: at 1000 B/s, want is 51 bytes.
      if (rate > 0 && static_cast<int64_t>(want) > rate / 20) want = static_cast<size_t>(rate / 20 + 1);
      ssize_t n = ::recv(server, buffer, want, 0);
      if (n <= 0 || !SendAllBytes(client, buffer, static_cast<size_t>(n))) break;
      sent += n;
      std::lock_guard<std::mutex> lock(mutex_);
      forwarded_ += n;
      // Wakes WaitForwarded, whose predicate rechecks the total.
      forwarded_changed_.notify_all();
    }
  }
  ::close(client);
  ::close(server);
}

}  // namespace vespar::testing
