// vespar-console behind tinyproxy, taken from http_proxy / https_proxy:
// http files through the proxy in the absolute form, https files through
// its CONNECT tunnel, credentials as Basic authorisation, and a proxy that
// wants other credentials (407) named in words. The host is this machine's
// own name (not "localhost", not a loopback literal: those never go through
// a proxy), which must resolve to loopback.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/nginx.h"
#include "tests/support/server_process.h"
#include "tests/support/test_authority.h"

namespace vespar {
namespace {

using namespace e2e;

// This machine's name when it resolves to 127.0.0.1; empty otherwise.
std::string LoopbackHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || std::string(name) == "localhost") return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return {};
  const bool loopback =
      reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  ::freeaddrinfo(list);
  return loopback ? name : std::string();
}

// tinyproxy on a free loopback port, in the foreground, wanting `user` and
// `password`; its log names every request it passed on.
class TinyProxy {
 public:
  TinyProxy(const fs::path& dir, const std::string& user, const std::string& password)
      : dir_(dir) {
    fs::create_directories(dir_);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    ::close(fd);
    WriteFile(dir_ / "tinyproxy.conf",
              "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" +
                  (dir_ / "tinyproxy.log").string() + "\"\nLogLevel Info\nMaxClients 50\n" +
                  "Allow 127.0.0.1\nBasicAuth " + user + " " + password + "\n");
    std::string error;
    pid_ = testing::SpawnServer({"/usr/bin/tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()},
                                {}, (dir_ / "output.log").string(), &error);
  }
  ~TinyProxy() { testing::StopServer(&pid_, 5000); }

  // Waits (bounded) until the port accepts.
  bool Ready() const {
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port_);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // tinyproxy gives no signal
    }
    return false;
  }
  uint16_t port() const { return port_; }
  std::string Log() const { return testing::ReadWholeFile((dir_ / "tinyproxy.log").string()); }

 private:
  fs::path dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

