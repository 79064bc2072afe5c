/*
 * Tests for the connection layer, run against loopback peers. The areas covered are
 * errno-to-number mapping, rounding of the connect wait, opening and closing sockets, connects
 * with limits, interrupts and fallback across addresses, sending and receiving (including resets
 * and a full socket), host resolution with its logging, and the reachability probe. Interrupt is
 * an eventfd that is signalled from the start, so any wait given it ends at once. FullListener is
 * a port whose connects get no answer. ResolveTest installs a counting resolver and a temporary
 * log folder in SetUp, and TearDown undoes both in reverse order.
 */
#include "src/net/connection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "src/log/log.h"
#include "src/net/test_peer.h"
#include "src/platform/resolver.h"
#include "src/platform/wait_interrupt.h"
#include "tests/support/silent_nameserver.h"

namespace vespar {
namespace {

namespace fs = std::filesystem;
using net_testing::BoundSocket;
using net_testing::LoopbackAddress;
using net_testing::ScriptedPeer;
using net_testing::WaitReady;

// The result of Parse is ignored, so only literal addresses that parse are passed in.
IpAddress Address(const char* text) {
  IpAddress a;
  IpAddress::Parse(text, &a);
  return a;
}

// Reads the file status flags; the socket counts as blocking only while O_NONBLOCK is clear.
bool IsBlocking(int fd) { return !(::fcntl(fd, F_GETFL) & O_NONBLOCK); }

// An eventfd that is already readable: an interrupt that has happened.
class Interrupt {
 public:
  // An initial count of 1 makes the descriptor readable before anyone writes to it.
  Interrupt() : fd_(::eventfd(1, EFD_CLOEXEC)) {}
  ~Interrupt() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A listener whose accept queue is full: further connects get no answer.
class FullListener {
 public:
  // The single filler connection occupies the listener's queue; ready() is true only when that
  // connect succeeded within 5000 ms, and tests check it before using port().
  FullListener() : listener_(0) {
    OpenSocket(filler_);
    ready_ = ConnectTimeout(filler_, listener_.port(), LoopbackAddress(), 5000) == 0;
  }
  bool ready() const { return ready_; }
  uint16_t port() const { return listener_.port(); }

