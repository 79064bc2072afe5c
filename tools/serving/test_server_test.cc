/*
 * Exercises TestServer over raw sockets: each test writes a request byte for byte with the raw
 * client helpers and checks the status line, header fields, body and connection ending that come
 * back. The fixture starts a server on a free port and stores a 1000-byte patterned file at
 * /dir/file.bin, which the range and fault tests slice against. Other tests build their own
 * servers to cover several listening addresses whose modes switch at run time, and a Stop() that
 * has to return while clients stall, never read, or get one byte an hour.
 */
#include "tools/serving/test_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/raw_client.h"

namespace vespar::serving {
namespace {

using testing::ConnectTo;
using testing::Exchange;
using testing::RawResponse;
using testing::ReadAll;

// Raw wire-code-page bytes: AddFile stores the file under them, and the HEAD test percent-encodes
// the same bytes in its target.
constexpr char kKoreanCp949[] = "\xC7\xD1\xB1\xDB\xC6\xC4\xC0\xCF.dat";  // 한글파일.dat
// Passed only as the link_path in the listing test, where the listing shows it as the anchor text
// and percent-encoded in the HREF.
constexpr char kKoreanUtf8[] = "\xED\x95\x9C\xEA\xB8\x80\xED\x8C\x8C\xEC\x9D\xBC.dat";

// Bytes that differ at every position, so a slice taken at the wrong offset
// can never compare equal.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // Any nonzero seed keeps the xorshift state from sticking at zero, and the fixed seed makes
  // equal sizes give equal bytes, so a test can rebuild the expected body by calling Pattern
  // again, as the rate-limit test does for /big.bin.
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low 8 bits of each state are kept as the byte.
    c = static_cast<char>(x);
  }
  return s;
}

// The request a range worker sends: absolute target, no Host line.
std::string RangeRequest(const TestServer& server, const std::string& path,
                         const std::string& range) {
  // HTTP/1.0 with the absolute URL from Url(), and the "User-Agent:;test" line sent as it stands,
  // which the server has to accept.
  std::string r = "GET " + server.Url(path) + " HTTP/1.0\r\nUser-Agent:;test\r\n";
  // An empty range sends no Range line at all, so the whole file is expected with 200.
  if (!range.empty()) r += "Range: " + range + "\r\n";
  return r + "\r\n";
}

// Each test gets a fresh server; SetUp adds the file after Start(), so files can be added while
// the server runs.
class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // An ASSERT in SetUp stops the test before its body when binding fails, and the reason from
    // Start() is printed.
    ASSERT_TRUE(server_.Start(&error)) << error;
    content_ = Pattern(1000);
    server_.AddFile("/dir/file.bin", content_);
  }

  RawResponse Get(const std::string& request) {
    return Exchange("127.0.0.1", server_.port(), request);
  }

  TestServer server_;
  std::string content_;
};

TEST_F(TestServerTest, RangedGetAnswersExactlyTheRequestedBytes) {
  static const struct {
    const char* range;
    const char* status_line;
    const char* content_range;
    size_t first;
    size_t length;
  } kCases[] = {
      {"bytes=0-99", "HTTP/1.1 206 Partial Content", "bytes 0-99/1000", 0, 100},
      {"bytes=123-123", "HTTP/1.1 206 Partial Content", "bytes 123-123/1000", 123, 1},
      {"bytes=990-4000", "HTTP/1.1 206 Partial Content", "bytes 990-999/1000", 990, 10},
      {"bytes=500-", "HTTP/1.1 206 Partial Content", "bytes 500-999/1000", 500, 500},
      {"", "HTTP/1.1 200 OK", "<none>", 0, 1000},
      {"bytes=0--1", "HTTP/1.1 200 OK", "<none>", 0, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.range);
    // The engine's URL of a crawled entry has "//" after the host.
    RawResponse r = Get(RangeRequest(server_, "//dir/file.bin", c.range));
    EXPECT_TRUE(r.closed);
    // Only the status line is compared, the head up to its first CRLF.
    EXPECT_EQ(r.Head().substr(0, r.Head().find("\r\n")), c.status_line);
    EXPECT_EQ(r.Field("Content-Range"), c.content_range);
    EXPECT_EQ(r.Field("Content-Length"), std::to_string(c.length));
    EXPECT_EQ(r.Body(), content_.substr(c.first, c.length));
  }

  RawResponse past_end = Get(RangeRequest(server_, "/dir/file.bin", "bytes=1000-1999"));
  // The first 12 characters cover the version and code and leave the reason phrase unchecked.
  EXPECT_EQ(past_end.Head().substr(0, 12), "HTTP/1.1 416");
  EXPECT_EQ(past_end.Field("Content-Range"), "bytes */1000");
}

