#pragma once

// A nameserver that never answers (test use, header only): a UDP socket on a
// free loopback port that takes every question and answers none, so a
// look-up sent there waits for as long as the asker lets it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vespar::testing {

class SilentNameserver {
 public:
  SilentNameserver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~SilentNameserver() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentNameserver(const SilentNameserver&) = delete;
  SilentNameserver& operator=(const SilentNameserver&) = delete;

  // 0 when the socket could not be made.
  uint16_t port() const { return port_; }

  // Takes the next question, waiting up to timeout_ms for it; false when
  // none came. Each question is taken once; none is answered.
  bool TakeQuestion(int timeout_ms = 30000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char question[512];
    return ::recv(fd_, question, sizeof question, 0) > 0;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace vespar::testing