 private:
  // Declared before filler_, so it is built first (its port is needed by the constructor) and
  // destroyed last.
  BoundSocket listener_;
  Connection filler_;
  bool ready_ = false;
};

// Failures are recorded with EXPECT, which does not stop the test, so callers go on with whatever
// state `c` was left in.
Connection* Connected(Connection& c, uint16_t port) {
  EXPECT_EQ(OpenSocket(c), 0);
  EXPECT_EQ(ConnectTimeout(c, port, LoopbackAddress(), 5000), 0);
  return &c;
}

// EAGAIN and EWOULDBLOCK both map to 10035, 0 stays 0, and values without a mapping (EINPROGRESS,
// EBADF) come back unchanged.
TEST(ConnectionTest, ErrorNumbers) {
  static const struct {
    int errno_value;
    int number;
  } kCases[] = {
      {0, 0},          {ECONNRESET, 10054},  {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061}, {EAGAIN, 10035}, {EWOULDBLOCK, 10035},
      {EPIPE, 10058},  {ENETUNREACH, 10051}, {EHOSTUNREACH, 10065},
      {EINPROGRESS, EINPROGRESS}, {EBADF, EBADF},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(ToWinsockError(c.errno_value), c.number);
  }
}

// The limit is cut down to whole seconds: 1999 gives 1000, 999 and 10 give 0, and a negative limit
// also gives 0.
TEST(ConnectionTest, ConnectWaitsWholeSeconds) {
  static const struct {
    int timeout_ms;
    int wait_ms;
  } kCases[] = {{0, 0}, {10, 0}, {999, 0}, {1000, 1000}, {1999, 1000},
                {5000, 5000}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.timeout_ms);
    EXPECT_EQ(ConnectWaitMs(c.timeout_ms), c.wait_ms);
  }
}

// A failing getsockopt is recorded and 0 is returned.
int ReceiveBufferOf(int fd) {
  int size = 0;
  socklen_t length = sizeof size;
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
  return size;
}

// Passing a null new action to sigaction only reads the current SIGPIPE disposition; OpenSocket
// must have set it to ignore for the whole process.
TEST(ConnectionTest, OpenSocketGivesAReceiveBufferAndIgnoresSigpipe) {
  Connection c;
  ASSERT_EQ(OpenSocket(c), 0);
  ASSERT_GE(c.socket, 0);
  EXPECT_GE(ReceiveBufferOf(c.socket), 65536);
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

// A receive buffer set by hand stays where it was set; one left to the
// kernel grows while a bulk transfer is read. The window, and with it the
// speed of a connection over a long round trip, follows the buffer.
TEST(ConnectionTest, ReceiveBufferGrowsWithTheTransfer) {
  // The test is skipped when the file is missing, unreadable or holds 0.
  std::ifstream moderate("/proc/sys/net/ipv4/tcp_moderate_rcvbuf");
  int autotuning = 0;
  if (!(moderate >> autotuning) || autotuning == 0)
    GTEST_SKIP() << "receive-buffer autotuning is off on this system";
  // 32 << 20 is 33554432 bytes, sent without waiting for a request.
  ScriptedPeer peer({.chunks = {std::string(32 << 20, 'x')}, .readRequest = false});
  Connection c;
  Connected(c, peer.port());
  // The size is taken right after connecting, before any read, as the baseline for growth.
  const int initial = ReceiveBufferOf(c.socket);
  std::vector<char> buffer(256 * 1024);
  int64_t total = 0;
  for (;;) {
    // -1 stands in the interrupt descriptor's place, so only the 5000 ms limit ends a wait; 0 is
    // end of stream, and any negative result fails the test.
    int n = ReceiveSome(c, buffer.data(), buffer.size(), 5000, -1);
    ASSERT_GE(n, 0) << "error " << c.lastError;
    if (n == 0) break;
    total += n;
  }
  EXPECT_EQ(total, 32 << 20);
  EXPECT_GT(ReceiveBufferOf(c.socket), initial);
  CloseSocket(c);
}

// The peer stalls without answering, so an empty request together with `ended` set shows that the
// first connection was closed by the second OpenSocket.
TEST(ConnectionTest, OpenSocketAgainClosesTheEarlierConnection) {
  ScriptedPeer peer({.end = ScriptedPeer::End::kStall});
  Connection c;
  Connected(c, peer.port());
  ASSERT_EQ(OpenSocket(c), 0);
  bool ended = false;
  EXPECT_EQ(peer.Request(&ended), "");
  EXPECT_TRUE(ended);
}

// Leaving the scope destroys `c`, and the peer must see the connection end without a request.
TEST(ConnectionTest, DestroyingTheConnectionClosesItsSocket) {
  ScriptedPeer peer({.end = ScriptedPeer::End::kStall});
  {
    Connection c;
    Connected(c, peer.port());
  }
  bool ended = false;
  EXPECT_EQ(peer.Request(&ended), "");
  EXPECT_TRUE(ended);
}

// Closing a connection that was never opened, and closing one twice, both return 0 and leave
// socket at -1.
TEST(ConnectionTest, CloseSocketIsSafeToRepeat) {
  Connection c;
  EXPECT_EQ(CloseSocket(c), 0);
  ASSERT_EQ(OpenSocket(c), 0);
  EXPECT_EQ(CloseSocket(c), 0);
  EXPECT_EQ(c.socket, -1);
  EXPECT_EQ(CloseSocket(c), 0);
  EXPECT_EQ(c.socket, -1);
}

TEST(ConnectionTest, ConnectsAndStaysNonBlocking) {
  BoundSocket listener(4);
  Connection c;
  ASSERT_EQ(OpenSocket(c), 0);
  c.lastError = 115;  // a stale error must not survive a good connect
  ASSERT_EQ(ConnectTimeout(c, listener.port(), LoopbackAddress(), 5000), 0);
  // Every wait on the socket is a poll with its own limit.
  EXPECT_FALSE(IsBlocking(c.socket));
  EXPECT_EQ(c.lastError, 0);
  EXPECT_TRUE(WaitReady(listener.fd(), POLLIN, 10000));  // the peer sees it
}

// A refused connect returns 4 with lastError 10061 (ECONNREFUSED in the table above), and the
// socket stays open for the caller.
TEST(ConnectionTest, RefusedConnectFailsAtOnceWithItsOwnError) {
  BoundSocket not_listening(-1);
  Connection c;
  ASSERT_EQ(OpenSocket(c), 0);
  EXPECT_EQ(ConnectTimeout(c, not_listening.port(), LoopbackAddress(), 5000), 4);
  EXPECT_EQ(c.lastError, 10061);
  EXPECT_GE(c.socket, 0);  // left for the caller to close
}

// 999 and 0 round down to no wait at all, yet each still reports 3 and 10060, and this path closes
// the socket itself.
TEST(ConnectionTest, UnansweredConnectTimesOutAndClosesTheSocket) {
  FullListener full;
  ASSERT_TRUE(full.ready());
  for (int timeout_ms : {1000, 999, 0}) {
    SCOPED_TRACE(timeout_ms);
    Connection c;
    ASSERT_EQ(OpenSocket(c), 0);
    EXPECT_EQ(ConnectTimeout(c, full.port(), LoopbackAddress(), timeout_ms), 3);
    EXPECT_EQ(c.socket, -1);
    EXPECT_EQ(c.lastError, 10060);
  }
}

// The 600000 ms limit would otherwise hold the test for ten minutes; the already-signalled
// interrupt ends the wait at once, and the socket is left open.
TEST(ConnectionTest, InterruptEndsTheConnectWait) {
  FullListener full;
  ASSERT_TRUE(full.ready());
  Interrupt interrupt;
  Connection c;
  ASSERT_EQ(OpenSocket(c), 0);
  EXPECT_EQ(ConnectTimeout(c, full.port(), LoopbackAddress(), 600000, interrupt.fd()),
            kConnectInterrupted);
  EXPECT_GE(c.socket, 0);
}

// OpenSocket is never called, so there is no socket, and the result is the same 4 as a refused
// connect.
TEST(ConnectionTest, ConnectWithoutASocketFails) {
  BoundSocket listener(4);
  Connection c;
  EXPECT_EQ(ConnectTimeout(c, listener.port(), LoopbackAddress(), 5000), 4);
}

// A TCP socket listening on ::1 on a free port; closed when destroyed.
class Ipv6Listener {
 public:
  // sin6_port is left at 0, so bind picks a free port, which getsockname reads back; if any step
  // fails, port_ stays 0, and the test checks for that.
  Ipv6Listener() : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin6_port);
  }
  ~Ipv6Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A host's addresses are tried in turn: a refused connect goes on with the
// next address, of either family, on a socket of that family; the blocking
// connect and the started one alike.
TEST(ConnectionTest, ARefusedConnectGoesOnWithTheNextAddress) {
  // BoundSocket(-1) gives a port with no listener, so connects to it are refused.
  BoundSocket v4(4);       // listens on 127.0.0.1
  BoundSocket v4refuses(-1);
  Ipv6Listener v6;         // listens on ::1
  ASSERT_NE(v6.port(), 0);
  const IpAddress kV6 = Address("::1");
  const IpAddress kV4 = Address("127.0.0.1");
  const struct {
    const char* name;
    uint16_t port;
    std::vector<IpAddress> addresses;
    int result;
    int family;  // of the socket connected
  } kCases[] = {
      {"::1 refuses, 127.0.0.1 takes", v4.port(), {kV6, kV4}, 0, AF_INET},
      {"127.0.0.1 refuses, ::1 takes", v6.port(), {kV4, kV6}, 0, AF_INET6},
      {"::1 alone", v6.port(), {kV6}, 0, AF_INET6},
      {"every address refuses", v4refuses.port(), {kV6, kV4}, 4, AF_INET},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Connection blocking;
    ASSERT_EQ(OpenSocket(blocking), 0);
    EXPECT_EQ(ConnectTimeout(blocking, c.port, c.addresses, 5000), c.result);
    EXPECT_EQ(blocking.socketFamily, c.family);
    EXPECT_EQ(blocking.lastError, c.result == 0 ? 0 : 10061);

    // Each FinishConnect gets the poll result and may move on to the next address, returning
    // kConnectInProgress again; the loop polls up to 10 s per step.
    Connection started;
    ASSERT_EQ(OpenSocket(started), 0);
    int result = StartConnect(started, c.port, c.addresses);
    while (result == kConnectInProgress) {
      pollfd p{started.socket, POLLOUT, 0};
      ASSERT_EQ(::poll(&p, 1, 10000), 1);
      result = FinishConnect(started, p.revents);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(started.socketFamily, c.family);
  }
}

// The two chunks arrive through a 64-byte buffer and are joined; a return of 0 ends the loop as
// end of stream.
TEST(ConnectionTest, SendAndReceive) {
  ScriptedPeer peer({.chunks = {"hello ", "world"}});
  Connection c;
  Connected(c, peer.port());
  ASSERT_EQ(SendAll(c, "GET / HTTP/1.0\r\n\r\n"), 0);
  std::string got;
  char buffer[64];
  int n;
  while ((n = ReceiveSome(c, buffer, sizeof buffer, 10000)) > 0) got.append(buffer, n);
  EXPECT_EQ(n, 0);  // end of stream
  EXPECT_EQ(got, "hello world");
  EXPECT_EQ(c.lastError, 0);
  EXPECT_EQ(peer.Request(), "GET / HTTP/1.0\r\n\r\n");
}

// More than the socket buffers hold, to a peer that starts reading late: the
// non-blocking socket fills, and the send waits for room instead of failing
// or spinning.
TEST(ConnectionTest, SendAllWaitsForRoomOnAFullSocket) {
  BoundSocket listener(4);
  constexpr size_t kBytes = 32 << 20;
  size_t read = 0;
  std::thread reader([&] {
    // If accept fails, the thread returns with `read` at 0, and the final check fails.
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // The 300 ms pause lets the sender fill both socket buffers before any byte is drained.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<char> buffer(1 << 16);
    ssize_t n;
    while ((n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) read += static_cast<size_t>(n);
    ::close(fd);
  });
  Connection c;
  Connected(c, listener.port());
  EXPECT_EQ(SendAll(c, std::string(kBytes, 'a')), 0) << "error " << c.lastError;
  // The reader's recv loop ends only when it sees end of stream, so the socket must be closed
  // before join, or join would hang.
  CloseSocket(c);
  reader.join();
  // `read` is written only by the reader thread and is checked only after join.
  EXPECT_EQ(read, kBytes);
}

// The peer holds back "late" until Release, so the first 50 ms receive times out with 10060; the
// same connection then delivers the 4 bytes and clears lastError.
TEST(ConnectionTest, ReceiveTimesOutThenRecovers) {
  ScriptedPeer peer({.chunks = {"late"}, .end = ScriptedPeer::End::kStall,
                     .waitForRelease = true});
  Connection c;
  Connected(c, peer.port());
  ASSERT_EQ(SendAll(c, "x\r\n\r\n"), 0);
  char buffer[16];
  EXPECT_EQ(ReceiveSome(c, buffer, sizeof buffer, 50), kReceiveTimedOut);
  EXPECT_EQ(c.lastError, 10060);
  peer.Release();
  ASSERT_EQ(ReceiveSome(c, buffer, sizeof buffer, 10000), 4);
  EXPECT_EQ(std::string(buffer, 4), "late");
  EXPECT_EQ(c.lastError, 0);
}

// A limit of -1 combined with an already-signalled interrupt must return kReceiveInterrupted
// rather than keep waiting.
TEST(ConnectionTest, InterruptEndsTheReceiveWait) {
  ScriptedPeer peer({.end = ScriptedPeer::End::kStall});
  Connection c;
  Connected(c, peer.port());
  Interrupt interrupt;
  char buffer[16];
  EXPECT_EQ(ReceiveSome(c, buffer, sizeof buffer, -1, interrupt.fd()),
            kReceiveInterrupted);
}

// Once the reset has arrived, the first send reports 10054 and the next one 10058 (EPIPE); the
// plain send below survives only because OpenSocket ignored SIGPIPE.
TEST(ConnectionTest, ResetPeerGivesResetThenBrokenPipe) {
  ScriptedPeer peer({.end = ScriptedPeer::End::kReset});
  Connection c;
  Connected(c, peer.port());
  ASSERT_EQ(SendAll(c, "x\r\n\r\n"), 0);
  ASSERT_TRUE(WaitReady(c.socket, POLLIN, 10000));  // the reset has arrived
  EXPECT_EQ(SendAll(c, "more"), 10054);
  EXPECT_EQ(c.lastError, 10054);
  EXPECT_EQ(SendAll(c, "more"), 10058);
  // A plain send without MSG_NOSIGNAL does not kill the process either.
  EXPECT_EQ(::send(c.socket, "y", 1, 0), -1);
  EXPECT_EQ(errno, EPIPE);
}

// The request is sent, then the peer resets; the receive returns -1 with 10054 instead of treating
// the reset as end of stream.
TEST(ConnectionTest, ReceiveAfterResetReportsTheReset) {
  ScriptedPeer peer({.end = ScriptedPeer::End::kReset});
  Connection c;
  Connected(c, peer.port());
  ASSERT_EQ(SendAll(c, "x\r\n\r\n"), 0);
  char buffer[16];
  EXPECT_EQ(ReceiveSome(c, buffer, sizeof buffer, 10000), -1);
  EXPECT_EQ(c.lastError, 10054);
}

// Counts the questions that reach the resolver; answers from fixed entries.
class CountingResolver : public StaticResolver {
 public:
  // Every call is counted, failed ones included, before the lookup is handed to the fixed entries.
  LookupOutcome Resolve(const std::string& host, std::vector<IpAddress>* addresses,
                        const WaitInterrupt* interrupt = nullptr) override {
    ++questions;
    return StaticResolver::Resolve(host, addresses, interrupt);
  }
  int questions = 0;
};

class ResolveTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of `pattern` in place through data(); the 255-character name tests
  // the longest host that is still looked up.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vespar-net-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    SetLogFolderForTesting((root_ / "Log").string());
    resolver_.Add("cdn.example.com", {Address("10.9.8.7"), Address("10.9.8.6")});
    resolver_.Add(std::string(255, 'a'), {Address("10.0.0.255")});
    resolver_.Add("v6.example.com", {Address("2001:db8::7"), Address("10.9.8.5")});
    SetResolver(&resolver_);
  }
  // Undoes SetUp in reverse: the resolver and the log folder are reset before the directory they
  // point into is removed.
  void TearDown() override {
    SetResolver(nullptr);
    SetLogFolderForTesting("");
    fs::remove_all(root_);
  }

  // Everything logged so far, messages only.
  std::string Logged() {
    std::string all;
    if (!fs::exists(root_ / "Log")) return all;
    for (const auto& entry : fs::directory_iterator(root_ / "Log")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) all += line.substr(20);  // "\r" stays
    }
    return all;
  }

