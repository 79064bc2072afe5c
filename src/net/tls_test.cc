// The TLS layer of an engine connection against nginx with TLS, its
// certificates issued at test time by a test authority that only
// SSL_CERT_FILE makes trusted.

#include "src/net/tls.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "src/net/connection.h"
#include "src/platform/code_page.h"
#include "tests/support/nginx.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_authority.h"

namespace vespar {
namespace {

namespace fs = std::filesystem;
using testing::NginxServer;
using testing::TestAuthority;

// Members are built in declaration order. The temporary directory comes first, then the authority
// inside it, then the two variables that point at its CA, so SharedContext makes a context that
// trusts only this authority.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(authority_.ok()) << "the openssl command could not make a test authority";
    // The body is written under www/ so that every nginx started by Serve serves the same file.
    fs::create_directories(temp_.path() / "www");
    std::ofstream(temp_.path() / "www" / "file.bin", std::ios::binary) << body_;
  }
  // nginx serving www/ over TLS with certificate `name`, on ::1 with `ipv6`.
  std::unique_ptr<NginxServer> Serve(const std::string& name, bool ipv6 = false) {
    auto nginx = std::make_unique<NginxServer>((temp_.path() / "www").string());
    if (ipv6) {
      nginx->ListenOnIpv6Loopback();
      // The logged server name lets the IPv6 test see that no SNI was sent.
      nginx->SetLogFields(" sni=$ssl_server_name");
    }
    nginx->SetTls(authority_.Path(name + ".pem"), authority_.Path(name + ".key"));
    std::string error;
    EXPECT_TRUE(nginx->Start(&error)) << error;
    return nginx;
  }
  static std::u16string Url(const NginxServer& nginx) {
    return FromUtf8("https://127.0.0.1:" + std::to_string(nginx.port()) + "/file.bin");
  }
  static std::vector<IpAddress> Loopback() { return {IpAddress::V4(htonl(INADDR_LOOPBACK))}; }

  testing::TempDir temp_;
  TestAuthority authority_{temp_.path() / "pki"};
  testing::ScopedEnv trust_{"SSL_CERT_FILE", authority_.Path("ca.pem").c_str()};
  // SSL_CERT_DIR points at a directory that does not exist, so the system's certificate directory
  // adds no trusted authorities and self-signed certificates are refused.
  testing::ScopedEnv no_dir_{"SSL_CERT_DIR", (temp_.path() / "none").c_str()};
  // About 300 KB, well over one 16 KiB TLS record, with "end" at the close so a short read cannot
  // match by chance.
  std::string body_ = std::string(300000, 'x') + "end";
};

TEST_F(TlsTest, ExchangesWithTheTimersAndInterruptOfAPlainConnection) {
  ASSERT_TRUE(authority_.Issue("good", "DNS:localhost,IP:127.0.0.1"));
  auto nginx = Serve("good");
  Connection c;
  ConnectionForUrl(c, Url(*nginx));
  ASSERT_EQ(OpenSocket(c), 0);
  ASSERT_EQ(ConnectTimeout(c, nginx->port(), Loopback(), 5000), 0) << c.lastError;
  ASSERT_TRUE(c.tls);

  // Nothing asked yet: a receive times out, and a readable interrupt wins.
  char buffer[16384];
  // With nothing sent, no record arrives, and the 100 ms limit runs out.
  EXPECT_EQ(ReceiveSome(c, buffer, sizeof buffer, 100), kReceiveTimedOut);
  // A timeout leaves its error in lastError, and this is the value the test expects.
  EXPECT_EQ(c.lastError, 10060);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The byte written makes the read end of the pipe readable, so an unlimited receive returns at
  // once as interrupted.
  ASSERT_EQ(::write(pipe_fds[1], "x", 1), 1);
  EXPECT_EQ(ReceiveSome(c, buffer, sizeof buffer, -1, pipe_fds[0]), kReceiveInterrupted);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  // HTTP/1.0 makes nginx close after the answer, so the loop below ends when a receive returns 0.
  ASSERT_EQ(SendAll(c, "GET /file.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"), 0);
  std::string answer;
  for (;;) {
    int n = ReceiveSome(c, buffer, sizeof buffer, 10000);
    ASSERT_GE(n, 0) << n << " " << c.lastError;
    if (n == 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ASSERT_NE(answer.find("\r\n\r\n"), std::string::npos);
  // rfind at position 0 works as a starts-with test on the status line.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 100);
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), body_);
  // A successful handshake leaves no refusal words for the host.
  EXPECT_EQ(CertificateRefusalForUrl(Url(*nginx)), "");
}