TEST(ConsoleProxyTest, HttpAndHttpsGoThroughTheProxyWith407InWords) {
  const std::string host = LoopbackHostName();
  if (host.empty()) GTEST_SKIP() << "this machine's name does not resolve to 127.0.0.1";
  TempDir temp;
  testing::TestAuthority authority(temp.path() / "pki");
  ASSERT_TRUE(authority.ok());
  ASSERT_TRUE(authority.Issue("proxied", "DNS:" + host));
  const fs::path files = temp.path() / "files";
  WriteFile(files / "a.bin", Pattern(300000, 4));
  WriteFile(files / "b.bin", Pattern(5000, 9));
  testing::NginxServer plain(files.string());
  testing::NginxServer secure(files.string());
  secure.SetTls(authority.Path("proxied.pem"), authority.Path("proxied.key"));
  std::string error;
  ASSERT_TRUE(plain.Start(&error)) << error;
  ASSERT_TRUE(secure.Start(&error)) << error;
  TinyProxy proxy(temp.path() / "proxy", "player", "s3cret");
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();
  const std::string http = "http://" + host + ":" + std::to_string(plain.port()) + "/";
  const std::string https = "https://" + host + ":" + std::to_string(secure.port()) + "/";
  WriteFile(files / "http.ini", "r\r\n" + http + "\r\na.bin:b.bin\r\n\r\n");
  WriteFile(files / "https.ini", "r\r\n" + https + "\r\na.bin:b.bin\r\n\r\n");

  static const struct {
    const char* name;
    const char* ini;
    const char* password;
    const char* logged;  // what the proxy's log shows of the file requests
  } kCases[] = {
      {"http", "http.ini", "s3cret", "GET http://"},
      {"https", "https.ini", "s3cret", "CONNECT "},
      {"https, wrong password", "https.ini", "wrong", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string via =
        "http://player:" + std::string(c.password) + "@127.0.0.1:" + std::to_string(proxy.port());
    const fs::path folder = temp.path() / c.name;
    // The configuration comes directly; the files through the proxy.
    RunResult run = RunConsole(
        temp.path() / (std::string(c.name) + "-home"),
        {"--config-url", "http://127.0.0.1:" + std::to_string(plain.port()) + "/" + c.ini,
         "--folder", folder.string(), "--no-launch"},
        {{"http_proxy", via}, {"https_proxy", via}, {"SSL_CERT_FILE", authority.Path("ca.pem")}});
    if (c.logged == nullptr) {
      EXPECT_NE(run.status, 0);
      EXPECT_NE((run.out + run.err).find("407 (Proxy Authentication Required)"), std::string::npos)
          << run.out << run.err;
      EXPECT_FALSE(fs::exists(folder / "a.bin"));
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out << run.err << proxy.Log();
    EXPECT_EQ(Sha256Of(folder / "a.bin"), Sha256Of(files / "a.bin"));
    EXPECT_EQ(Sha256Of(folder / "b.bin"), Sha256Of(files / "b.bin"));
    const std::string log = proxy.Log();
    EXPECT_NE(log.find(c.logged + (c.logged[0] == 'G' ? http.substr(7) : host + ":")),
              std::string::npos)
        << log;
  }
}

// A file listed on a host reached directly and redirected to a proxied one:
// the probe's next question and the ranges go through the proxy's tunnel.
TEST(ConsoleProxyTest, ARedirectToAProxiedHostGoesThroughTheProxy) {
  const std::string host = LoopbackHostName();
  if (host.empty()) GTEST_SKIP() << "this machine's name does not resolve to 127.0.0.1";
  TempDir temp;
  testing::TestAuthority authority(temp.path() / "pki");
  ASSERT_TRUE(authority.ok());
  ASSERT_TRUE(authority.Issue("proxied", "DNS:" + host));
  const fs::path files = temp.path() / "files";
  WriteFile(files / "pool" / "a.bin", Pattern(300000, 6));
  testing::NginxServer secure(files.string());
  secure.SetTls(authority.Path("proxied.pem"), authority.Path("proxied.key"));
  std::string error;
  ASSERT_TRUE(secure.Start(&error)) << error;
  const std::string target =
      "https://" + host + ":" + std::to_string(secure.port()) + "/pool/a.bin";
  testing::NginxServer listed(files.string());
  listed.SetServerDirectives("    location = /a.bin { return 302 " + target + "; }\n");
  ASSERT_TRUE(listed.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(listed.port()) + "/";
  WriteFile(files / "r.ini", "r\r\n" + base + "\r\na.bin\r\n\r\n");
  TinyProxy proxy(temp.path() / "proxy", "player", "s3cret");
  ASSERT_TRUE(proxy.Ready()) << proxy.Log();

  const std::string via = "http://player:s3cret@127.0.0.1:" + std::to_string(proxy.port());
  const fs::path folder = temp.path() / "download";
  RunResult run = RunConsole(
      temp.path() / "home", {"--config-url", base + "r.ini", "--folder", folder.string(), "--no-launch"},
      {{"http_proxy", via}, {"https_proxy", via}, {"SSL_CERT_FILE", authority.Path("ca.pem")}});
  ASSERT_EQ(run.status, 0) << run.out << run.err << proxy.Log();
  EXPECT_EQ(Sha256Of(folder / "a.bin"), Sha256Of(files / "pool" / "a.bin"));
  EXPECT_NE(proxy.Log().find("CONNECT " + host + ":" + std::to_string(secure.port())),
            std::string::npos)
      << proxy.Log();
  // The listed host, a loopback address, was asked directly.
  const std::vector<std::string> asked = listed.WaitForRequests(2, 1000);
  EXPECT_NE(std::find(asked.begin(), asked.end(), "HEAD /a.bin HTTP/1.0"), asked.end())
      << ::testing::PrintToString(asked);
}

}  // namespace
}  // namespace vespar
