#include "src/net/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "src/log/log.h"
#include "src/net/url.h"
#include "src/platform/code_page.h"
#include "src/platform/resolver.h"
#include "src/platform/text.h"

namespace vespar {

namespace {

constexpr int kReceiveBufferBytes = 65536;  // the least a connection gets
constexpr size_t kHostNameLimit = 255;  // bytes in the wire code page
constexpr int kProbeConnectMs = 5000;

enum class Ready { kSocket, kInterrupt, kTimeout, kError };

// Waits until `fd` reports one of `events` or `interrupt_fd` (when not -1)
// turns readable, for at most timeout_ms (-1: no limit; 0: look once).
// Signals do not shorten the wait. *revents gets the socket's events.
Ready WaitFor(int fd, short events, int timeout_ms, int interrupt_fd,
              short* revents) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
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
      return Ready::kError;
    }
    *revents = fds[0].revents;
    if (interrupt_fd >= 0 && fds[1].revents != 0) return Ready::kInterrupt;
    if (n > 0 && fds[0].revents != 0) return Ready::kSocket;
    if (timeout_ms >= 0 && (wait_ms == 0 || Clock::now() >= deadline))
      return Ready::kTimeout;
  }
}

int Fail(Connection& c, int errno_value, int result) {
  c.lastError = ToWinsockError(errno_value);
  return result;
}

// After a wait for writability: 0 when the connection stands, else 4 with
// the connection's error recorded.
int ConnectOutcome(Connection& c, short revents) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(c.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
    return Fail(c, errno, 4);
  if (error != 0) return Fail(c, error, 4);
  if (!(revents & POLLOUT)) return Fail(c, ENOTCONN, 4);
  return 0;
}

// Waits up to whole seconds of timeout_ms for the connect to finish.
// Opens the proxy's tunnel to c.tunnelTarget: CONNECT, then its answer's
// head read byte by byte (nothing of the tunnel's own bytes is taken).
int OpenTunnel(Connection& c, int timeout_ms, int interrupt_fd) {
  std::string request = "CONNECT " + c.tunnelTarget + " HTTP/1.1\r\nHost: " + c.tunnelTarget + "\r\n";
  if (!c.proxy.authorization.empty())
    request += "Proxy-Authorization: " + c.proxy.authorization + "\r\n";
  request += "\r\n";
  if (SendAll(c, request) != 0) return 4;
  std::string head;
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
    char ch = 0;
    int n = ReceiveSome(c, &ch, 1, timeout_ms, interrupt_fd);
    if (n == kReceiveInterrupted) return kConnectInterrupted;
    if (n == kReceiveTimedOut) return 3;
    if (n <= 0) {
      if (c.lastError == 0) c.lastError = ToWinsockError(ECONNRESET);
      return 4;
    }
    head.push_back(ch);
  }
  c.awaitingAnswer = false;
  int status = 0;
  size_t space = head.find(' ');
  if (head.rfind("HTTP/", 0) == 0 && space != std::string::npos)
    status = std::atoi(head.c_str() + space + 1);
  if (status >= 200 && status < 300) return 0;
  LogPrintf("proxy %s:%u refused the tunnel to %s: %d", c.proxy.host.c_str(),
            static_cast<unsigned>(c.proxy.port), c.tunnelTarget.c_str(), status);
  // Some proxies (tinyproxy) answer a tunnel without the right credentials
  // 401 instead of 407; it means the same.
  c.lastError = status == 407 || status == 401 ? kProxyAuthRequired : kProxyRefused;
  return 4;
}

// What follows the TCP connect: the proxy's tunnel for https, then the TLS
// handshake. 0 when there is nothing to do.
int SecureAfterConnect(Connection& c, int timeout_ms, int interrupt_fd) {
  if (c.tlsName.empty()) return 0;
  if (!c.tunnelTarget.empty()) {
    if (int r = OpenTunnel(c, timeout_ms, interrupt_fd)) return r;
  }
  return TlsHandshake(c, timeout_ms, interrupt_fd);
}

