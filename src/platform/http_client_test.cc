/*
 * Tests HttpGet and EscapeRequestUrl against real loopback servers. A CannedServer thread sends
 * scripted raw replies, one per accepted connection, and records each request head; the https
 * cases use two nginx servers with a test certificate authority. Each test runs a request through
 * Get, which gathers every block into a Collected, then checks the error number, the status, the
 * joined body and the heads the server saw. Trust store and proxy variables are set per case with
 * ScopedEnv, so they hold only for that one call.
 */
#include "src/platform/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/nginx.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_authority.h"

namespace vespar {
namespace {

// A loopback server that answers the n-th connection with the n-th canned
// reply and records every request head. A reply marked `stall` keeps its
// connection open without sending more until the client gives up.
class CannedServer {
 public:
  // Sent byte for byte once the request head has been read, so it must be the whole HTTP answer,
  // status line included.
  struct Reply {
    std::string bytes;
    bool stall = false;
  };

  // The address is zero-filled, so bind takes port 0 and the kernel picks a free port, which
  // getsockname reads back into port_. The listening socket and stop pipe both exist before the
  // thread starts, because Run polls both.
  explicit CannedServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { Run(); });
  }

  // The stop byte is never read, so it stays readable and every later WaitReadable returns false.
  // Run then ends even with replies unused or a stalled connection still open. The join comes
  // before the closes because the thread still polls these descriptors.
  ~CannedServer() {
    if (write(stop_[1], "x", 1) < 0) {}
    thread_.join();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
  }

  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // Waits until `fd` is readable or the server stops. False on stop.
  bool WaitReadable(int fd) {
    // The 60-second ceiling stops a test from hanging for good; a time-out or poll error counts as
    // a stop. When both descriptors are readable, the stop wins.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, 60000) <= 0) return false;
    return (fds[1].revents & POLLIN) == 0;
  }

  // Uses the replies in order and then returns, so a connection beyond the last reply waits in the
  // backlog and is never answered. Only the head up to its blank line is read, which is all a GET
  // sends.
  void Run() {
    for (const Reply& reply : replies_) {
      if (!WaitReadable(listen_fd_)) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos && WaitReadable(fd)) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, n);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      // MSG_NOSIGNAL stops a client that already hung up from raising SIGPIPE in the test process;
      // an empty reply sends nothing.
      send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
      // Holding the connection open while draining what the client sends makes the client hit its
      // stall time-out instead of seeing end of file.
      if (reply.stall) {
        // Until the client closes (recv gives 0) or the server stops.
        while (WaitReadable(fd) && recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
      }
      // For an answer without Content-Length, this close is what marks the end of the body.
      close(fd);
    }
  }

  std::vector<Reply> replies_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;  // GUARDED_BY(mutex_)
};

// extra_headers must end each header in CRLF, since the blank line follows directly. E.g.
// Answer("200 OK", "body") gives "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody".
std::string Answer(const std::string& status_line, const std::string& body,
                   const std::string& extra_headers = "") {
  return "HTTP/1.1 " + status_line + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra_headers + "\r\n" + body;
}

// Holds the joined body, the largest block seen and the number of callback calls, so tests can
// check how the body was split.
struct Collected {
  std::string body;
  size_t largest_block = 0;
  int blocks = 0;
};

HttpGetResult Get(HttpGetRequest request, Collected* out) {
  return HttpGet(request, [out](std::string_view block) {
    out->body.append(block);
    out->largest_block = std::max(out->largest_block, block.size());
    ++out->blocks;
  });
}