  fs::path root_;
  CountingResolver resolver_;
};

TEST_F(ResolveTest, ResolveHost) {
  // A result of 1 is a found address and 0 a failure; `questions` counts resolver calls. Literal
  // IPv4 and bracketed IPv6 tokens never ask, names ask once with the port dropped and case
  // ignored, ":81" and over-long tokens are rejected without asking, and "[::1" asks once and logs
  // "[".
  const std::u16string kLong255(255, u'a');
  const std::u16string kLong256(256, u'a');
  std::u16string hangul_256_bytes;  // 128 characters, two bytes each on the wire
  std::string hangul_utf8;
  for (int i = 0; i < 128; ++i) {
    hangul_256_bytes += u"가";
    hangul_utf8 += "가";
  }
  const struct {
    std::u16string token;
    int result;
    const char* address;
    int questions;
    std::string logged;  // with ResolveLog::kLogFailure
  } kCases[] = {
      {u"", 0, nullptr, 0, ""},
      {u"10.1.2.3", 1, "10.1.2.3", 0, ""},
      {u"10.1.2.3:8080", 1, "10.1.2.3", 0, ""},
      {u"cdn.example.com", 1, "10.9.8.7", 1, ""},
      {u"CDN.Example.com:81", 1, "10.9.8.7", 1, ""},
      {u"v6.example.com", 1, "2001:db8::7", 1, ""},
      {u"[2001:db8::1]", 1, "2001:db8::1", 0, ""},
      {u"[::1]:8080", 1, "::1", 0, ""},
      {u"[::1", 0, nullptr, 1, "[\r"},
      {u"unknown.example.com:81", 0, nullptr, 1, "unknown.example.com\r"},
      {u":81", 0, nullptr, 0, "\r"},
      {kLong255, 1, "10.0.0.255", 1, ""},
      {kLong256, 0, nullptr, 0, std::string(256, 'a') + "\r"},
      {hangul_256_bytes, 0, nullptr, 0, hangul_utf8 + "\r"},
  };
  for (const auto& c : kCases) {
    // Cases that succeed log nothing, so their trace label is empty.
    SCOPED_TRACE(c.logged.substr(0, 30));
    for (ResolveLog mode : {ResolveLog::kQuiet, ResolveLog::kLogFailure}) {
      // Only the log text added after this snapshot is compared, so earlier cases do not leak into
      // this one.
      std::string before = Logged();
      resolver_.questions = 0;
      std::vector<IpAddress> address;
      EXPECT_EQ(ResolveHost(c.token, &address, mode), c.result);
      if (c.address) {
        ASSERT_FALSE(address.empty());
        EXPECT_EQ(address.front(), Address(c.address));
      }
      EXPECT_EQ(resolver_.questions, c.questions);
      EXPECT_EQ(Logged().substr(before.size()),
                mode == ResolveLog::kQuiet ? "" : c.logged);
    }
  }
}

// A look-up given up by its interrupt is neither a result nor a failure:
// the caller hears of the interrupt, and the log stays clean.
TEST_F(ResolveTest, InterruptedLookUpIsNotAFailure) {
  // The nameserver takes questions and never answers, so only the interrupt can end the look-up.
  testing::SilentNameserver silent;
  ASSERT_NE(silent.port(), 0);
  DnsServerResolver nameserver("127.0.0.1", silent.port(), DnsWait{3600, 1});
  SetResolver(&nameserver);
  // Starts at count 0, unlike Interrupt, so it becomes readable only after the thread writes to
  // it.
  const int signal = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(signal, 0);
  std::jthread interrupter([&] {
    uint64_t one = 1;
    // The interrupt is signalled only once the question has reached the silent server; writing 8
    // bytes adds 1 to the eventfd count.
    if (silent.TakeQuestion()) EXPECT_EQ(write(signal, &one, sizeof one), 8);
  });
  const WaitInterrupt interrupt{signal, {}};
  std::vector<IpAddress> address;
  EXPECT_EQ(ResolveHost(u"silent.example.com:81", &address, ResolveLog::kLogFailure, &interrupt),
            kResolveInterrupted);
  // Joined before the descriptor is closed, so the write never hits a closed descriptor.
  interrupter.join();
  EXPECT_EQ(Logged(), "");
  close(signal);
}

// 0 means reached, 4 means refused, and 8 covers an unknown name, a URL with no path after the
// host, and an empty URL; a path with non-ASCII bytes still reaches the server.
TEST_F(ResolveTest, ProbeServer) {
  BoundSocket listening(8);
  BoundSocket refusing(-1);
  std::string open_port = std::to_string(listening.port());
  std::string closed_port = std::to_string(refusing.port());
  const struct {
    std::string url;
    int result;
  } kCases[] = {
      {"http://127.0.0.1:" + open_port + "/game/vespar.ini", 0},
      {"http://127.0.0.1:" + open_port + "/\xB0\xA1/vespar.ini", 0},
      {"http://127.0.0.1:" + closed_port + "/vespar.ini", 4},
      {"http://unknown.example.com/vespar.ini", 8},
      {"http://127.0.0.1:" + open_port, 8},  // no "/" after the host
      {"", 8},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ProbeServer(c.url), c.result);
  }
  EXPECT_EQ(Logged(), "");  // the reachability probe never logs
}

}  // namespace
}  // namespace vespar
