/*
 * Tests the resolvers and the DNS answer parser. ParseDnsAnswer is fed messages built byte by byte
 * with DnsMessage, a captured dnsmasq answer and thousands of randomly damaged copies of it, each
 * in a buffer of exactly its size. The static and system resolvers are checked against fixed
 * tables. DnsServerResolver runs against a real dnsmasq started on a free loopback port with
 * records given on its command line, and against silent servers to show that a look-up fails, or
 * stops when its interrupt gives up. An eventfd stands in for a thread queue's descriptor wherever
 * an interrupt must be signalled by hand.
 */
#include "src/platform/resolver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/event.h"
#include "src/platform/wait_interrupt.h"
#include "tests/support/silent_nameserver.h"

namespace vespar {
namespace {

// A text that does not parse fails the current test but still returns a default address, so a
// table can still be built.
IpAddress Ip(const char* text) {
  IpAddress a;
  EXPECT_TRUE(IpAddress::Parse(text, &a)) << text;
  return a;
}

// The addresses are joined with single spaces, so an empty list gives "" and their order shows in
// the result.
std::string Dotted(const std::vector<IpAddress>& addresses) {
  std::string out;
  for (const IpAddress& a : addresses) {
    if (!out.empty()) out += ' ';
    out += a.ToText();
  }
  return out;
}

// Builds DNS messages byte by byte.
class DnsMessage {
 public:
  // Writes the 12-byte header: a fixed id, the flags, the given question and answer counts, and
  // zero for the two remaining counts.
  DnsMessage& Header(int questions, int answers) {
    Put16(0x1234);
    Put16(0x8180);  // response, recursion desired and available, NOERROR
    Put16(questions);
    Put16(answers);
    Put16(0);
    Put16(0);
    return *this;
  }
  // Each label is written as its length byte followed by its bytes, and a zero byte ends the name.
  // For example, "h.test" becomes 1 'h' 4 't' 'e' 's' 't' 0, which is eight bytes.
  DnsMessage& Name(const std::string& dotted) {
    size_t start = 0;
    while (start < dotted.size()) {
      size_t dot = dotted.find('.', start);
      if (dot == std::string::npos) dot = dotted.size();
      bytes_.push_back(static_cast<unsigned char>(dot - start));
      bytes_.insert(bytes_.end(), dotted.begin() + start, dotted.begin() + dot);
      start = dot + 1;
    }
    bytes_.push_back(0);
    return *this;
  }
  // Sets the top two bits, so Pointer(12) writes 0xC0 0x0C. The largest offset that fits is
  // 0x3FFF.
  DnsMessage& Pointer(int offset) {
    Put16(0xC000 | offset);
    return *this;
  }
  // Writes type 1 and class 1 after the name, the same values A() writes for its records.
  DnsMessage& Question(const std::string& name) {
    Name(name);
    Put16(1);
    Put16(1);
    return *this;
  }
  // A record whose owner name is a pointer to the question's name.
  DnsMessage& Record(int type, int klass, std::vector<unsigned char> data) {
    // Offset 12 is where the first question's name begins, right after the header.
    Pointer(12);
    Put16(type);
    Put16(klass);
    Put16(0);
    // The 32-bit TTL is written as two 16-bit halves: 0, then 60.
    Put16(60);  // TTL
    Put16(static_cast<int>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  DnsMessage& A(unsigned char a, unsigned char b, unsigned char c,
                unsigned char d) {
    return Record(1, 1, {a, b, c, d});
  }
  DnsMessage& Raw(std::vector<unsigned char> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  // Drops an exact number of bytes from the end to cut a message short.
  DnsMessage& Truncate(size_t drop) {
    bytes_.resize(bytes_.size() - drop);
    return *this;
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  void Put16(int v) {
    bytes_.push_back(static_cast<unsigned char>(v >> 8));
    bytes_.push_back(static_cast<unsigned char>(v));
  }
  std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // Each pair of hex digits becomes one byte. An odd last digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// An interrupt's descriptor, signalled by hand.
class EventFd {
 public:
  // The descriptor is non-blocking, so Take on an unsignalled descriptor fails its check instead
  // of hanging.
  EventFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~EventFd() { close(fd_); }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  int fd() const { return fd_; }
  // Adds one to the counter, which makes the descriptor readable.
  void Signal() {
    uint64_t one = 1;
    EXPECT_EQ(sizeof one, static_cast<size_t>(write(fd_, &one, sizeof one)));
  }
  // Reads the counter back to zero, so the descriptor stays unreadable until the next Signal.
  void Take() {
    uint64_t count;
    EXPECT_EQ(sizeof count, static_cast<size_t>(read(fd_, &count, sizeof count)));
  }

 private:
  int fd_;
};

// An answer dnsmasq gave for an alias of a name with three A records.
const char kDnsmasqAliasAnswer[] =
    "12348580000100040000000005616c69617304746573740000010001c00c0005000100"
    "000000000c056d756c7469047465737400c028000100010000000000040a000003c028"
    "000100010000000000040a000001c028000100010000000000040a000002";

// Each row gives a message, whether it should parse, and the addresses expected, in order, after
// the seeded one.
TEST(ParseDnsAnswerTest, Table) {
  static const struct {
    const char* name;
    // In "pointer to itself", the 12-byte header, the 8-byte name "h.test" and its 4-byte type and
    // class put the answer's owner at offset 24, so Pointer(24) points at itself and is refused.
    // "pointer past the end" points forward to 0x3FFF and is refused the same way.
    std::vector<unsigned char> message;
    // In "owner name written out", the owner is spelled in full instead of a pointer, and the raw
    // bytes follow the layout Record writes: type, class, TTL, data length, then data.
    bool ok;
    const char* expected;
  } kCases[] = {
      {"several A records keep their order",
       DnsMessage().Header(1, 3).Question("h.test").A(10, 0, 0, 3).A(10, 0, 0, 1)
           .A(10, 0, 0, 2).bytes(),
       true, "10.0.0.3 10.0.0.1 10.0.0.2"},
      {"alias first",
       DnsMessage().Header(1, 3).Question("alias.test")
           .Record(5, 1, {4, 'r', 'e', 'a', 'l', 0xC0, 18}).A(1, 2, 3, 4)
           .A(5, 6, 7, 8).bytes(),
       true, "1.2.3.4 5.6.7.8"},
      {"answer from dnsmasq", FromHex(kDnsmasqAliasAnswer), true,
       "10.0.0.3 10.0.0.1 10.0.0.2"},
      {"no answers", DnsMessage().Header(1, 0).Question("h.test").bytes(), true,
       ""},
      {"AAAA records keep their order among the A records",
       DnsMessage().Header(1, 3).Question("h.test")
           .Record(28, 1, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})
           .A(7, 7, 7, 7)
           .Record(28, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).bytes(),
       true, "2001:db8::2 7.7.7.7 ::1"},
      {"other types, classes and sizes are passed over",
       DnsMessage().Header(1, 5).Question("h.test")
           .Record(28, 1, std::vector<unsigned char>(4, 1))   // AAAA of 4 bytes
           .Record(28, 3, std::vector<unsigned char>(16, 1))  // AAAA of class CH
           .Record(1, 3, {9, 9, 9, 9})                        // class CH
           .Record(1, 1, {9, 9, 9, 9, 9})                     // A of 5 bytes
           .A(7, 7, 7, 7).bytes(),
       true, "7.7.7.7"},
      {"two questions", DnsMessage().Header(2, 1).Question("a.test")
           .Question("b.test").A(1, 1, 1, 1).bytes(), true, "1.1.1.1"},
      {"owner name written out",
       DnsMessage().Header(1, 1).Question("h.test").Name("h.test")
           .Raw({0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 8, 8, 4, 4}).bytes(),
       true, "8.8.4.4"},
      {"empty", {}, false, ""},
      {"short header", DnsMessage().Header(1, 1).Truncate(1).bytes(), false, ""},
      {"question cut short",
       DnsMessage().Header(1, 0).Question("h.test").Truncate(2).bytes(), false,
       ""},
      {"question name runs off the end",
       DnsMessage().Header(1, 0).Raw({5, 'a', 'b'}).bytes(), false, ""},
      {"fewer answers than counted",
       DnsMessage().Header(1, 3).Question("h.test").A(1, 1, 1, 1).A(2, 2, 2, 2)
           .bytes(),
       false, ""},
      {"record data cut short",
       DnsMessage().Header(1, 1).Question("h.test").A(1, 1, 1, 1).Truncate(1)
           .bytes(),
       false, ""},
      {"record header cut short",
       DnsMessage().Header(1, 1).Question("h.test").A(1, 1, 1, 1).Truncate(8)
           .bytes(),
       false, ""},
      {"pointer past the end",
       DnsMessage().Header(1, 1).Question("h.test").Pointer(0x3FFF)
           .Raw({0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}).bytes(),
       false, ""},
      {"pointer to itself",
       DnsMessage().Header(1, 1).Question("h.test").Pointer(24)
           .Raw({0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 1, 1, 1}).bytes(),
       false, ""},
      {"pointer cut in half",
       DnsMessage().Header(1, 1).Question("h.test").Raw({0xC0}).bytes(), false,
       ""},
      {"reserved label type",
       DnsMessage().Header(1, 0).Raw({0x41, 'a', 0, 0, 1, 0, 1}).bytes(), false,
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // An exact-size copy, so the sanitizers catch any read past the end.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[c.message.size()]);
    if (!c.message.empty())
      std::memcpy(copy.get(), c.message.data(), c.message.size());
    // The vector is seeded with one address to show that results are appended after it and that a
    // failure leaves it alone.
    std::vector<IpAddress> addresses = {Ip("9.9.9.9")};
    // An empty case passes a null pointer, which ParseDnsAnswer refuses just like a message
    // shorter than a header.
    EXPECT_EQ(c.ok, ParseDnsAnswer(c.message.empty() ? nullptr : copy.get(),
                                   static_cast<int>(c.message.size()), &addresses));
    // Results are appended; a malformed message appends nothing.
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(Ip("9.9.9.9"), addresses.front());
    addresses.erase(addresses.begin());
    EXPECT_EQ(c.expected, Dotted(addresses));
  }
}

// Starts from the dnsmasq answer, changes one to four random bytes, and cuts the result to a
// random length from zero up to its full size. This runs 20000 times with a fixed seed, so a
// failure repeats.
TEST(ParseDnsAnswerTest, MutatedAnswersNeverReadOutsideTheMessage) {
  std::vector<unsigned char> base = FromHex(kDnsmasqAliasAnswer);
  std::mt19937 rng(42);
  for (int round = 0; round < 20000; ++round) {
    std::vector<unsigned char> m = base;
    int edits = 1 + rng() % 4;
    for (int i = 0; i < edits; ++i) m[rng() % m.size()] = static_cast<unsigned char>(rng());
    m.resize(rng() % (m.size() + 1));
    // With a length of zero, the header-size check refuses the message before any byte is read.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[m.size()]);
    if (!m.empty()) std::memcpy(copy.get(), m.data(), m.size());
    std::vector<IpAddress> addresses;
    if (ParseDnsAnswer(copy.get(), static_cast<int>(m.size()), &addresses)) {
      EXPECT_LE(addresses.size(), 4u);
    } else {
      EXPECT_TRUE(addresses.empty());
    }
  }
}

// Both questions must agree row by row. "[::1]" shows bracketed IPv6 literals are accepted,
// "empty.test" was added with no addresses and answers kNone, and "multi.test:80" is neither a
// literal nor a known name.
TEST(StaticResolverTest, Answers) {
  StaticResolver r;
  r.Add("Multi.Test", {Ip("10.0.0.3"), Ip("10.0.0.1")});
  r.Add("empty.test", {});
  static const struct {
    const char* host;
    LookupOutcome outcome;
    const char* addresses;
  } kCases[] = {
      {"multi.test", LookupOutcome::kAddresses, "10.0.0.3 10.0.0.1"},
      {"MULTI.test", LookupOutcome::kAddresses, "10.0.0.3 10.0.0.1"},
      {"127.0.0.9", LookupOutcome::kAddresses, "127.0.0.9"},
      {"[::1]", LookupOutcome::kAddresses, "::1"},
      {"2001:db8::9", LookupOutcome::kAddresses, "2001:db8::9"},
      {"empty.test", LookupOutcome::kNone, ""},
      {"unknown.test", LookupOutcome::kNone, ""},
      {"multi.test:80", LookupOutcome::kNone, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host);
    std::vector<IpAddress> addresses;
    EXPECT_EQ(c.outcome, r.LookupAddresses(c.host, &addresses));
    EXPECT_EQ(c.addresses, Dotted(addresses));
    std::vector<IpAddress> resolved;
    EXPECT_EQ(c.outcome, r.Resolve(c.host, &resolved));
    EXPECT_EQ(c.addresses, Dotted(resolved));
  }
  // A failing DNS query leaves the host look-up working.
  r.FailLookups(true);
  std::vector<IpAddress> addresses;
  EXPECT_EQ(LookupOutcome::kFailed, r.LookupAddresses("multi.test", &addresses));
  EXPECT_TRUE(addresses.empty());
  // Resolve ignores fail_ and appends to the same vector, which the failed call left empty.
  EXPECT_EQ(LookupOutcome::kAddresses, r.Resolve("multi.test", &addresses));
  EXPECT_EQ("10.0.0.3 10.0.0.1", Dotted(addresses));
}

// Checking the default both before and after shows that SetResolver(nullptr) brings back the
// system instance and does not leave the static one installed.
TEST(CurrentResolverTest, InstallAndRestore) {
  EXPECT_NE(nullptr, dynamic_cast<SystemResolver*>(&CurrentResolver()));
  StaticResolver fixed;
  SetResolver(&fixed);
  EXPECT_EQ(&fixed, &CurrentResolver());
  SetResolver(nullptr);
  EXPECT_NE(nullptr, dynamic_cast<SystemResolver*>(&CurrentResolver()));
}

TEST(SystemResolverTest, Resolve) {
  static const struct {
    std::string host;
    bool ok;
    const char* address;
  } kCases[] = {
      {"localhost", true, "127.0.0.1"},
      {"127.0.0.5", true, "127.0.0.5"},
      {"::1", true, "::1"},
      {"[::1]", true, "::1"},
      {"", false, ""},
      {std::string(256, 'a'), false, ""},
      {std::string("localhost\0evil", 14), false, ""},
  };
  SystemResolver r;
  // With an interrupt the look-up runs on a thread of its own; one that is
  // never signalled changes nothing in the answer.
  EventFd never;
  // No abandon function is given, and the descriptor is never signalled, so this interrupt never
  // fires.
  const WaitInterrupt idle{never.fd(), {}};
  for (const WaitInterrupt* interrupt : {static_cast<const WaitInterrupt*>(nullptr), &idle}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.host.substr(0, 20) + (interrupt ? " (interruptible)" : ""));
      std::vector<IpAddress> addresses;
      EXPECT_EQ(c.ok, r.Resolve(c.host, &addresses, interrupt) == LookupOutcome::kAddresses);
      if (c.ok) {
        ASSERT_FALSE(addresses.empty());
        EXPECT_EQ(Ip(c.address), addresses.front());
      }
    }
  }
}

// Debian's dnsmasq as a real nameserver on a free loopback UDP port, run in
// the foreground and stopped by its pid.
class DnsmasqForTest {
 public:
  static constexpr char kBinary[] = "/usr/sbin/dnsmasq";

  DnsmasqForTest() = default;
  DnsmasqForTest(const DnsmasqForTest&) = delete;
  DnsmasqForTest& operator=(const DnsmasqForTest&) = delete;
  ~DnsmasqForTest() { Stop(); }

  // Binds port 0 on loopback so the kernel picks a free port, reads that port back and closes the
  // socket. A result of 0 means no port could be had. The port is free only at that moment, which
  // is why Start retries.
  static uint16_t FreeLoopbackUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(fd);
    return port;
  }

  // Starts dnsmasq serving only the records in `records`. Another program
  // may take the chosen port first, so a few ports are tried.
  bool Start(const std::vector<std::string>& records, std::string* error) {
    if (access(kBinary, X_OK) != 0) {
      *error = std::string(kBinary) + " is missing (package dnsmasq-base)";
      return false;
    }
    // Each of the five tries picks a new port. After five failures, the error left is the one from
    // the last try.
    for (int attempt = 0; attempt < 5; ++attempt) {
      uint16_t port = FreeLoopbackUdpPort();
      if (port != 0 && StartOn(port, records, error)) return true;
    }
    return false;
  }

  // SIGTERM and then waitpid, so the child is reaped before the pipe's read end is closed. A
  // second call does nothing, because pid_ and log_fd_ are reset.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (log_fd_ >= 0) close(log_fd_);
    log_fd_ = -1;
  }

  uint16_t port() const { return port_; }

 private:
  bool StartOn(uint16_t port, const std::vector<std::string>& records,
               std::string* error) {
    // No config file, no pid file, logging to the output, no upstream list and no hosts file, so
    // only the given records are served. --no-round-robin keeps records in the order they were
    // given, which the order checks rely on.
    std::vector<std::string> args = {
        kBinary, "--no-daemon", "--conf-file=/dev/null", "--pid-file=",
        "--log-facility=-", "--no-resolv", "--no-hosts", "--no-round-robin",
        "--bind-interfaces", "--listen-address=127.0.0.1",
        "--port=" + std::to_string(port)};
    // As root dnsmasq would switch to "nobody"; staying root avoids needing
    // that account and the right to change users.
    if (geteuid() == 0) args.push_back("--user=root");
    args.insert(args.end(), records.begin(), records.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A minimal environment, so nothing from the test's own environment reaches dnsmasq.
    char* envp[] = {const_cast<char*>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
                    nullptr};

    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe out of the child except through the dup2 onto its output and error,
    // and dup2 clears that flag on the new descriptors.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      *error = "pipe failed";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid;
    int rc = posix_spawn(&pid, kBinary, &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end is closed so that read returns 0 once dnsmasq exits, which the wait
    // below treats as a failed start.
    close(pipe_fds[1]);
    if (rc != 0) {
      close(pipe_fds[0]);
      *error = "cannot start dnsmasq: " + std::string(strerror(rc));
      return false;
    }
    pid_ = pid;
    log_fd_ = pipe_fds[0];  // kept open: dnsmasq logs here until it stops
    port_ = port;
    // dnsmasq binds its sockets before it reports "started"; a failed bind
    // ends it with a message instead.
    std::string log;
    // The whole wait is at most 30 seconds, however many reads it takes, and each poll waits only
    // for the time that is left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.find("started, version") == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{log_fd_, POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      // Running out of time, a poll that times out or fails, or the end of output all stop the
      // server and report what it logged.
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
          (n = read(log_fd_, buffer, sizeof buffer)) <= 0) {
        *error = "dnsmasq did not start: " + log;
        Stop();
        return false;
      }
      log.append(buffer, n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int log_fd_ = -1;
  uint16_t port_ = 0;
};

class DnsServerResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Names outside test. are not served by this dnsmasq, and the Outcomes test expects kFailed
    // for them.
    ASSERT_TRUE(server_.Start(
        Joined({"--local=/test/",  // unknown names below test. are NXDOMAIN
         "--host-record=multi.test,10.0.0.3",
         "--host-record=multi.test,10.0.0.1",
         "--host-record=multi.test,10.0.0.2",
         "--host-record=v6only.test,::1",
         "--host-record=v6pair.test,2001:db8::2",
         "--host-record=v6pair.test,2001:db8::1",
         "--host-record=dual.test,2001:db8::7",
         "--host-record=dual.test,10.0.0.7",
         "--cname=alias.test,multi.test"},
        BigRecords()),
        &error))
        << error;
  }
  // 40 A records of big.test: too many for a 512-byte datagram.
  static std::vector<std::string> BigRecords() {
    std::vector<std::string> records;
    for (int i = 1; i <= 40; ++i)
      records.push_back("--host-record=big.test,10.0.1." + std::to_string(i));
    return records;
  }
  static std::vector<std::string> Joined(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  DnsmasqForTest server_;
};

// Each host must give the same outcome and order through both questions. The alias yields its
// target's A records, a literal never reaches dnsmasq, and "multi.test:8080" fails here, where
// StaticResolver answers kNone for the same kind of name.
TEST_F(DnsServerResolverTest, Outcomes) {
  static const struct {
    std::string host;
    LookupOutcome outcome;
    const char* addresses;
  } kCases[] = {
      {"multi.test", LookupOutcome::kAddresses, "10.0.0.3 10.0.0.1 10.0.0.2"},
      {"alias.test", LookupOutcome::kAddresses, "10.0.0.3 10.0.0.1 10.0.0.2"},
      {"MULTI.TEST", LookupOutcome::kAddresses, "10.0.0.3 10.0.0.1 10.0.0.2"},
      {"10.1.2.3", LookupOutcome::kAddresses, "10.1.2.3"},
      // AAAA records after the A records, each in answer order.
      {"v6only.test", LookupOutcome::kAddresses, "::1"},
      {"v6pair.test", LookupOutcome::kAddresses, "2001:db8::2 2001:db8::1"},
      {"dual.test", LookupOutcome::kAddresses, "10.0.0.7 2001:db8::7"},
      {"unknown.test", LookupOutcome::kNone, ""},   // NXDOMAIN
      // Names outside the served domain are refused: the look-up failed.
      {"elsewhere.example", LookupOutcome::kFailed, ""},
      {"multi.test:8080", LookupOutcome::kFailed, ""},
      {std::string(300, 'a'), LookupOutcome::kFailed, ""},
  };
  // The default DnsWait keeps the system's waits.
  DnsServerResolver r("127.0.0.1", server_.port());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host.substr(0, 20));
    std::vector<IpAddress> addresses;
    EXPECT_EQ(c.outcome, r.LookupAddresses(c.host, &addresses));
    EXPECT_EQ(c.addresses, Dotted(addresses));
    std::vector<IpAddress> resolved;
    EXPECT_EQ(c.outcome, r.Resolve(c.host, &resolved));
    EXPECT_EQ(c.addresses, Dotted(resolved));
  }
}

// Four threads each make 25 look-ups, two threads asking for the name and two for its alias. A
// thread stores the first wrong answer it sees and stops, and otherwise stores "ok".
TEST_F(DnsServerResolverTest, ConcurrentLookupsShareNoState) {
  DnsServerResolver r("127.0.0.1", server_.port());
  std::vector<std::string> results(4);
  {
    // The jthreads join when this block ends, before results is read, and each thread writes only
    // its own slot.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) {
          std::vector<IpAddress> addresses;
          r.LookupAddresses(t % 2 ? "alias.test" : "multi.test", &addresses);
          if (Dotted(addresses) != "10.0.0.3 10.0.0.1 10.0.0.2") {
            results[t] = Dotted(addresses);
            return;
          }
        }
        results[t] = "ok";
      });
    }
  }
  for (const auto& result : results) EXPECT_EQ("ok", result);
}