int WaitConnected(Connection& c, int timeout_ms, int interrupt_fd) {
  short revents = 0;
  switch (WaitFor(c.socket, POLLOUT, ConnectWaitMs(timeout_ms), interrupt_fd,
                  &revents)) {
    case Ready::kError:
      return Fail(c, errno, 4);
    case Ready::kInterrupt:
      return kConnectInterrupted;
    case Ready::kTimeout:
      ::close(c.socket);
      c.socket = -1;
      return Fail(c, ETIMEDOUT, 3);
    case Ready::kSocket:
      break;
  }
  return ConnectOutcome(c, revents);
}

}  // namespace

int ConnectWaitMs(int timeout_ms) {
  return timeout_ms > 0 ? (timeout_ms / 1000) * 1000 : 0;
}

Connection::~Connection() {
  tls.reset();
  if (socket >= 0) ::close(socket);
}

void ConnectionForUrl(Connection& c, std::u16string_view url) {
  const bool secure = IsHttpsUrl(url);
  const std::u16string token = GetUrlHost(url);
  const std::string name = ToWire(ToLowerAscii(HostNameOfToken(token)));
  c.tlsName = secure ? name : std::string();
  c.proxy = ChooseProxy(ProxyEnvironment::FromProcess(), secure, name, GetUrlPort(token));
  c.proxyAddress = IpAddress();
  c.tunnelTarget.clear();
  if (c.proxy.direct) return;
  std::vector<IpAddress> found;
  if (CurrentResolver().Resolve(c.proxy.host, &found) == LookupOutcome::kAddresses &&
      !found.empty()) {
    c.proxyAddress = found.front();
  } else {
    LogPrintf("proxy %s: no address", c.proxy.host.c_str());
  }
  // An IPv6 literal goes in brackets, as in a URL.
  const bool v6 = name.find(':') != std::string::npos;
  if (secure)
    c.tunnelTarget = (v6 ? "[" + name + "]" : name) + ":" + std::to_string(GetUrlPort(token));
}

std::string CertificateRefusalForUrl(std::u16string_view url) {
  if (!IsHttpsUrl(url)) return {};
  return CertificateRefusal(ToWire(ToLowerAscii(HostNameOfToken(GetUrlHost(url)))));
}

int ToWinsockError(int errno_value) {
  switch (errno_value) {
    case ECONNRESET: return 10054;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK: return 10035;
#endif
    case EPIPE: return 10058;
    case ENETUNREACH: return 10051;
    case EHOSTUNREACH: return 10065;
    default: return errno_value;
  }
}

void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

