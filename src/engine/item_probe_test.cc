/*
 * Checks the probe at three levels: the verdicts on parsed heads, whole HEAD exchanges with a
 * scripted peer on a loopback socket, and a ProbeInFlight that falls back to a host's next
 * address. Verdict tests feed ParseRangeResponseHead output straight into ProbeExchange, while
 * socket tests let ExchangeProbeHead fill it from what the peer sends. Each socket case builds its
 * own peer and connection. Every case also checks the exact request bytes the peer received, so
 * encoding and Host rules are fixed alongside the verdicts.
 */
#include "src/engine/item_probe.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "src/engine/messages.h"
#include "src/net/connection.h"
#include "src/net/http_head.h"
#include "src/net/test_peer.h"
#include "src/platform/wait_interrupt.h"

namespace vespar {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using net_testing::LoopbackAddress;
using net_testing::ScriptedPeer;
using net_testing::UnansweredAddress;

// Makes a head readable in a failure trace: CR, LF and NUL become two-character escapes, since a
// raw NUL or line break would cut or scramble the trace text.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\0') out += "\\0";
    else out.push_back(c);
  }
  // Keeps traces short: an escaped head of 130 characters shows as its first 120 followed by
  // "...", while one of 120 or fewer shows whole.
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

// The verdict on a complete head, as the probe reaches it after the exchange.
TEST(ItemProbeTest, VerdictOnAHead) {
  constexpr int kNoLength = kErrorProbeNoLength;
  // Each row is a complete head and what ProbeVerdict must make of it; the size column is compared
  // only for rows whose verdict is 0.
  static const struct {
    std::string_view head;
    int verdict;
    int64_t size;  // when the verdict is 0
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", 0, 1048576},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:1048576\r\n\r\n", 0, 1048576},
      {"http/1.0 200 ok\r\ncontent-length:\t 7 \r\n\r\n", 0, 7},
      {"HTTP/1.0 404 Not Found\r\nContent-Length: 100\r\n\r\n", 404, 0},
      {"HTTP/1.1 206 Partial Content\r\n\r\n", 206, 0},
      {"HTTP/1.1 200 OK\r\n\r\n", kNoLength, 0},
      // A status line without a reason phrase still names its status.
      {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\n", 0, 5},
      {"HTTP/1.1 200\r\nContent-Length:5\r\n\r\n", 0, 5},
      {"HTTP/1.1 200 \r\nContent-Length:5\r\n\r\n", 0, 5},
      // Status lines without blanks, without a version, or out of range.
      {"HTTP/1.1\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1-200-OK\r\nX:y\r\n\r\n", kNoLength, 0},
      {"ICY 200 OK\r\nContent-Length: 5\r\n\r\n", kNoLength, 0},
      {"\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 999 Odd\r\nContent-Length: 5\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 099 Odd\r\nContent-Length: 5\r\n\r\n", kNoLength, 0},
      // Unusable lengths.
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 999999999999999999\r\n\r\n", 0,
       999999999999999999},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length\r\nX: 5\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0, 5},
      // An explicit 0 is an empty file, not a missing length.
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, 0},
      // A NUL byte in another field leaves the length readable; one in the
      // status line spoils the status.
      {"HTTP/1.1 200 OK\r\nX: a\0b\r\nContent-Length: 5\r\n\r\n"sv, 0, 5},
      {"HTTP/1.1 2\0" "00 OK\r\nContent-Length: 5\r\n\r\n"sv, kNoLength, 0},
      // The connection field changes nothing: the probe closes its socket
      // after every exchange.
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\n", 0, 5},
      {"HTTP/1.1 200 OK\r\nCONNECTION:CLOSE\r\nContent-Length: 5\r\n\r\n", 0, 5},
      {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\n", 0, 5},
      {"HTTP/1.1 200 OK\r\nConnection: close, TE\r\n\r\n", kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nProxy-Connection: keep-alive\r\nConnection: close\r\n\r\n",
       kNoLength, 0},
  };
  // headRead is set by hand because these rows stand for heads that arrived whole, as
  // ExchangeProbe would report them after reading the blank line.
  for (const auto& c : kCases) {
    SCOPED_TRACE(Printable(c.head));
    ProbeExchange exchange;
    exchange.headRead = true;
    exchange.head = ParseRangeResponseHead(c.head);
    // Starting at -1, not 0, lets the next check tell apart a size written as 0 (the explicit
    // "Content-Length: 0" row) from a size left untouched on a non-zero verdict.
    int64_t size = -1;
    EXPECT_EQ(ProbeVerdict(exchange, &size), c.verdict);
    EXPECT_EQ(size, c.verdict == 0 ? c.size : -1);
  }
}