// Forty A records do not fit a 512-byte datagram, so this passes only if the whole answer arrives,
// in order, over TCP.
TEST_F(DnsServerResolverTest, AnswerTooLongForADatagramComesOverTcp) {
  DnsServerResolver r("127.0.0.1", server_.port());
  std::string expected;
  for (int i = 1; i <= 40; ++i) expected += (i > 1 ? " 10.0.1." : "10.0.1.") + std::to_string(i);
  std::vector<IpAddress> addresses;
  EXPECT_EQ(LookupOutcome::kAddresses, r.LookupAddresses("big.test", &addresses));
  EXPECT_EQ(expected, Dotted(addresses));
}

TEST(DnsServerResolverNoServerTest, SilentServerFails) {
  uint16_t port = DnsmasqForTest::FreeLoopbackUdpPort();
  ASSERT_NE(0, port);
  DnsServerResolver r("127.0.0.1", port);
  std::vector<IpAddress> addresses;
  // The probe socket that picked the port is already closed, so nothing is expected to listen
  // there and the look-up fails with the default waits.
  EXPECT_EQ(LookupOutcome::kFailed, r.LookupAddresses("multi.test", &addresses));
  EXPECT_TRUE(addresses.empty());
  // A server that is not an IPv4 address fails before any question is sent.
  DnsServerResolver bad("not-an-address", 53);
  EXPECT_EQ(LookupOutcome::kFailed, bad.LookupAddresses("multi.test", &addresses));
}