// OpenSocket for an address of `family` (AF_INET or AF_INET6).
int OpenSocketFor(Connection& c, int family) {
  IgnoreSigpipe();
  c.tls.reset();
  if (c.socket >= 0) {
    ::close(c.socket);
    c.socket = -1;
  }
  c.lastError = 0;
  c.awaitingAnswer = false;
  // Non-blocking for good: every wait on it is a poll with its own limit.
  c.socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (c.socket < 0) return Fail(c, errno, -1);
  c.socketFamily = family;
  // Every new socket starts with the system's default size; once one was
  // found large enough, the others are not asked again.
  static std::atomic<bool> defaultLargeEnough{false};
  if (defaultLargeEnough.load(std::memory_order_relaxed)) return 0;
  int size = 0;
  socklen_t length = sizeof size;
  if (::getsockopt(c.socket, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
    return Fail(c, errno, 1);
  if (size >= kReceiveBufferBytes) {  // left to autotuning
    defaultLargeEnough.store(true, std::memory_order_relaxed);
    return 0;
  }
  size = kReceiveBufferBytes;
  if (::setsockopt(c.socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0)
    return Fail(c, errno, 1);
  return 0;
}

// Connects the socket to `address` (the proxy instead when there is one),
// opening a socket of the address's family first when the one open is of
// the other. As StartConnect, without the TLS layer.
int StartTcpConnect(Connection& c, uint16_t port, IpAddress address) {
  if (!c.proxy.direct) {  // the proxy is connected instead
    port = c.proxy.port;
    address = c.proxyAddress;
  }
  sockaddr_storage addr;
  const socklen_t length = address.ToSockaddr(port, &addr);
  if (length == 0) return Fail(c, EDESTADDRREQ, 4);
  if (address.family != c.socketFamily && OpenSocketFor(c, address.family) < 0) return 4;
  if (::connect(c.socket, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    // A refused connect may be reported here already, or later as an error
    // on a socket that turned writable; both are failures at once.
    if (errno != EINPROGRESS && errno != EINTR) return Fail(c, errno, 4);
    return kConnectInProgress;
  }
  c.lastError = 0;
  return 0;
}

// Whether a failed connect goes on with the next of the host's addresses:
// only a direct one, and never after an interrupt.
bool TryNextAddress(const Connection& c, int result) {
  return (result == 3 || result == 4) && c.proxy.direct &&
         c.connectIndex + 1 < c.connectAddresses.size();
}

// Starts the connect to the next of c.connectAddresses, on a new socket.
int StartNextAddress(Connection& c) {
  const IpAddress& next = c.connectAddresses[++c.connectIndex];
  if (OpenSocketFor(c, next.family) < 0) return 4;
  return StartTcpConnect(c, c.connectPort, next);
}

}  // namespace

int OpenSocket(Connection& c) { return OpenSocketFor(c, c.socketFamily); }

int CloseSocket(Connection& c) {
  c.tls.reset();
  if (c.socket >= 0) {
    ::shutdown(c.socket, SHUT_RDWR);
    ::close(c.socket);
    c.socket = -1;
  }
  return 0;
}

namespace {

// The handshake after a connect, its failures reported as 4.
int SecureStarted(Connection& c, int interrupt_fd) {
  const int result = SecureAfterConnect(c, kTlsHandshakeMs, interrupt_fd);
  return result == 0 || result == kConnectInterrupted ? result : 4;
}

// After the current address's outcome `result`: the host's next addresses in
// turn while they fail (kConnectInProgress once one is under way), then the
// handshake of the connection made.
int GoOnConnecting(Connection& c, int result, int interrupt_fd) {
  while (TryNextAddress(c, result)) {
    result = StartNextAddress(c);
    if (result == kConnectInProgress) return result;
  }
  if (result != 0) return result;
  c.lastError = 0;
  return SecureStarted(c, interrupt_fd);
}

}  // namespace

int StartConnect(Connection& c, uint16_t port, const std::vector<IpAddress>& addresses,
                 int interrupt_fd) {
  if (c.socket < 0) return Fail(c, EBADF, 4);
  c.connectAddresses = addresses;
  c.connectPort = port;
  c.connectIndex = 0;
  int result = StartTcpConnect(c, port, addresses.empty() ? IpAddress() : addresses.front());
  while (result == 4 && TryNextAddress(c, result)) result = StartNextAddress(c);
  if (result != 0) return result;
  return SecureStarted(c, interrupt_fd);
}

int FinishConnect(Connection& c, short revents, int interrupt_fd) {
  return GoOnConnecting(c, ConnectOutcome(c, revents), interrupt_fd);
}

int ConnectTimedOut(Connection& c, int interrupt_fd) {
  if (c.socket >= 0) ::close(c.socket);
  c.socket = -1;
  return GoOnConnecting(c, Fail(c, ETIMEDOUT, 3), interrupt_fd);
}

int ConnectTimeout(Connection& c, uint16_t port, const std::vector<IpAddress>& addresses,
                   int timeout_ms, int interrupt_fd) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  if (c.socket < 0) return Fail(c, EBADF, 4);
  c.connectAddresses = addresses;
  c.connectPort = port;
  c.connectIndex = 0;
  // Each address gets the whole limit; the handshake follows below, with
  // the time left of the one that answered.
  int result = StartTcpConnect(c, port, addresses.empty() ? IpAddress() : addresses.front());
  for (;;) {
    if (result == kConnectInProgress) result = WaitConnected(c, timeout_ms, interrupt_fd);
    if (!TryNextAddress(c, result)) break;
    start = Clock::now();
    result = StartNextAddress(c);
  }
  if (result != 0) return result;
  c.lastError = 0;
  if (c.tlsName.empty()) return 0;
  const int limit_ms = ConnectWaitMs(timeout_ms);
  const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const int left_ms = static_cast<int>(std::max<int64_t>(0, limit_ms - used.count()));
  result = SecureAfterConnect(c, left_ms, interrupt_fd);
  if (result == 3) {
    ::close(c.socket);
    c.socket = -1;
  }
  return result;
}

int ResolveHost(std::u16string_view host_token, std::vector<IpAddress>* addresses,
                ResolveLog log, const WaitInterrupt* interrupt) {
  if (host_token.empty()) return 0;
  std::u16string name = HostNameOfToken(host_token);
  std::string wire = ToWire(name);
  bool usable = !wire.empty() && wire.size() <= kHostNameLimit &&
                wire.find('\0') == std::string::npos;
  if (usable) {
    addresses->clear();
    IpAddress literal;
    if (IpAddress::Parse(wire, &literal)) {
      addresses->push_back(literal);
      return 1;
    }
    std::vector<IpAddress> found;
    switch (CurrentResolver().Resolve(wire, &found, interrupt)) {
      case LookupOutcome::kAddresses:
        if (found.empty()) break;
        *addresses = std::move(found);
        return 1;
      case LookupOutcome::kInterrupted:
        return kResolveInterrupted;
      case LookupOutcome::kNone:
      case LookupOutcome::kFailed:
        break;
    }
  }
  if (log == ResolveLog::kLogFailure) LogPrintf("%s", ToUtf8(name).c_str());
  return 0;
}

int SendAll(Connection& c, std::string_view bytes) {
  if (c.socket < 0) return c.lastError = ToWinsockError(EBADF);
  if (c.tls) return TlsSendAll(c, bytes);
  while (!bytes.empty()) {
    ssize_t n = ::send(c.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Wait for room instead of spinning.
      short revents = 0;
      if (WaitFor(c.socket, POLLOUT, -1, -1, &revents) == Ready::kError)
        return c.lastError = ToWinsockError(errno);
      continue;
    }
    return c.lastError = ToWinsockError(errno);
  }
  c.lastError = 0;
  c.awaitingAnswer = true;
  return 0;
}

int ReceiveSome(Connection& c, char* buffer, size_t size, int timeout_ms,
                int interrupt_fd) {
  if (c.socket < 0) return Fail(c, EBADF, -1);
  if (c.tls) [[unlikely]] return TlsReceiveSome(c, buffer, size, timeout_ms, interrupt_fd);
  if (size == 0) return Fail(c, EINVAL, -1);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Once the answer flows, bytes that wait already are taken without a
    // poll first: in a fast transfer they nearly always do.
    if (!c.awaitingAnswer) {
      ssize_t n = ::recv(c.socket, buffer, size, MSG_DONTWAIT);
      if (n >= 0) {
        c.lastError = 0;
        return static_cast<int>(n);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(c, errno, -1);
      if (timeout_ms == 0) {  // that was the one look
        c.lastError = ToWinsockError(ETIMEDOUT);
        return kReceiveTimedOut;
      }
    }
    c.awaitingAnswer = false;
    int wait_ms = timeout_ms;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    short revents = 0;
    switch (WaitFor(c.socket, POLLIN, wait_ms, interrupt_fd, &revents)) {
      case Ready::kError:
        return Fail(c, errno, -1);
      case Ready::kInterrupt:
        return kReceiveInterrupted;
      case Ready::kTimeout:
        c.lastError = ToWinsockError(ETIMEDOUT);
        return kReceiveTimedOut;
      case Ready::kSocket:
        break;
    }
  }
}

int ProbeServer(std::string_view url_wire) {
  std::u16string url = FromWire(url_wire);
  std::u16string host = GetUrlHost(url);
  uint16_t port = GetUrlPort(host);
  std::vector<IpAddress> address;
  if (!ResolveHost(host, &address, ResolveLog::kQuiet)) return 8;
  Connection probe;  // reachability only: no handshake
  OpenSocket(probe);
  int result = ConnectTimeout(probe, port, address, kProbeConnectMs);
  CloseSocket(probe);
  return result;
}

}  // namespace vespar
