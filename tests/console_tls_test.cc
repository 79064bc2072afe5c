// vespar-console over https against nginx with TLS: a test authority made
// with the openssl command at test time and trusted through SSL_CERT_FILE
// only. The configuration, the folder crawl and the files come over TLS
// intact and resume after an interrupt; certificates that must not be
// trusted are refused in words with nothing written.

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

class ConsoleTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(authority_.ok()) << "the openssl command could not make a test authority";
    ASSERT_TRUE(authority_.Issue("good", "DNS:localhost,IP:127.0.0.1"));
  }
  // The environment of every run: only the test authority is trusted.
  std::map<std::string, std::string> Env() const {
    return {{"SSL_CERT_FILE", authority_.Path("ca.pem")}, {"SSL_CERT_DIR", (temp_.path() / "none").string()}};
  }
  TempDir temp_;
  TestAuthority authority_{temp_.path() / "pki"};
};

TEST_F(ConsoleTlsTest, ConfigurationCrawlAndFilesOverHttpsIntactAndResumed) {
  const fs::path files = temp_.path() / "files";
  const fs::path listings = temp_.path() / "listings";
  const std::string big = Pattern(24 * 1024 * 1024 + 5, 7);
  WriteFile(files / "client" / "big.bin", big);
  WriteFile(files / "client" / "small.dat", Pattern(70000, 3));
  WriteFile(listings / "client" / "index.html",
            "<html><body><H1>/client/</H1><hr><pre>"
            "<A HREF=\"/\">[To Parent Directory]</A><br><br>"
            "  1/2/2026  9:00 AM    25165829 <A HREF=\"/client/big.bin\">big.bin</A><br>"
            "  1/2/2026  9:00 AM       70000 <A HREF=\"/client/small.dat\">small.dat</A><br>"
            "</pre><hr></body></html>");
  testing::NginxServer nginx(files.string());
  nginx.SetTls(authority_.Path("good.pem"), authority_.Path("good.key"));
  // Slow enough that the run can be interrupted in the middle of the file.
  nginx.SetServerDirectives("    location ~ /$ { root " + listings.string() +
                            "; try_files ${uri}index.html =404; }\n"
                            "    location = /client/big.bin { limit_rate 4m; }\n");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string base = "https://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\nclient/*.*\r\n\r\n");

  const fs::path home = temp_.path() / "home";
  const fs::path folder = temp_.path() / "download";
  const fs::path resume = home / "documents" / "Vespar Downloader" / "Vespar Downloader.qzx";
  std::vector<std::string> args = {ConsoleBinary(), "--config-url", base + "vespar.ini",
                                   "--folder", folder.string(), "--no-launch", "--parts", "2"};
  {
    Child console(args, ChildEnvironment(home, Env()));
    ASSERT_TRUE(WaitForFileSize(folder / "client" / "big.bin.tmp", 4 * 1024 * 1024))
        << console.err();
    console.Signal(SIGINT);
    console.Wait();
  }
  ASSERT_TRUE(fs::exists(resume));
  // The resume file keeps the https URLs it was given.
  ResumeDocument saved = ParseResumeText(ReadFile(resume));
  ASSERT_FALSE(saved.entries.empty()) << ReadFile(resume);
  for (const ResumeEntry& e : saved.entries)
    EXPECT_EQ(ToUtf8(e.content).rfind("https://127.0.0.1:" + std::to_string(nginx.port()) + "/", 0), 0u)
        << ToUtf8(e.content);

  // The second run's configuration URL is plain http, redirected to https.
  testing::NginxServer redirect(files.string());
  redirect.SetServerDirectives("    location = /vespar.ini { return 302 " + base +
                               "vespar.ini; }\n");
  ASSERT_TRUE(redirect.Start(&error)) << error;
  RunResult run = RunConsole(home,
                             {"--config-url",
                              "http://127.0.0.1:" + std::to_string(redirect.port()) + "/vespar.ini",
                              "--folder", folder.string(), "--no-launch", "--parts", "2"},
                             Env());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Sha256Of(folder / "client" / "big.bin"), Sha256Of(files / "client" / "big.bin"));
  EXPECT_EQ(Sha256Of(folder / "client" / "small.dat"), Sha256Of(files / "client" / "small.dat"));
  EXPECT_TRUE(PartFilesBelow(folder).empty());
  // The folder was crawled over TLS too.
  std::vector<std::string> requests = nginx.WaitForRequests(1, 1000);
  EXPECT_NE(std::find(requests.begin(), requests.end(), "GET /client/ HTTP/1.1"), requests.end())
      << ::testing::PrintToString(requests);
}

TEST_F(ConsoleTlsTest, RefusesBadCertificatesInWordsAndWritesNothing) {
  static const struct {
    const char* name;
    const char* alt_names;
    bool self_signed;
    const char* dates;
    const char* words;
  } kCases[] = {
      {"other", "DNS:other.test", false, "-days 1", "was made for other.test, not for 127.0.0.1"},
      {"expired", "DNS:localhost,IP:127.0.0.1", false,
       "-startdate 20200101000000Z -enddate 20200102000000Z", "has expired"},
      {"selfmade", "DNS:localhost,IP:127.0.0.1", true, "", "is not trusted: it is self-signed"},
  };
  const fs::path files = temp_.path() / "files";
  WriteFile(files / "big.bin", Pattern(100000, 5));
  // The configuration comes from a trusted server; the files from the bad one.
  testing::NginxServer good(files.string());
  good.SetTls(authority_.Path("good.pem"), authority_.Path("good.key"));
  std::string error;
  ASSERT_TRUE(good.Start(&error)) << error;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(authority_.Issue(c.name, c.alt_names, c.self_signed, c.dates));
    testing::NginxServer bad(files.string());
    bad.SetTls(authority_.Path(std::string(c.name) + ".pem"),
               authority_.Path(std::string(c.name) + ".key"));
    ASSERT_TRUE(bad.Start(&error)) << error;
    const std::string ini = std::string(c.name) + ".ini";
    WriteFile(files / ini,
              "r\r\nhttps://127.0.0.1:" + std::to_string(bad.port()) + "/\r\nbig.bin\r\n\r\n");
    const fs::path folder = temp_.path() / c.name;
    const fs::path home = temp_.path() / (std::string(c.name) + "-home");
    RunResult run = RunConsole(home,
                               {"--config-url",
                                "https://127.0.0.1:" + std::to_string(good.port()) + "/" + ini,
                                "--folder", folder.string(), "--no-launch"},
                               Env());
    EXPECT_NE(run.status, 0);
    const std::string said = run.out + run.err;
    EXPECT_NE(said.find(c.words), std::string::npos) << said;
    EXPECT_NE(said.find("CN=" + std::string(c.name)), std::string::npos) << said;
    EXPECT_TRUE(!fs::exists(folder) || FilesBelow(folder).empty()) << said;
    // The configuration fetch refuses the certificate too.
    RunResult fetch = RunConsole(home,
                                 {"--config-url",
                                  "https://127.0.0.1:" + std::to_string(bad.port()) + "/" + ini,
                                  "--folder", folder.string(), "--no-launch"},
                                 Env());
    EXPECT_NE(fetch.status, 0);
    EXPECT_NE((fetch.out + fetch.err).find("12060 (the server's certificate was refused"),
              std::string::npos)
        << fetch.out << fetch.err;
    // Not one request for the file reached the bad server.
    for (const std::string& line : bad.WaitForRequests(2, 200))
      EXPECT_EQ(line.find("big.bin"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vespar