// Checks the exact request line: in the path, a blank becomes %20 and a newline %0A, ':' stays as
// it is, and bytes from 0x80 up become hex. The agent and both no-cache headers must appear in the
// head.
TEST(HttpClientTest, SendsHttp10GetWithAgentNoCacheAndEncodedQuery) {
  static const struct {
    const char* agent;
    const char* path;
    const char* request_line;
  } kCases[] = {
      {"Download", "/vespar.ini?Fri Dec 11 01:55:37 2026\n",
       "GET /vespar.ini?Fri%20Dec%2011%2001:55:37%202026%0A HTTP/1.0\r\n"},
      {"HTTP", "/script.txt", "GET /script.txt HTTP/1.0\r\n"},
      {"Download", "/\xB0\xA1 a.ini", "GET /%B0%A1%20a.ini HTTP/1.0\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    CannedServer server({{Answer("200 OK", "body")}});
    HttpGetRequest request;
    request.url = server.url(c.path);
    request.agent = c.agent;
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(got.body, "body");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& head = requests[0];
    EXPECT_EQ(head.rfind(c.request_line, 0), 0u) << head;
    EXPECT_NE(head.find(std::string("\r\nUser-Agent: ") + c.agent + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nPragma: no-cache\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << head;
  }
}

// 300,000 bytes need at least ceil(300000 / 64999) = 5 blocks, so this checks the block cap and
// that order and content survive the split.
TEST(HttpClientTest, LargeBodyArrivesWholeInBlocksOfAtMost64999Bytes) {
  std::string body;
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
  CannedServer server({{Answer("200 OK", body)}});
  HttpGetRequest request;
  request.url = server.url("/big");
  Collected got;
  HttpGetResult result = Get(request, &got);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(got.body, body);
  EXPECT_LE(got.largest_block, kHttpMaxBlock);
  EXPECT_GE(got.blocks, 5);
}

// With a limit of 100,000, a body of exactly that size arrives whole. One byte more fails, whether
// the length was declared or only counted as bytes came in. An 8 MiB body without a length checks
// that reading stops at the limit.
TEST(HttpClientTest, BodyPastTheLimitStopsTheTransfer) {
  static const struct {
    const char* name;
    size_t body_size;
    bool declared;  // Content-Length in the head, else read until the close
    int error;
  } kCases[] = {
      {"exactly the limit", 100000, true, 0},
      {"one byte over, declared", 100001, true, kHttpBodyTooLarge},
      {"one byte over, until the close", 100001, false, kHttpBodyTooLarge},
      {"far over, until the close", 8 << 20, false, kHttpBodyTooLarge},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string body(c.body_size, 'x');
    CannedServer server({{c.declared ? Answer("200 OK", body)
                                     : "HTTP/1.0 200 OK\r\n\r\n" + body}});
    HttpGetRequest request;
    request.url = server.url("/endless");
    request.maxBodyBytes = 100000;
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, c.error);
    EXPECT_LE(got.body.size(), request.maxBodyBytes);
    if (c.error == 0) {
      EXPECT_EQ(got.body, body);
    }
  }
}

// The callback must never run for a non-200 status, even when the answer has a body; the 204 case
// has Content-Length 0.
TEST(HttpClientTest, NonOkStatusIsReportedAndItsBodyIsNotRead) {
  static const struct {
    const char* status_line;
    int status;
  } kCases[] = {
      {"404 Not Found", 404},
      {"500 Internal Server Error", 500},
      {"503 Service Unavailable", 503},
      {"204 No Content", 204},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status_line);
    std::string body = c.status == 204 ? "" : "<html>error page</html>";
    CannedServer server({{Answer(c.status_line, body)}});
    HttpGetRequest request;
    request.url = server.url("/vespar.ini");
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(got.body, "");
  }
}

// The head promises 1000 bytes but only 3 arrive before the close. A non-200 body is not read, so
// the short body must not become an error.
TEST(HttpClientTest, ErrorAnswerCutShortStillReportsItsStatus) {
  CannedServer server({{"HTTP/1.1 500 Oops\r\nContent-Length: 1000\r\n\r\nabc"}});
  HttpGetRequest request;
  request.url = server.url("/vespar.ini");
  Collected got;
  HttpGetResult result = Get(request, &got);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.status, 500);
}