// A HEAD without any length asks for the first byte, whose answer names the
// size; a broken or doubled length on the HEAD does not.
TEST(ItemProbeTest, FirstByteAnswerNamesTheSize) {
  constexpr int kNoLength = kErrorProbeNoLength;
  // The same head is read in two roles: as the answer to a HEAD, to decide whether a first-byte
  // GET follows, and as the answer to that GET, to take the size.
  static const struct {
    std::string_view head;
    bool asksFirstByte;  // when it is the answer to the HEAD
    int verdict;         // when it is the answer to the first byte's GET
    int64_t size;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n", true, kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", true, kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false,
       kNoLength, 0},
      {"HTTP/1.1 404 Not Found\r\n\r\n", false, kNoLength, 0},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/1234\r\n\r\n", false, 0,
       1234},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/*\r\n\r\n", false,
       kNoLength, 0},
      {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1-1/1234\r\n\r\n", false,
       kNoLength, 0},
      {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\n\r\n", false, 0,
       0},
      {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */7\r\n\r\n", false,
       kNoLength, 0},
      {"HTTP/1.1 416 Range Not Satisfiable\r\n\r\n", false, kNoLength, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 0, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", false, 0, 42},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Printable(c.head));
    ProbeExchange exchange;
    exchange.headRead = true;
    exchange.head = ParseRangeResponseHead(c.head);
    EXPECT_EQ(NeedsFirstByteProbe(exchange), c.asksFirstByte);
    int64_t size = -1;
    EXPECT_EQ(FirstByteVerdict(exchange, &size), c.verdict);
    EXPECT_EQ(size, c.verdict == 0 ? c.size : -1);
  }
}

// One URL with a non-ASCII name, built three ways: the two encodings give different
// percent-escaped bytes for the same character, and the first-byte ask turns HEAD into a GET with
// "Range: bytes=0-0".
TEST(ItemProbeTest, RequestsInEitherEncoding) {
  static const struct {
    ProbeAsk ask;
    TargetEncoding encoding;
    const char* request;
  } kCases[] = {
      {ProbeAsk::kHead, TargetEncoding::kWireCodePage,
       "HEAD /%B0%A1.dat HTTP/1.0\r\nHost: h\r\n\r\n"},
      {ProbeAsk::kHead, TargetEncoding::kUtf8,
       "HEAD /%EA%B0%80.dat HTTP/1.0\r\nHost: h\r\n\r\n"},
      {ProbeAsk::kFirstByte, TargetEncoding::kUtf8,
       "GET /%EA%B0%80.dat HTTP/1.0\r\nHost: h\r\nRange: bytes=0-0\r\n\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    // The URL has no port, so the Host line carries the bare host "h".
    EXPECT_EQ(BuildProbeRequest(u"http://h/가.dat", c.ask, c.encoding), c.request);
  }
}

// Builds a 200 head of exactly `size` bytes, padding an X-Fill field with 'f'. With complete set
// the 44-byte prefix plus the 4-byte end leave 4048 fill bytes for size 4096. Size must be at
// least 48 (or 46 when incomplete), otherwise the unsigned subtraction wraps.
std::string HeadOfSize(size_t size, bool complete) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nX-Fill: ";
  std::string end = complete ? "\r\n\r\n" : "\r\n";
  head.append(size - head.size() - end.size(), 'f');
  return head + end;
}

