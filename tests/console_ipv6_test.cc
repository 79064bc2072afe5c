// vespar-console over IPv6 against nginx listening on ::1: the configuration,
// the folder crawl and the files from "[::1]" URLs, a download stopped and
// resumed from its resume file; and a name with only an AAAA record, served
// by dnsmasq in a network of the test's own.

#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/resume_format.h"
#include "src/platform/code_page.h"
#include "tests/console_e2e.h"
#include "tests/support/console_runner.h"
#include "tests/support/nginx.h"

namespace vespar {
namespace {

using namespace e2e;

constexpr size_t kBigSize = 6 * 1024 * 1024 + 5;

// A folder listing in the publisher's format, with one absolute link (to
// `absolute`, a URL of the same server) and one relative link.
std::string Listing(const std::string& absolute) {
  return "<html><head><title>/client/</title></head><body><H1>/client/</H1><hr><pre>"
         "<A HREF=\"/\">[To Parent Directory]</A><br><br>"
         "  1/2/2026  9:00 AM    6291461 <A HREF=\"" + absolute + "\">big.bin</A><br>"
         "  1/2/2026  9:00 AM       5000 <A HREF=\"/client/small.dat\">small.dat</A><br>"
         "</pre><hr></body></html>";
}

// The served tree under `files` (the listing under `listings`) for a server
// reached as `base` ("http://host:port/").
void WriteTree(const fs::path& files, const fs::path& listings, const std::string& base) {
  WriteFile(files / "client" / "big.bin", Pattern(kBigSize, 1));
  WriteFile(files / "client" / "small.dat", Pattern(5000, 2));
  WriteFile(listings / "client" / "index.html", Listing(base + "client/big.bin"));
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\nclient/*.*\r\n\r\n");
}

std::string ListingDirective(const fs::path& listings) {
  return "    location ~ /$ { root " + listings.string() +
         "; try_files ${uri}index.html =404; }\n";
}

void ExpectTreeIntact(const fs::path& folder, const fs::path& files) {
  for (const char* name : {"client/big.bin", "client/small.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Sha256Of(folder / name), Sha256Of(files / name));
  }
  EXPECT_EQ(FilesBelow(folder), (std::vector<std::string>{"client/big.bin", "client/small.dat"}));
  EXPECT_TRUE(PartFilesBelow(folder).empty());
}

TEST(ConsoleIpv6Test, LiteralUrlsDownloadAndResumeIntact) {
  TempDir temp;
  const fs::path files = temp.path() / "files";
  const fs::path listings = temp.path() / "listings";
  testing::NginxServer nginx(files.string());
  nginx.ListenOnIpv6Loopback();
  nginx.SetLogFields(" $http_range");
  // Slow enough for a stop in the middle of big.bin.
  nginx.SetServerDirectives(ListingDirective(listings) + "    limit_rate 2m;\n");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string base = "http://[::1]:" + std::to_string(nginx.port()) + "/";
  WriteTree(files, listings, base);

  const fs::path folder = temp.path() / "download";
  const fs::path home = temp.path() / "home";
  std::vector<std::string> args = {ConsoleBinary(), "--config-url", base + "vespar.ini",
                                   "--folder", folder.string(), "--no-launch"};
  // Stopped with Ctrl-C once big.bin is partly there: the resume file keeps
  // its URL as listed, bracketed literal and port included.
  fs::create_directories(folder / "client");  // watched for the part file
  {
    Child first(args, ChildEnvironment(home));
    ASSERT_TRUE(testing::WaitForFileSize((folder / "client" / "big.bin.tmp").string(), 1 << 20))
        << first.err();
    first.Signal(SIGINT);
    ASSERT_EQ(first.Wait(), 128 + SIGINT) << first.out() << first.err();
  }
  const fs::path resume = home / "documents" / "Vespar Downloader" / "Vespar Downloader.qzx";
  ResumeDocument saved = ParseResumeText(ReadFile(resume));
  ASSERT_TRUE(saved.complete);
  int64_t savedOffset = -1;
  for (const ResumeEntry& e : saved.entries) {
    // A crawled entry's URL has "//" between the host and its folder.
    if (e.content == FromUtf8(base + "/client/big.bin")) savedOffset = e.currentOffset;
  }
  ASSERT_GT(savedOffset, 0) << ReadFile(resume);

  // Started again: read back, the rest comes from the same literal.
  Child second(args, ChildEnvironment(home));
  ASSERT_EQ(second.Wait(), 0) << second.out() << second.err();
  ExpectTreeIntact(folder, files);
  EXPECT_FALSE(fs::exists(resume));
  // The first run asked for the whole file, the second for the rest only
  // (in HTTP/1.1: nginx's answers name it).
  std::vector<std::string> bigGets;
  for (const std::string& r : nginx.WaitForRequests(1))
    if (r.rfind("GET /client/big.bin ", 0) == 0) bigGets.push_back(r);
  EXPECT_EQ(bigGets, (std::vector<std::string>{
                         "GET /client/big.bin HTTP/1.1 bytes=0-6291460",
                         "GET /client/big.bin HTTP/1.1 bytes=" + std::to_string(savedOffset) +
                             "-6291460"}));
}

// A name with only an AAAA record (::1), asked of dnsmasq through the
// system's resolver files, in a network namespace of the test's own.
TEST(ConsoleIpv6Test, NameWithOnlyAnIpv6Address) {
  std::string unavailable;
  std::thread inside([&] {
    unavailable = testing::EnterPrivateNetwork();
    if (!unavailable.empty()) return;
    TempDir temp;
    const fs::path files = temp.path() / "files";
    const fs::path listings = temp.path() / "listings";
    testing::NginxServer nginx(files.string());
    nginx.ListenOnIpv6Loopback();
    nginx.SetServerDirectives(ListingDirective(listings));
    std::string error;
    ASSERT_TRUE(nginx.Start(&error)) << error;
    const std::string base = "http://v6only.test:" + std::to_string(nginx.port()) + "/";
    WriteTree(files, listings, base);

    testing::NameServer names;
    ASSERT_TRUE(names.Start({"v6only.test,::1"}, temp.path().string(), &error)) << error;
    ASSERT_EQ(names.LookUp("v6only.test"), std::vector<std::string>{"::1"});
    const fs::path folder = temp.path() / "download";
    std::vector<std::string> args = {ConsoleBinary(), "--config-url", base + "vespar.ini",
                                     "--folder", folder.string(), "--no-launch"};
    Child run(names.Wrap(args, {}), ChildEnvironment(temp.path() / "home"));
    ASSERT_EQ(run.Wait(), 0) << run.out() << run.err();
    ExpectTreeIntact(folder, files);
  });
  inside.join();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
}

}  // namespace
}  // namespace vespar