TEST(HttpClientTest, FollowsRedirectsOverHttpUpToFive) {
  // A 302 with an empty body. Its Location is either a path, taken relative to the current URL, or
  // a full URL.
  auto redirect = [](const std::string& to) {
    return CannedServer::Reply{Answer("302 Found", "", "Location: " + to + "\r\n")};
  };
  {
    CannedServer server({redirect("/second"), redirect("/third"), {Answer("200 OK", "final")}});
    HttpGetRequest request;
    request.url = server.url("/first");
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(got.body, "final");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].rfind("GET /third HTTP/1.0\r\n", 0), 0u) << requests[2];
  }
  {
    std::vector<CannedServer::Reply> replies;
    // Seven redirects against the default limit of five: the first request plus five redirected
    // ones make 6 connections, then the client stops with error 47.
    for (int i = 0; i < 7; ++i) replies.push_back(redirect("/again" + std::to_string(i)));
    CannedServer server(replies);
    HttpGetRequest request;
    request.url = server.url("/loop");
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, kHttpErrorBase + 47);  // too many redirects
    EXPECT_EQ(server.requests().size(), 6u);       // the first and five more
  }
  {
    // A Location with an ftp scheme must end with error 1 and no body.
    CannedServer server({redirect("ftp://127.0.0.1:1/file")});
    HttpGetRequest request;
    request.url = server.url("/to-ftp");
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, kHttpErrorBase + 1);  // scheme not allowed
    EXPECT_EQ(got.body, "");
  }
}

// https with a test authority trusted through SSL_CERT_FILE only: a redirect
// from http to https is followed, one from https back to http refused, and a
// certificate the trust store does not vouch for is refused.
TEST(HttpClientTest, HttpsTrustsSslCertFileAndNeverRedirectsBackToHttp) {
  testing::TempDir temp;
  testing::TestAuthority authority(temp.path() / "pki");
  ASSERT_TRUE(authority.ok());
  ASSERT_TRUE(authority.Issue("good", "IP:127.0.0.1"));
  // The trust file in the untrusted case holds only this self-signed certificate, which does not
  // vouch for good, the certificate the server presents.
  ASSERT_TRUE(authority.Issue("stranger", "IP:127.0.0.1", /*self_signed=*/true));
  std::filesystem::create_directories(temp.path() / "www");
  std::ofstream(temp.path() / "www" / "vespar.ini") << "over tls";
  testing::NginxServer plain((temp.path() / "www").string());
  testing::NginxServer secure((temp.path() / "www").string());
  secure.SetTls(authority.Path("good.pem"), authority.Path("good.key"));
  std::string error;
  ASSERT_TRUE(secure.Start(&error)) << error;
  const std::string https = "https://127.0.0.1:" + std::to_string(secure.port());
  // The plain server answers /up with a 302 to the secure server, giving the http-to-https case.
  plain.SetServerDirectives("    location = /up { return 302 " + https + "/vespar.ini; }\n");
  ASSERT_TRUE(plain.Start(&error)) << error;
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port());
  static const struct {
    const char* name;
    bool trusted;
    std::string url;
    int error;
    const char* body;
  } kCases[] = {
      {"https", true, https + "/vespar.ini", 0, "over tls"},
      {"http redirected to https", true, http + "/up", 0, "over tls"},
      {"untrusted", false, https + "/vespar.ini", kHttpErrorBase + 60, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv trust("SSL_CERT_FILE",
                             authority.Path(c.trusted ? "ca.pem" : "stranger.pem").c_str());
    // SSL_CERT_DIR names a folder that is never created, so only the named file decides trust.
    testing::ScopedEnv no_dir("SSL_CERT_DIR", (temp.path() / "none").c_str());
    HttpGetRequest request;
    request.url = c.url;
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(got.body, c.body);
  }
}