// Each case scripts what the peer sends, in chunks, and how it ends: stall, close or reset. Short
// 200 ms time-outs appear only where the case is meant to end by time-out with error 10060. The
// 20000 ms ones make a needless wait for the time-out show up as a slow test.
TEST(ItemProbeTest, ExchangesOverARealSocket) {
  using End = ScriptedPeer::End;
  constexpr int kNoLength = kErrorProbeNoLength;
  const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    End end;
    int timeoutMs;
    bool headRead;
    int verdict;
    int64_t size;  // when the verdict is 0
    int error;
  } kCases[] = {
      {"keep-alive", {kOk}, End::kStall, 30000, true, 0, 1048576, 0},
      {"connection close",
       {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"},
       End::kClose, 30000, true, 0, 10, 0},
      {"capitals", {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH:1048576\r\nCONNECTION: CLOSE\r\n\r\n"},
       End::kStall, 30000, true, 0, 1048576, 0},
      {"not found", {"HTTP/1.0 404 Not Found\r\nContent-Length: 5\r\n\r\n"}, End::kStall,
       30000, true, 404, 0, 0},
      {"redirect", {"HTTP/1.0 302 Found\r\nLocation: /x\r\nConnection: close\r\n\r\n"},
       End::kClose, 30000, true, 302, 0, 0},
      {"no length", {"HTTP/1.1 200 OK\r\n\r\n"}, End::kStall, 30000, true, kNoLength, 0, 0},
      {"split over receives",
       {"HTTP/1.1 2", "00 OK\r\nContent-", "Length: 77\r\n", "\r", "\n"}, End::kStall,
       30000, true, 0, 77, 0},
      {"bytes after the head", {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"},
       End::kClose, 30000, true, 0, 3, 0},
      {"starts with an empty line",
       {"\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"}, End::kStall, 30000, true,
       kNoLength, 0, 0},
      {"no reason phrase", {"HTTP/1.1 200\r\nContent-Length: 5\r\n\r\n"}, End::kStall,
       30000, true, 0, 5, 0},
      {"status line without blanks", {"HTTP/1.1\r\n\r\n"}, End::kStall, 30000, true,
       kNoLength, 0, 0},
      {"NUL byte", {"HTTP/1.1 200 OK\r\nX: \0\r\nContent-Length: 5\r\n\r\n"s}, End::kStall,
       30000, true, 0, 5, 0},
      {"negative length", {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n"}, End::kStall,
       30000, true, kNoLength, 0, 0},
      {"20-digit length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\n"}, End::kStall,
       30000, true, kNoLength, 0, 0},
      {"non-numeric length", {"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n"},
       End::kStall, 30000, true, kNoLength, 0, 0},
      {"head fills the buffer exactly", {HeadOfSize(4096, true)}, End::kStall, 30000, true,
       0, 9, 0},
      // The buffer is full before the end: give up at once, not at the
      // time-out (which would leave error 10060).
      {"head one byte too long", {HeadOfSize(4097, true)}, End::kStall, 20000, false,
       kNoLength, 0, 0},
      {"no blank line, long", {HeadOfSize(9000, false)}, End::kStall, 20000, false,
       kNoLength, 0, 0},
      {"no blank line, then close", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
       End::kClose, 30000, false, kNoLength, 0, 0},
      {"no blank line, then stall", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"},
       End::kStall, 200, false, kNoLength, 0, 10060},
      {"silence", {}, End::kStall, 200, false, kNoLength, 0, 10060},
      {"reset", {"HTTP/1.1 200 OK\r\n"}, End::kReset, 30000, false, kNoLength, 0, 10054},
  };
  // A fresh peer and connection per case, so one case's leftover bytes or closed socket never
  // reach the next.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({.chunks = c.chunks, .end = c.end});
    Connection conn;
    ASSERT_EQ(OpenSocket(conn), 0);
    ASSERT_EQ(ConnectTimeout(conn, peer.port(), LoopbackAddress(), 5000), 0);
    // The port in the URL is 8080 while the socket goes to the peer's own port: the URL only
    // shapes the request line and Host, never where it is sent.
    ProbeExchange exchange =
        ExchangeProbeHead(conn, u"http://127.0.0.1:8080/file.bin", c.timeoutMs);
    EXPECT_EQ(exchange.headRead, c.headRead);
    EXPECT_EQ(exchange.error, c.error);
    EXPECT_FALSE(exchange.interrupted);
    int64_t size = -1;
    EXPECT_EQ(ProbeVerdict(exchange, &size), c.verdict);
    EXPECT_EQ(size, c.verdict == 0 ? c.size : -1);
    // Even when the case breaks the answer, the request must already have gone out whole: a
    // HTTP/1.0 HEAD with the URL's host and port.
    EXPECT_EQ(peer.Request(), "HEAD /file.bin HTTP/1.0\r\nHost: 127.0.0.1:8080\r\n\r\n");
  }
}

// A probe in flight whose first address refuses (nothing listens on ::1 at
// the peer's port), or does not answer in time (a listener on 127.0.0.2 at
// that port whose one-place accept queue is taken), asks on the host's next
// one.
TEST(ItemProbeTest, ProbeInFlightGoesOnWithTheNextAddress) {
  // Nothing listens on ::1 at the peer's port, so this first address is refused at once.
  IpAddress v6;
  ASSERT_TRUE(IpAddress::Parse("::1", &v6));
  const struct {
    const char* name;
    IpAddress first;
  } kCases[] = {{"the first refuses", v6},
                {"the first does not answer in time", UnansweredAddress::Address()}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n"}});
    UnansweredAddress unanswered(peer.port());
    ASSERT_TRUE(unanswered.ready());

    // The failing address comes first and the peer's loopback address second, so success proves
    // the probe moved on.
    std::vector<IpAddress> addresses = {c.first, LoopbackAddress().front()};
    // connectMs of 1000 is one whole second per address, which bounds how long the unanswered
    // first address can hold the probe up.
    ProbeInFlight probe(BuildProbeRequest(u"http://files.test/a.bin", ProbeAsk::kHead,
                                          TargetEncoding::kWireCodePage),
                        peer.port(), addresses, 1000, 30000, u"http://files.test/a.bin");
    // The probe is its own only member and no interrupt descriptor is given, so Pump can return
    // only once this probe is done.
    ASSERT_TRUE(ProbeInFlight::Pump(probe, {&probe}, -1));
    EXPECT_EQ(probe.connectResult(), 0);
    int64_t size = 0;
    EXPECT_EQ(ProbeVerdict(probe.exchange(), &size), 0);
    EXPECT_EQ(size, 7);
    // Host names files.test although the bytes went to a loopback address: the host comes from the
    // URL, not from the address used.
    EXPECT_EQ(peer.Request(), "HEAD /a.bin HTTP/1.0\r\nHost: files.test\r\n\r\n");
  }
}

// The path goes out in the wire code page, with space, plus, percent, '?' and '=' all escaped, so
// the query travels as part of the path. The Host is lower-cased and keeps its port 81.
TEST(ItemProbeTest, RequestCarriesTheEncodedPathAndTheHost) {
  ScriptedPeer peer({.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\n"}});
  Connection conn;
  ASSERT_EQ(OpenSocket(conn), 0);
  ASSERT_EQ(ConnectTimeout(conn, peer.port(), LoopbackAddress(), 5000), 0);
  ProbeExchange exchange =
      ExchangeProbeHead(conn, u"http://www.Example.com:81/게임/a b+c%.zip?v=1", 30000);
  int64_t size = 0;
  EXPECT_EQ(ProbeVerdict(exchange, &size), 0);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(peer.Request(),
            "HEAD /%B0%D4%C0%D3/a%20b%2Bc%25.zip%3Fv%3D1 HTTP/1.0\r\n"
            "Host: www.example.com:81\r\n\r\n");
}

// A Connection that was never opened: the send fails, giving a non-zero error, no head, and the
// no-length verdict rather than a crash.
TEST(ItemProbeTest, ClosedConnectionIsAFailedExchange) {
  Connection conn;
  ProbeExchange exchange = ExchangeProbeHead(conn, u"http://127.0.0.1/x", 30000);
  EXPECT_FALSE(exchange.headRead);
  EXPECT_NE(exchange.error, 0);
  int64_t size = 0;
  EXPECT_EQ(ProbeVerdict(exchange, &size), kErrorProbeNoLength);
}

// A server that takes the request and holds its answer: an interrupt that
// gives up ends the exchange at once, one that does not leaves it waiting
// for the head.
TEST(ItemProbeTest, InterruptGivesTheExchangeUpOrLetsItWait) {
  // Two runs differ only in what the interrupt's callback answers: giving up must end the
  // exchange, and declining must leave it waiting until the held answer arrives.
  static const struct {
    const char* name;
    bool giveUp;
  } kCases[] = {{"gives up", true}, {"goes on waiting", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\n"},
                       .end = ScriptedPeer::End::kStall,
                       .waitForRelease = true});
    Connection conn;
    ASSERT_EQ(OpenSocket(conn), 0);
    ASSERT_EQ(ConnectTimeout(conn, peer.port(), LoopbackAddress(), 5000), 0);
    // A non-blocking eventfd is the readable signal the exchange waits on beside the socket.
    const int signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(signal, 0);
    std::promise<void> asked;
    // The callback drains the eventfd's 8-byte counter so it stops reading as readable, tells the
    // interrupter thread it was asked, and returns the case's choice.
    const WaitInterrupt interrupt{signal, [&] {
                                    uint64_t count;
                                    EXPECT_EQ(read(signal, &count, sizeof count), 8);
                                    asked.set_value();
                                    return c.giveUp;
                                  }};
    // The order matters: signal only after the HEAD reached the peer, then release the held answer
    // only after the callback ran. Releasing before that would let the answer win the race.
    std::jthread interrupter([&] {
      peer.Request();  // the HEAD has arrived and waits for its answer
      uint64_t one = 1;
      EXPECT_EQ(write(signal, &one, sizeof one), 8);
      asked.get_future().wait();
      peer.Release();
    });
    // Far longer than the test may run: only the interrupt or the answer
    // ends the exchange.
    ProbeExchange exchange =
        ExchangeProbeHead(conn, u"http://127.0.0.1:8080/file.bin", 3600 * 1000, &interrupt);
    // Joined before checking so the peer was released and the callback's own expectations have run
    // in both cases.
    interrupter.join();
    EXPECT_EQ(exchange.interrupted, c.giveUp);
    EXPECT_EQ(exchange.headRead, !c.giveUp);
    // An interrupt is not a socket failure: error stays 0 whether the exchange gave up or
    // finished.
    EXPECT_EQ(exchange.error, 0);
    int64_t size = 0;
    EXPECT_EQ(ProbeVerdict(exchange, &size), c.giveUp ? kErrorProbeNoLength : 0);
    if (!c.giveUp) {
      EXPECT_EQ(size, 7);
    }
    // Each case makes its own eventfd, so it is closed here rather than once after the loop.
    close(signal);
  }
}

}  // namespace
}  // namespace vespar