TEST_F(TestServerTest, HeadOfAWireCodePageNameAnswersLengthOnly) {
  // The name is added as its raw wire bytes, not as UTF-8.
  server_.AddFile(std::string("/dir/") + kKoreanCp949, Pattern(4321));
  RawResponse r = Get("HEAD http://127.0.0.1:" + std::to_string(server_.port()) +
                      "//dir/%C7%D1%B1%DB%C6%C4%C0%CF.dat HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.Head().substr(0, 15), "HTTP/1.1 200 OK");
  // HEAD still reports the file's full length of 4321 although no body follows.
  EXPECT_EQ(r.Field("Content-Length"), "4321");
  EXPECT_EQ(r.Field("Connection"), "close");
  EXPECT_EQ(r.Body(), "");

  // A HEAD for an absent path answers 404 and also sends no body.
  RawResponse missing = Get("HEAD " + server_.Url("/dir/nothing.bin") + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(missing.Head().substr(0, 22), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing.Body(), "");
}

TEST_F(TestServerTest, FolderListingUsesUpperCaseAnchorsAndUtf8Links) {
  server_.AddFolder("/client/");
  server_.AddFile("/client/b.dat", "bb");
  // Stored under the wire bytes but linked by its UTF-8 path, so the listing's HREF and text
  // differ from the key used for lookup.
  server_.AddFile(std::string("/client/") + kKoreanCp949, "k", std::string("/client/") + kKoreanUtf8);
  server_.AddFile("/client/read me.txt", "r");
  server_.AddFile("/client/a+b.txt", "p");
  server_.AddFile("/client/sub/deep.dat", "d");
  // Outside /client/, so it must not show up in that folder's listing.
  server_.AddFile("/other/x.dat", "x");

  // The crawl's request: origin form, HTTP/1.1, a Host line.
  RawResponse r =
      Get("GET /client/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
          "\r\n\r\n");
  // ASSERT, because the anchor checks below mean nothing on an error page.
  ASSERT_EQ(r.Head().substr(0, 15), "HTTP/1.1 200 OK");
  // The generated listing's Content-Length has to match the body actually sent.
  EXPECT_EQ(r.Field("Content-Length"), std::to_string(r.Body().size()));
  const std::string body = r.Body();
  // The order this test requires: parent link, then the sub-folder derived from
  // /client/sub/deep.dat, then the files; '+' and space are percent-encoded in the HREF while the
  // text keeps them raw.
  const std::string kExpected[] = {
      "<A HREF=\"/\">[To Parent Directory]</A>",
      "<A HREF=\"/client/sub/\">sub</A>",
      "<A HREF=\"/client/a%2Bb.txt\">a+b.txt</A>",
      "<A HREF=\"/client/b.dat\">b.dat</A>",
      "<A HREF=\"/client/read%20me.txt\">read me.txt</A>",
      std::string("<A HREF=\"/client/%ED%95%9C%EA%B8%80%ED%8C%8C%EC%9D%BC.dat\">") + kKoreanUtf8 +
          "</A>",
  };
  // The comparison is strict, so even the first anchor must start after offset 0, and each later
  // one after the one before.
  size_t last = 0;
  for (const std::string& anchor : kExpected) {
    SCOPED_TRACE(anchor);
    size_t at = body.find(anchor);
    ASSERT_NE(at, std::string::npos) << body;
    EXPECT_GT(at, last) << "listed out of order";
    last = at;
  }
  // Only direct children are listed; deep.dat is reached only through the "sub" entry.
  EXPECT_EQ(body.find("deep.dat"), std::string::npos) << "sub-folder contents listed";
  EXPECT_EQ(body.find("x.dat"), std::string::npos) << "another folder's file listed";

  Fault chunked;
  chunked.chunked = true;
  server_.SetFault("/client/", chunked);
  // With the chunked fault on the folder path, the same listing goes out with chunked framing.
  RawResponse c = Get("GET /client/ HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(c.Field("Content-Length"), "<none>");
  EXPECT_EQ(c.Field("Transfer-Encoding"), "chunked");
  EXPECT_NE(c.Body().find("<A HREF=\"/client/b.dat\">b.dat</A>"), std::string::npos);
  // Body() holds the raw bytes after the head, framing included: the last data chunk's CRLF, then
  // the zero-length chunk and its blank line.
  EXPECT_EQ(c.Body().substr(c.Body().size() - 7), "\r\n0\r\n\r\n");
}

TEST_F(TestServerTest, FaultsChangeTheAnswerAsConfigured) {
  static const struct {
    const char* name;
    // Captureless lambdas in the table convert to this plain function pointer.
    Fault (*make)();
    const char* status_line;
    const char* content_length;  // nullptr: not checked
    const char* content_range;
    size_t body_first;
    size_t body_length;  // with body_first: the body is this slice of the file
    bool check_body;
    bool reset;
  } kCases[] = {
      {"status 500", [] { Fault f; f.status = 500; return f; },
       "HTTP/1.1 500 Internal Server Error", nullptr, "<none>", 0, 0, false, false},
      {"no length", [] { Fault f; f.length = LengthFault::kMissing; return f; },
       "HTTP/1.1 206 Partial Content", "<none>", "bytes 100-199/1000", 100, 100, true, false},
      {"wrong length",
       [] { Fault f; f.length = LengthFault::kWrong; f.wrong_length = 7; return f; },
       "HTTP/1.1 206 Partial Content", "7", "bytes 100-199/1000", 100, 100, true, false},
      {"range ignored", [] { Fault f; f.ignore_range = true; return f; }, "HTTP/1.1 200 OK",
       "1000", "<none>", 0, 1000, true, false},
      {"wrong content-range", [] { Fault f; f.content_range = "bytes 0-99/1000"; return f; },
       "HTTP/1.1 206 Partial Content", "100", "bytes 0-99/1000", 100, 100, true, false},
      {"bytes past the range", [] { Fault f; f.extra_bytes = 5; return f; },
       "HTTP/1.1 206 Partial Content", "100", "bytes 100-199/1000", 100, 105, true, false},
      {"close after 30 bytes", [] { Fault f; f.cut_after = 30; return f; },
       "HTTP/1.1 206 Partial Content", "100", "bytes 100-199/1000", 100, 30, true, false},
      {"reset after 30 bytes",
       [] { Fault f; f.cut_after = 30; f.ending = Ending::kReset; return f; },
       "HTTP/1.1 206 Partial Content", "100", "bytes 100-199/1000", 100, 30, true, true},
  };
  // Every case asks for "bytes=100-199", whose normal answer is 206 with 100 bytes from offset
  // 100; "wrong content-range" keeps those bytes but labels them 0-99, extra_bytes 5 sends 105
  // bytes under a Content-Length of 100, and cut_after 30 ends after 30 body bytes while still
  // announcing 100.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own fault on the same path before its single request.
    server_.SetFault("/dir/file.bin", c.make());
    RawResponse r = Get(RangeRequest(server_, "/dir/file.bin", "bytes=100-199"));
    if (c.reset) {
      // A reset may discard bytes the client has not read yet.
      EXPECT_EQ(r.error, ECONNRESET);
      EXPECT_FALSE(r.closed);
      // At most the head plus 30 body bytes can arrive, and the reset may lose some of them, hence
      // the upper bound only.
      EXPECT_LE(r.bytes.size(), r.Head().size() + c.body_length);
      continue;
    }
    // Every ending other than a reset has to be an orderly close.
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.Head().substr(0, r.Head().find("\r\n")), c.status_line);
    if (c.content_length) {
      EXPECT_EQ(r.Field("Content-Length"), c.content_length);
    }
    EXPECT_EQ(r.Field("Content-Range"), c.content_range);
    if (c.check_body) {
      EXPECT_EQ(r.Body(), content_.substr(c.body_first, c.body_length));
    }
  }
}

TEST_F(TestServerTest, FaultAppliesToTheFirstTimesAndMatchingMethodOnly) {
  Fault fault;
  fault.status = 503;
  fault.times = 2;
  fault.method = FaultMethod::kGet;
  server_.SetFault("/dir/file.bin", fault);
  const std::string head_request = "HEAD " + server_.Url("/dir/file.bin") + " HTTP/1.0\r\n\r\n";
  const std::string get_request = RangeRequest(server_, "/dir/file.bin", "");
  // HEAD does not match the GET-only fault, and the two GETs after it still get 503, so a
  // non-matching request uses none of the fault's two times.
  EXPECT_EQ(Get(head_request).Head().substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(Get(get_request).Head().substr(0, 12), "HTTP/1.1 503");
  EXPECT_EQ(Get(get_request).Head().substr(0, 12), "HTTP/1.1 503");
  RawResponse third = Get(get_request);
  // The third GET is past the fault's two times and gets the full 1000-byte file normally.
  EXPECT_EQ(third.Head().substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(third.Body(), content_);
}

TEST(TestServerAddressTest, SamePortOnSeveralAddressesWithLogAndRefusal) {
  TestServerOptions options;
  // Three loopback addresses share one port; .4 starts in refuse mode.
  options.addresses = {{"127.0.0.2", AddressMode::kServe},
                       {"127.0.0.3", AddressMode::kServe},
                       {"127.0.0.4", AddressMode::kRefuse}};
  TestServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  server.AddFile("/a.bin", "abcdef");

  const std::string request = "GET http://127.0.0.3:" + std::to_string(server.port()) +
                              "/a.bin HTTP/1.0\r\nUser-Agent:;ua\r\nRange: bytes=2-3\r\n\r\n";
  RawResponse r = Exchange("127.0.0.3", server.port(), request);
  EXPECT_EQ(r.Body(), "cd");
  EXPECT_EQ(Exchange("127.0.0.2", server.port(), request).Body(), "cd");
  // A refused connection never reaches the server, so no request is logged for it.
  EXPECT_EQ(Exchange("127.0.0.4", server.port(), request).error, ECONNREFUSED);

  // Waits rather than reading the log at once, because connection threads fill it.
  ASSERT_TRUE(server.WaitForRequests(2));
  std::vector<RequestRecord> log = server.Requests();
  ASSERT_EQ(log.size(), 2u);
  // The request has no body, so the whole request equals the recorded head.
  EXPECT_EQ(log[0].raw_head, request);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].version, "HTTP/1.0");
  EXPECT_EQ(log[0].path, "/a.bin");
  EXPECT_TRUE(log[0].has_range);
  EXPECT_EQ(log[0].range, "bytes=2-3");
  EXPECT_EQ(log[0].address_index, 1u);
  EXPECT_EQ(log[0].local_address, server.HostToken(1));
  EXPECT_EQ(log[0].remote_address.substr(0, 10), "127.0.0.1:");
  EXPECT_EQ(log[1].address_index, 0u);
  EXPECT_EQ(server.RequestCount("/a.bin"), 2u);

  // Addresses switch while the server runs.
  ASSERT_TRUE(server.SetAddressMode(2, AddressMode::kServe));
  EXPECT_EQ(Exchange("127.0.0.4", server.port(), request).Body(), "cd");
  // A close-at-once address sends nothing; the client sees either an orderly close or a reset,
  // both with no bytes.
  ASSERT_TRUE(server.SetAddressMode(1, AddressMode::kCloseAtOnce));
  RawResponse dropped = Exchange("127.0.0.3", server.port(), request);
  EXPECT_TRUE(dropped.bytes.empty());
  EXPECT_TRUE(dropped.closed || dropped.error == ECONNRESET);
  ASSERT_TRUE(server.SetAddressMode(1, AddressMode::kRefuse));
  EXPECT_EQ(Exchange("127.0.0.3", server.port(), request).error, ECONNREFUSED);
  // Two requests before the switch plus the one through .4 afterwards: the dropped and refused
  // connections add nothing.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(TestServerTest, SlowDripAndRateLimitDeliverEveryByte) {
  Fault drip;
  // raw_response takes the place of the whole answer, so the client's bytes must equal it exactly.
  drip.raw_response = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // The 40-byte answer is dripped 10 bytes at a time 20 ms apart, so the client should see it in
  // more than one read.
  drip.drip_bytes = 10;
  drip.drip_interval_ms = 20;
  server_.SetFault("/drip", drip);
  RawResponse d = Get("GET /drip HTTP/1.0\r\n\r\n");
  EXPECT_EQ(d.bytes, *drip.raw_response);
  EXPECT_GE(d.blocks, 2) << "the head arrived in one block";

  server_.AddFile("/big.bin", Pattern(60000));
  // Applies only to connections accepted after this call: 60000 bytes at 400000 B/s take about
  // 0.15 s.
  server_.SetRateLimit(400000);
  RawResponse big = Get(RangeRequest(server_, "/big.bin", ""));
  EXPECT_TRUE(big.closed);
  EXPECT_EQ(big.Body(), Pattern(60000));
  // BytesSent counts heads and the earlier drip too, so only a lower bound holds.
  EXPECT_GE(server_.BytesSent(), 60000);
}

TEST(TestServerStopTest, StopReturnsWhileClientsStall) {
  // Held by unique_ptr so the destructor, which runs Stop(), can be run on another thread through
  // reset().
  auto server = std::make_unique<TestServer>();
  ASSERT_TRUE(server->Start());
  // 8 MiB (8 << 20) for the client that never reads, so the server's write to it can block.
  server->AddFile("/big.bin", Pattern(8 << 20));
  Fault stall;
  stall.stall_before_head = true;
  server->SetFault("/stall", stall);
  Fault drip;
  drip.drip_bytes = 1;
  // One byte an hour: the drip client would otherwise wait far past the test.
  drip.drip_interval_ms = 3600 * 1000;
  server->SetFault("/drip", drip);

  // One client sends half a request, one is never answered, one never reads
  // a large body, one gets a byte an hour.
  int silent = ConnectTo("127.0.0.1", server->port());
  ASSERT_GE(silent, 0);
  ASSERT_GT(send(silent, "GET /", 5, MSG_NOSIGNAL), 0);
  const char* requests[] = {"GET /stall HTTP/1.0\r\n\r\n", "GET /big.bin HTTP/1.0\r\n\r\n",
                            "GET /drip HTTP/1.0\r\n\r\n"};
  std::vector<int> clients;
  for (const char* request : requests) {
    int fd = ConnectTo("127.0.0.1", server->port());
    ASSERT_GE(fd, 0);
    ASSERT_GT(send(fd, request, strlen(request), MSG_NOSIGNAL), 0);
    clients.push_back(fd);
  }
  ASSERT_TRUE(server->WaitForRequests(3));
  ASSERT_TRUE(server->WaitForConnections(4));
  // At least one byte sent means some answer has begun before the stop.
  ASSERT_TRUE(server->WaitForBytesSent(1));

  // Running the stop on another thread lets a hang fail with a message after 60 s instead of
  // blocking here.
  auto stopped = std::async(std::launch::async, [&] { server.reset(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "Stop() hangs on a stalled client";
  // Every client sees its connection end rather than wait for ever.
  for (int fd : clients) {
    // Up to 20 s per client: after the stop each connection has to end, by close or reset, rather
    // than stay open.
    RawResponse rest = ReadAll(fd, 20000);
    EXPECT_FALSE(rest.timed_out);
    close(fd);
  }
  close(silent);
}

}  // namespace
}  // namespace vespar::serving
