#pragma once

// A TCP relay on loopback for tests: it accepts on a free port of 127.0.0.1
// and forwards every connection to a server's port, both ways. While
// throttled, what the server sends goes on at a limited rate, so that a test
// can stop a client in the middle of a file on servers that have no rate
// limit of their own; unthrottled, it forwards at full speed.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vespar::testing {

class ThrottledRelay {
 public:
  // `server_port`: the port on 127.0.0.1 to forward to.
  explicit ThrottledRelay(uint16_t server_port);
  ~ThrottledRelay();  // closes every connection and joins its threads
  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;

  // False when the listening socket could not be made.
  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }

  // Server-to-client bytes per second for connections from now on and those
  // open; 0: no limit. Any thread.
  void SetRate(int64_t bytes_per_second) { rate_.store(bytes_per_second); }

  // Bytes sent on from the servers to the clients so far, all connections.
  int64_t forwarded() const;
  // Waits until forwarded() reaches `bytes`, at most timeout_ms. True when
  // it did.
  bool WaitForwarded(int64_t bytes, int timeout_ms) const;

 private:
  void AcceptLoop();
  void Pump(int client, int server);

  uint16_t server_port_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once the relay is being destroyed
  std::atomic<int64_t> rate_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable forwarded_changed_;
  int64_t forwarded_ = 0;            // guarded by mutex_
  std::vector<std::jthread> pumps_;  // guarded by mutex_
  std::jthread acceptor_;
};

}  // namespace vespar::testing
