// vespar-console against files behind redirects, with nginx's `return 302`:
// the probe follows Location (absolute to another host over TLS, relative
// on the same host; each with a query, as CDNs sign theirs) and the ranges go
// where it ended, as the server wrote it, while the resume file
// keeps the listed URLs and a resumed run probes them again. Redirects that
// must not be followed are refused in words that name both URLs.

#include <signal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/resume_format.h"
#include "src/platform/code_page.h"
#include "tests/console_e2e.h"
#include "tests/support/nginx.h"
#include "tests/support/test_authority.h"

namespace vespar {
namespace {

using namespace e2e;

using testing::TestAuthority;

constexpr char kListing[] =
    "<html><body><H1>/client/</H1><hr><pre>"
    "<A HREF=\"/\">[To Parent Directory]</A><br><br>"
    "  1/2/2026  9:00 AM    25165829 <A HREF=\"/client/big.bin\">big.bin</A><br>"
    "  1/2/2026  9:00 AM       70000 <A HREF=\"/client/small.dat\">small.dat</A><br>"
    "</pre><hr></body></html>";

class ConsoleRedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(authority_.ok()) << "the openssl command could not make a test authority";
    ASSERT_TRUE(authority_.Issue("good", "DNS:localhost,IP:127.0.0.1"));
  }
  std::map<std::string, std::string> Env() const {
    return {{"SSL_CERT_FILE", authority_.Path("ca.pem")},
            {"SSL_CERT_DIR", (temp_.path() / "none").string()}};
  }
  // Requests of `what` ("HEAD /path") in either version: a host whose
  // answers name HTTP/1.1 is asked in HTTP/1.1 once it is known.
  static size_t Count(const std::vector<std::string>& lines, const std::string& what) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l == what + " HTTP/1.0" || l == what + " HTTP/1.1";
    }));
  }
  TempDir temp_;
  TestAuthority authority_{temp_.path() / "pki"};
};

TEST_F(ConsoleRedirectTest, FilesBehindRedirectsDownloadIntactAndResume) {
  const fs::path front_root = temp_.path() / "front";
  const fs::path pool_root = temp_.path() / "pool";
  const std::string big = Pattern(24 * 1024 * 1024 + 5, 9);
  const std::string small = Pattern(70000, 4);
  WriteFile(pool_root / "pool" / "big.bin", big);
  WriteFile(front_root / "pool" / "small.dat", small);
  WriteFile(front_root / "client" / "index.html", kListing);

  // big.bin lives on another host, over TLS, slow enough to be interrupted.
  testing::NginxServer pool(pool_root.string());
  pool.SetTls(authority_.Path("good.pem"), authority_.Path("good.key"));
  pool.SetServerDirectives("    location = /pool/big.bin { limit_rate 4m; }\n");
  std::string error;
  ASSERT_TRUE(pool.Start(&error)) << error;
  const std::string pool_url = "https://127.0.0.1:" + std::to_string(pool.port());

  // The listed host redirects both files: http to https on the other host
  // (absolute), and a relative Location on itself.
  testing::NginxServer front(front_root.string());
  front.SetServerDirectives(
      "    absolute_redirect off;\n"
      "    location ~ /$ { try_files ${uri}index.html =404; }\n"
      "    location = /client/big.bin { return 302 " + pool_url + "/pool/big.bin?sig=a%2Fb; }\n"
      "    location = /client/small.dat { return 301 ../pool/small.dat?t=1+2%20&u=3; }\n");
  ASSERT_TRUE(front.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(front.port()) + "/";
  WriteFile(front_root / "vespar.ini", "r\r\n" + base + "\r\nclient/*.*\r\n\r\n");

  const fs::path home = temp_.path() / "home";
  const fs::path folder = temp_.path() / "download";
  const fs::path resume = home / "documents" / "Vespar Downloader" / "Vespar Downloader.qzx";
  const std::vector<std::string> args = {"--config-url", base + "vespar.ini", "--folder",
                                         folder.string(), "--no-launch", "--parts", "2"};
  {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), ConsoleBinary());
    Child console(argv, ChildEnvironment(home, Env()));
    ASSERT_TRUE(WaitForFileSize(folder / "client" / "big.bin.tmp", 4 * 1024 * 1024))
        << console.err();
    console.Signal(SIGINT);
    console.Wait();
  }
  ASSERT_TRUE(fs::exists(resume));
  // The resume file names the listed URL, never where it was redirected.
  ResumeDocument saved = ParseResumeText(ReadFile(resume));
  ASSERT_FALSE(saved.entries.empty()) << ReadFile(resume);
  // With two parts at once small.dat may be in flight beside big.bin.
  size_t bigEntries = 0;
  for (const ResumeEntry& e : saved.entries) {
    const std::string content = ToUtf8(e.content);
    EXPECT_EQ(content.rfind(base, 0), 0u) << content;
    const bool isBig = content.ends_with("/client/big.bin");
    EXPECT_TRUE(isBig || content.ends_with("/client/small.dat")) << content;
    bigEntries += isBig ? 1 : 0;
  }
  EXPECT_NE(bigEntries, 0u) << ReadFile(resume);

  RunResult run = RunConsole(home, args, Env());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Sha256Of(folder / "client" / "big.bin"), Sha256Of(pool_root / "pool" / "big.bin"));
  EXPECT_EQ(Sha256Of(folder / "client" / "small.dat"),
            Sha256Of(front_root / "pool" / "small.dat"));
  EXPECT_TRUE(PartFilesBelow(folder).empty());

  // Each run probed the listed URLs; every range went where the probe ended.
  const std::vector<std::string> asked_front = front.WaitForRequests(1, 1000);
  EXPECT_EQ(Count(asked_front, "HEAD /client/big.bin"), 2u)
      << ::testing::PrintToString(asked_front);
  EXPECT_EQ(Count(asked_front, "GET /client/big.bin"), 0u);
  EXPECT_EQ(Count(asked_front, "GET /client/small.dat"), 0u);
  // The query each Location carried goes with every request, as written.
  EXPECT_NE(Count(asked_front, "GET /pool/small.dat?t=1+2%20&u=3"), 0u)
      << ::testing::PrintToString(asked_front);
  const std::vector<std::string> asked_pool = pool.WaitForRequests(1, 1000);
  EXPECT_EQ(Count(asked_pool, "HEAD /pool/big.bin?sig=a%2Fb"), 2u)
      << ::testing::PrintToString(asked_pool);
  EXPECT_GE(Count(asked_pool, "GET /pool/big.bin?sig=a%2Fb"), 2u)  // before and after
      << ::testing::PrintToString(asked_pool);
}