// A nameserver that never answers holds a look-up only until the interrupt
// gives it up; an interrupt that does not give up leaves it waiting.
TEST(DnsServerResolverNoServerTest, SilentServerIsLeftWhenTheInterruptGivesUp) {
  testing::SilentNameserver silent;
  ASSERT_NE(0, silent.port());
  // Far longer than the test may run: only the interrupt ends the look-up.
  DnsServerResolver r("127.0.0.1", silent.port(), DnsWait{3600, 1});
  static const struct {
    const char* question;
    bool resolve;  // Resolve, else LookupAddresses
  } kCases[] = {{"LookupAddresses", false}, {"Resolve", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.question);
    EventFd signal;
    int asked = 0;  // the looking-up thread only
    std::promise<void> firstAsked;
    // The abandon function drains the eventfd so the descriptor is not ready again at once. It
    // says go on the first time and give up the second, so the look-up must keep waiting through
    // one signal that does not end it.
    const WaitInterrupt interrupt{signal.fd(), [&] {
                                    signal.Take();
                                    if (++asked > 1) return true;
                                    firstAsked.set_value();
                                    return false;  // the first time: go on waiting
                                  }};
    // Waits until the silent server has received a question, so the first signal lands while the
    // look-up waits. It then waits for the first call to have run before signalling again.
    std::jthread interrupter([&] {
      if (!silent.TakeQuestion()) return;
      signal.Signal();
      firstAsked.get_future().wait();
      signal.Signal();
    });
    std::vector<IpAddress> addresses;
    EXPECT_EQ(LookupOutcome::kInterrupted,
              c.resolve ? r.Resolve("silent.test", &addresses, &interrupt)
                        : r.LookupAddresses("silent.test", &addresses, &interrupt));
    // Exactly two calls: the look-up kept waiting after the first signal and stopped at the
    // second.
    EXPECT_EQ(2, asked);
    EXPECT_TRUE(addresses.empty());
  }
}

