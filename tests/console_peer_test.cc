// vespar-console against stock web servers in near-stock configurations, one
// table: nginx, Apache httpd, lighttpd, Caddy, BusyBox httpd, webfs,
// mini_httpd and Python's http.server. Each serves a tree with an empty file,
// a name with a blank, a Korean name stored in UTF-8 as these servers store
// names, and a file of several parts; the folder is crawled from the server's
// own listing (BusyBox httpd writes none: it serves the publisher's listing as
// the folder's index). The download is stopped with Ctrl-C in the middle of
// the large file and continued by a second run; Python's server, which
// honours no range, downloads in one run and must still end intact.

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/peer_server.h"
#include "tests/support/throttled_relay.h"

namespace vespar {
namespace {

using namespace e2e;
using testing::OpenToAll;
using testing::PeerKind;
using testing::PeerServer;
using testing::ThrottledRelay;

constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;
// What the servers send per connection during the first run: slow enough to
// stop it in the middle of the large file.
constexpr int64_t kThrottledBytesPerSecond = 256 * 1024;
constexpr int64_t kStopAfterBytes = 512 * 1024;

// The publisher's listing of client/, for a server that writes none.
constexpr const char* kPublisherListing =
    "<html><head><title>/client/</title></head><body><H1>/client/</H1><hr><pre>"
    "<A HREF=\"/\">[To Parent Directory]</A><br><br>"
    "  1/2/2026  9:00 AM    3145745 <A HREF=\"/client/big.bin\">big.bin</A><br>"
    "  1/2/2026  9:00 AM          0 <A HREF=\"/client/empty.dat\">empty.dat</A><br>"
    "  1/2/2026  9:00 AM          9 <A HREF=\"/client/read%20me.txt\">read me.txt</A><br>"
    "  1/2/2026  9:00 AM       5000 "
    "<A HREF=\"/client/%ED%95%9C%EA%B8%80%ED%8C%8C%EC%9D%BC.dat\">kor</A><br>"
    "</pre><hr></body></html>";

struct Peer {
  PeerKind kind;
  bool ownListing;  // the folder is crawled from the server's own listing
  bool subFolder;   // a sub-folder beside the files, marked as one in the listing
  bool stopped;     // stopped in the middle of the large file and continued
};

struct Served {
  std::string local;
  std::string content;
};

// One server of the table; a failed assertion ends this server's run only.
void ListCrawlAndDownload(const Peer& s, const std::vector<Served>& served) {
  TempDir temp;
  ASSERT_TRUE(temp.ok());
  const fs::path files = temp.path() / "files";
  for (const Served& f : served) WriteFile(files / f.local, f.content);
  if (s.subFolder) WriteFile(files / "client" / "sub" / "deep.dat", "not listed");
  if (!s.ownListing) WriteFile(files / "client" / "index.html", kPublisherListing);

  PeerServer server(s.kind, files.string());
  server.SetFolderListing(true);
  std::string error;
  OpenToAll(files.string());
  ASSERT_TRUE(server.Start(&error)) << error;
  ThrottledRelay relay(server.port());
  ASSERT_TRUE(relay.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(relay.port()) + "/";
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\nclient/*.*:patch/setup.sh\r\nsetup.sh\r\n");
  OpenToAll(files.string());

  // The list the crawl makes from the server's listing (in the server's
  // order, which differs between servers).
  RunResult list =
      RunConsole(temp.path() / "list-home", {"--list", "--config-url", base + "vespar.ini"});
  ASSERT_EQ(list.status, 0) << list.out << list.err;
  std::vector<std::string> listed;
  for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1)
    listed.push_back(list.out.substr(at, end - at));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        base + "/client/big.bin", base + "/client/empty.dat",
                        base + "/client/read me.txt", base + "/client/한글파일.dat",
                        base + "patch/setup.sh"}));

  const fs::path folder = temp.path() / "download";
  const std::vector<std::string> args = {ConsoleBinary(), "--config-url", base + "vespar.ini",
                                         "--folder",      folder.string(),
                                         "--overwrite",   "yes",
                                         "--parts",       "3"};
  if (s.stopped) {
    relay.SetRate(kThrottledBytesPerSecond);
    Child first(args, ChildEnvironment(temp.path() / "home"));
    ASSERT_TRUE(first.started());
    // Until enough of the large file went through, or the run ended early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    while (!relay.WaitForwarded(kStopAfterBytes, 200)) {
      ASSERT_EQ(first.Wait(0), -1) << "ended before it was stopped\n" << first.out() << first.err();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << first.out() << first.err();
    }
    first.Signal(SIGINT);
    ASSERT_EQ(first.Wait(), 128 + SIGINT) << first.out() << first.err();
    // Stopped in the middle of the large file.
    ASSERT_LT(relay.forwarded(), static_cast<int64_t>(kBigSize));
    ASSERT_TRUE(fs::exists(folder / "client" / "big.bin.tmp"));
    relay.SetRate(0);
  }
  Child run(args, ChildEnvironment(temp.path() / "home"));
  ASSERT_EQ(run.Wait(), 0) << run.out() << run.err();

  EXPECT_TRUE(WaitForFileText(folder / "launched.txt", "launched by vespar\n"));
  std::vector<std::string> expected = {"launched.txt"};
  for (const Served& f : served) {
    SCOPED_TRACE(f.local);
    expected.push_back(f.local);
    EXPECT_EQ(Sha256Of(folder / f.local), Sha256Of(files / f.local));
    EXPECT_EQ(fs::file_size(folder / f.local), f.content.size());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(folder), expected);
  EXPECT_TRUE(PartFilesBelow(folder).empty());
}

TEST(ConsolePeerTest, EveryServerListsCrawlsAndEndsIntact) {
  static const Peer kServers[] = {
      {PeerKind::kNginx, true, true, true},
      {PeerKind::kApache, true, true, true},
      {PeerKind::kLighttpd, true, true, true},
      {PeerKind::kCaddy, true, true, true},
      {PeerKind::kBusybox, false, true, true},
      {PeerKind::kWebfs, true, true, true},
      // mini_httpd lists a sub-folder without its "/", like a file, and
      // sends whole files only: the continued run reads and drops what it has.
      {PeerKind::kMiniHttpd, true, false, true},
      {PeerKind::kPython, true, true, false},
  };
  // Stored as these servers keep them: every name in UTF-8.
  const std::vector<Served> served = {
      {"client/big.bin", Pattern(kBigSize, 1)},
      {"client/empty.dat", ""},
      {"client/read me.txt", "read me\r\n"},
      {"client/한글파일.dat", Pattern(5000, 2)},
      {"patch/setup.sh", "#!/bin/sh\necho launched by vespar > launched.txt\n"},
  };

  for (const Peer& s : kServers) {
    SCOPED_TRACE(PeerServer::Name(s.kind));
    ListCrawlAndDownload(s, served);
  }
}

}  // namespace
}  // namespace vespar
