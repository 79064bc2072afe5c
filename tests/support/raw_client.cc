/*
 * Test client helpers: ConnectTo opens an IPv4 TCP connection, Exchange sends a whole request over
 * it, and ReadAll collects the answer until the peer closes, a read fails or a wait times out.
 * RawResponse then splits the collected bytes into head and body and looks up header fields.
 */
#include "tests/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "src/platform/text.h"

namespace vespar::testing {

int ConnectTo(const std::string& address, uint16_t port) {
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Only dotted IPv4 text is accepted; anything else fails with errno set to EINVAL.
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    errno = EINVAL;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // errno is saved around close, so the caller sees why connect failed.
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

RawResponse ReadAll(int fd, int timeout_ms) {
  RawResponse r;
  char buffer[65536];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    // timeout_ms bounds each wait for more data, not the whole read.
    int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      r.timed_out = true;
      return r;
    }
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      r.error = errno;
      return r;
    }
    if (got == 0) {
      r.closed = true;
      return r;
    }
    r.bytes.append(buffer, static_cast<size_t>(got));
    // blocks counts each recv that returned data.
    ++r.blocks;
  }
}

RawResponse Exchange(const std::string& address, uint16_t port, std::string_view request,
                     int timeout_ms) {
  int fd = ConnectTo(address, port);
  if (fd < 0) {
    RawResponse r;
    r.error = errno;
    return r;
  }
  std::string_view rest = request;
  while (!rest.empty()) {
    ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A failed or zero-byte send stops sending, but the reply is still read.
    if (n <= 0) break;  // the answer (or its absence) tells the rest
    rest.remove_prefix(static_cast<size_t>(n));
  }
  RawResponse r = ReadAll(fd, timeout_ms);
  close(fd);
  return r;
}

std::string RawResponse::Head() const {
  size_t end = bytes.find("\r\n\r\n");
  // The head keeps its blank line; both parts are empty when no "\r\n\r\n" has arrived.
  return end == std::string::npos ? std::string() : bytes.substr(0, end + 4);
}

std::string RawResponse::Body() const {
  size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

std::string RawResponse::Field(std::string_view name) const {
  std::string head = Head();
  size_t pos = 0;
  // Searching starts after the first CRLF, so the status line is never matched. For example
  // "Content-Length: 5" gives "5" for "content-length"; the first match wins.
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    size_t eol = head.find("\r\n", pos);
    if (eol == std::string::npos) break;
    std::string_view line(head.data() + pos, eol - pos);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name)) {
      return std::string(TrimSpace(line.substr(colon + 1)));
    }
  }
  return "<none>";
}

}  // namespace vespar::testing