TEST(RunAbandonableTest, WaitsForTheWorkOrGivesItUp) {
  static const struct {
    const char* name;
    bool interrupt;  // signal the interrupt while the work is held back
  } kCases[] = {{"the work runs to its end", false}, {"the interrupt gives up", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EventFd signal;
    // The work holds these through shared_ptr, so they stay alive on its thread even after the
    // caller has given up.
    auto gate = std::make_shared<ManualResetEvent>();
    auto ran = std::make_shared<ManualResetEvent>();
    auto result = std::make_shared<int>(0);
    // The gate holds the work back, so it cannot finish before the helper either opens the gate or
    // signals the interrupt.
    std::jthread helper([&] {
      if (c.interrupt) {
        signal.Signal();
      } else {
        gate->Set();
      }
    });
    bool finished = RunAbandonable(
        [gate, ran, result] {
          gate->Wait();
          *result = 42;
          ran->Set();
        },
        WaitInterrupt{signal.fd(), {}});
    helper.join();
    EXPECT_EQ(!c.interrupt, finished);
    if (finished) {
      EXPECT_EQ(42, *result);  // visible to the caller once it returned true
    } else {
      // Abandoned, the work still runs to its end on its own thread.
      EXPECT_FALSE(ran->IsSet());
      gate->Set();
    }
    // Either way, the work must end within 30 seconds. In the abandoned case it can end only after
    // the gate is opened above.
    EXPECT_TRUE(ran->Wait(30000));
  }
}

}  // namespace
}  // namespace vespar