// The secure server's /down redirects to the plain server, which holds the file. Following from
// https to http is refused with error 1, and no body arrives.
TEST(HttpClientTest, HttpsRedirectedToPlainHttpIsRefused) {
  testing::TempDir temp;
  testing::TestAuthority authority(temp.path() / "pki");
  ASSERT_TRUE(authority.ok());
  ASSERT_TRUE(authority.Issue("good", "IP:127.0.0.1"));
  std::filesystem::create_directories(temp.path() / "www");
  std::ofstream(temp.path() / "www" / "vespar.ini") << "plain";
  testing::NginxServer plain((temp.path() / "www").string());
  std::string error;
  ASSERT_TRUE(plain.Start(&error)) << error;
  testing::NginxServer secure((temp.path() / "www").string());
  secure.SetTls(authority.Path("good.pem"), authority.Path("good.key"));
  secure.SetServerDirectives("    location = /down { return 302 http://127.0.0.1:" +
                             std::to_string(plain.port()) + "/vespar.ini; }\n");
  ASSERT_TRUE(secure.Start(&error)) << error;
  testing::ScopedEnv trust("SSL_CERT_FILE", authority.Path("ca.pem").c_str());
  HttpGetRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(secure.port()) + "/down";
  Collected got;
  HttpGetResult result = Get(request, &got);
  EXPECT_EQ(result.error, kHttpErrorBase + 1);
  EXPECT_EQ(got.body, "");
}

// A stallTimeoutS of 1 keeps each stall case to about a second. The same short body gives error 18
// when the server closes, and error 28 when it holds the connection. A connection that never gets
// a head also gives 28.
TEST(HttpClientTest, BrokenTransfersGiveTheirErrorNumber) {
  // Stalls end after the (shortened) stall time-out instead of hanging.
  static const struct {
    const char* name;
    const char* reply;
    bool stall;
    int error;
  } kCases[] = {
      {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false,
       kHttpErrorBase + 18},
      {"stall in body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true,
       kHttpErrorBase + 28},
      {"stall before head", "", true, kHttpErrorBase + 28},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CannedServer server({{c.reply, c.stall}});
    HttpGetRequest request;
    request.url = server.url("/file");
    request.stallTimeoutS = 1;
    Collected got;
    HttpGetResult result = Get(request, &got);
    EXPECT_EQ(result.error, c.error);
  }
}

// The socket is bound to a free port but never listens, then closed, so a loopback connect there
// is refused and no answer means status 0.
TEST(HttpClientTest, RefusedConnectionGivesCouldNotConnect) {
  // Take a free port, then close it so nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  HttpGetRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/vespar.ini";
  Collected got;
  HttpGetResult result = Get(request, &got);
  EXPECT_EQ(result.error, kHttpErrorBase + 7);
  EXPECT_EQ(result.status, 0);
}

// http_proxy points at port 1, so the body can arrive only over a direct connection to loopback.
TEST(HttpClientTest, LoopbackIsNeverSentThroughAProxy) {
  // A proxy that does not exist: a request through it would fail.
  testing::ScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
  CannedServer server({{Answer("200 OK", "direct")}});
  HttpGetRequest request;
  request.url = server.url("/vespar.ini");
  Collected got;
  HttpGetResult result = Get(request, &got);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(got.body, "direct");
}

// Covers a URL left unchanged, ':' '?' '&' '=' included; a blank and a newline encoded; an
// existing %41 kept rather than re-encoded; bytes from 0x7F up encoded; and each listed
// punctuation mark encoded.
TEST(HttpClientTest, EscapeRequestUrlEncodesOnlyWhatAUrlCannotCarry) {
  static const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"http://h:81/a/b.ini?x=1&y=2", "http://h:81/a/b.ini?x=1&y=2"},
      {"http://h/a b\n", "http://h/a%20b%0A"},
      {"http://h/%41", "http://h/%41"},
      {"http://h/\xC7\xD1\x7F", "http://h/%C7%D1%7F"},
      {"http://h/\"<>\\^`{|}", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeRequestUrl(c.in), c.out);
  }
}

}  // namespace
}  // namespace vespar