TEST_F(ConsoleRedirectTest, RedirectsNotToFollowAreRefusedInWords) {
  const fs::path root = temp_.path() / "files";
  WriteFile(root / "pool" / "big.bin", Pattern(100000, 5));
  testing::NginxServer plain(root.string());
  std::string error;
  ASSERT_TRUE(plain.Start(&error)) << error;
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.port());
  testing::NginxServer secure(root.string());
  secure.SetTls(authority_.Path("good.pem"), authority_.Path("good.key"));
  secure.SetServerDirectives(
      "    location = /down/big.bin { return 302 " + plain_url + "/pool/big.bin; }\n"
      "    location = /loop/big.bin { return 307 /again/big.bin; }\n"
      "    location = /again/big.bin { return 308 /loop/big.bin; }\n"
      "    location ~ ^/hop/(\\d+)/big.bin$ { return 302 /hop/1$1/big.bin; }\n");
  ASSERT_TRUE(secure.Start(&error)) << error;
  const std::string secure_url = "https://127.0.0.1:" + std::to_string(secure.port());

  const struct {
    const char* label;
    const char* folder;  // on the secure host
    std::string words;
  } kCases[] = {
      {"https to http", "down",
       secure_url + "/down/big.bin redirects to " + plain_url + "/pool/big.bin, away from"},
      {"a loop", "loop",
       "go round in a loop: " + secure_url + "/again/big.bin redirects to " + secure_url +
           "/loop/big.bin again"},
      {"a sixth hop", "hop/1",
       "not followed past the fifth: " + secure_url + "/hop/111111/big.bin redirects to " +
           secure_url + "/hop/1111111/big.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string name(c.folder[0] == 'h' ? "hop" : c.folder);
    WriteFile(root / (name + ".ini"),
              "r\r\n" + secure_url + "/" + c.folder + "/\r\nbig.bin\r\n\r\n");
    const fs::path folder = temp_.path() / name;
    RunResult run = RunConsole(temp_.path() / (name + "-home"),
                               {"--config-url", secure_url + "/" + name + ".ini", "--folder",
                                folder.string(), "--no-launch"},
                               Env());
    EXPECT_NE(run.status, 0);
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    // The file is named with its listed URL.
    EXPECT_NE(said.find("big.bin (" + secure_url + "/" + c.folder + "/big.bin)"),
              std::string::npos)
        << said;
    EXPECT_TRUE(!fs::exists(folder) || FilesBelow(folder).empty()) << said;
  }
  // Nothing was asked of the plain host.
  for (const std::string& line : plain.WaitForRequests(2, 200))
    EXPECT_EQ(line.find("big.bin"), std::string::npos) << line;
}

}  // namespace
}  // namespace vespar