// A record holds 16 KiB at most: a receive takes every whole record already
// there, so a large buffer gets more than one record at a time, as a plain
// socket's receive would give what waits.
TEST_F(TlsTest, AReceiveTakesTheRecordsThatWait) {
  ASSERT_TRUE(authority_.Issue("good", "DNS:localhost,IP:127.0.0.1"));
  auto nginx = Serve("good");
  Connection c;
  ConnectionForUrl(c, Url(*nginx));
  ASSERT_EQ(OpenSocket(c), 0);
  ASSERT_EQ(ConnectTimeout(c, nginx->port(), Loopback(), 5000), 0) << c.lastError;
  ASSERT_EQ(SendAll(c, "GET /file.bin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"), 0);
  // A 1 MiB buffer, large enough to take many waiting records in one call.
  std::string buffer(1 << 20, '\0');
  std::string answer;
  int largest = 0;
  for (;;) {
    int n = ReceiveSome(c, buffer.data(), buffer.size(), 10000);
    ASSERT_GE(n, 0) << n << " " << c.lastError;
    if (n == 0) break;
    largest = std::max(largest, n);
    answer.append(buffer.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), body_);
  // Any receive larger than 16384 bytes can only come from several records, which shows that
  // TlsReceiveSome keeps filling after the first one.
  EXPECT_GT(largest, 16384);
}

// Each case issues a certificate that fails in a different way: the wrong name, past its end date,
// or self-signed. It then checks the start of the refusal sentence.
TEST_F(TlsTest, RefusesCertificatesInWordsThatSayWhy) {
  static const struct {
    const char* name;
    const char* alt_names;
    bool self_signed;
    const char* dates;
    const char* words;
  } kCases[] = {
      {"other", "DNS:other.test", false, "-days 1",
       "the certificate \"CN=other\" was made for other.test, not for 127.0.0.1"},
      {"expired", "IP:127.0.0.1", false, "-startdate 20200101000000Z -enddate 20200102000000Z",
       "the certificate \"CN=expired\" has expired (Jan  2 00:00:00 2020 GMT)"},
      {"selfmade", "IP:127.0.0.1", true, "",
       "the certificate \"CN=selfmade\" is not trusted: it is self-signed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(authority_.Issue(c.name, c.alt_names, c.self_signed, c.dates));
    auto nginx = Serve(c.name);
    Connection connection;
    ConnectionForUrl(connection, Url(*nginx));
    ASSERT_EQ(OpenSocket(connection), 0);
    // 4 means the handshake failed, and lastError says it was a refusal and not a broken exchange.
    EXPECT_EQ(ConnectTimeout(connection, nginx->port(), Loopback(), 5000), 4);
    EXPECT_EQ(connection.lastError, kTlsCertificateRefused);
    EXPECT_FALSE(connection.tls);
    // Compared as a prefix, because the self-signed words go on past the part that is checked.
    EXPECT_EQ(CertificateRefusalForUrl(Url(*nginx)).rfind(c.words, 0), 0u)
        << CertificateRefusalForUrl(Url(*nginx));
    // None of nginx's logged lines may name file.bin, so no request went out over a refused
    // connection.
    for (const std::string& line : nginx->WaitForRequests(2, 200))
      EXPECT_EQ(line.find("file.bin"), std::string::npos) << "a request went out: " << line;
  }
}

// An IPv6 literal is checked against the certificate's IP addresses, and no
// name goes out for it (a server name never is an address).
TEST_F(TlsTest, Ipv6LiteralIsCheckedAgainstTheCertificatesAddresses) {
  // The ::1 certificate is accepted. The IPv4 certificate is refused with its names listed in
  // SubjectNames order.
  static const struct {
    const char* name;
    const char* alt_names;
    int result;
    const char* words;  // of the refusal
  } kCases[] = {
      {"v6", "IP:::1", 0, ""},
      {"v4", "DNS:localhost,IP:127.0.0.1", 4,
       "the certificate \"CN=v4\" was made for localhost, 127.0.0.1, not for ::1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(authority_.Issue(c.name, c.alt_names));
    auto nginx = Serve(c.name, true);
    const std::u16string url =
        FromUtf8("https://[::1]:" + std::to_string(nginx->port()) + "/file.bin");
    IpAddress v6;
    ASSERT_TRUE(IpAddress::Parse("::1", &v6));
    Connection connection;
    ConnectionForUrl(connection, url);
    ASSERT_EQ(OpenSocket(connection), 0);
    ASSERT_EQ(ConnectTimeout(connection, nginx->port(), {v6}, 5000), c.result)
        << connection.lastError;
    EXPECT_EQ(CertificateRefusalForUrl(url), c.words);
    if (c.result != 0) continue;
    ASSERT_EQ(SendAll(connection, "GET /file.bin HTTP/1.0\r\nHost: [::1]\r\n\r\n"), 0);
    char buffer[16384];
    // Drains the answer until close or error, so that nginx has logged the request before its
    // lines are read.
    while (ReceiveSome(connection, buffer, sizeof buffer, 10000) > 0) {
    }
    std::vector<std::string> gets;
    for (const std::string& line : nginx->WaitForRequests(1))
      if (line.rfind("GET /file.bin", 0) == 0) gets.push_back(line);
    // "sni=-" is nginx's log form of an empty server name, which confirms that no SNI was sent for
    // the IPv6 literal.
    EXPECT_EQ(gets, std::vector<std::string>{"GET /file.bin HTTP/1.0 sni=-"});
  }
}

}  // namespace
}  // namespace vespar
