// vespar-console against Apache httpd and lighttpd in near-stock
// configurations: an empty file (Apache answers its HEAD without a length), a
// name with a blank, a Korean name stored in UTF-8 as these servers store
// names, and a download stopped with Ctrl-C and continued by a second run.


#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/peer_server.h"

namespace vespar {
namespace {

using namespace e2e;
using testing::PeerKind;
using testing::PeerServer;
using testing::OpenToAll;

constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;
constexpr int kRateKiB = 512;

// lighttpd serves ranges to HTTP/1.1 requests only and answers a ranged
// HTTP/1.0 request with the whole file: the continued run asks it again in
// HTTP/1.1.
class ConsolePeerTest : public ::testing::TestWithParam<PeerKind> {};

TEST_P(ConsolePeerTest, StoppedDownloadContinuesAndEveryFileIsIntact) {
  TempDir temp;
  const fs::path files = temp.path() / "files";
  struct Served {
    std::string local;
    std::string content;
  };
  // Stored as the server keeps them: every name in UTF-8.
  const std::vector<Served> served = {
      {"client/big.bin", Pattern(kBigSize, 1)},
      {"client/empty.dat", ""},
      {"client/read me.txt", "read me\r\n"},
      {"client/한글파일.dat", Pattern(5000, 2)},
      {"patch/setup.sh", "#!/bin/sh\necho launched by vespar > launched.txt\n"},
  };
  for (const Served& s : served) WriteFile(files / s.local, s.content);
  // The folder's listing in the publisher's format, served as its index.
  WriteFile(files / "client" / "index.html",
            "<html><head><title>/client/</title></head><body><H1>/client/</H1><hr><pre>"
            "<A HREF=\"/\">[To Parent Directory]</A><br><br>"
            "  1/2/2026  9:00 AM    3145745 <A HREF=\"/client/big.bin\">big.bin</A><br>"
            "  1/2/2026  9:00 AM          0 <A HREF=\"/client/empty.dat\">empty.dat</A><br>"
            "  1/2/2026  9:00 AM          9 <A HREF=\"/client/read%20me.txt\">read me.txt</A><br>"
            "  1/2/2026  9:00 AM       5000 "
            "<A HREF=\"/client/%ED%95%9C%EA%B8%80%ED%8C%8C%EC%9D%BC.dat\">kor</A><br>"
            "</pre><hr></body></html>");
  OpenToAll(files.string());

  PeerServer server(GetParam(), files.string());
  server.SetRateLimit(kRateKiB);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  WriteFile(files / "vespar.ini", "r\r\n" + server.Url("/") +
                                      "\r\nclient/*.*:patch/setup.sh\r\nsetup.sh\r\n");
  OpenToAll(files.string());

  const fs::path folder = temp.path() / "download";
  const std::vector<std::string> args = {ConsoleBinary(), "--config-url",
                                         server.Url("/vespar.ini"), "--folder", folder.string(),
                                         "--overwrite", "yes"};
  {
    Child first(args, ChildEnvironment(temp.path() / "home"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(WaitForFileSize(folder / "client" / "big.bin.tmp", 256 * 1024));
    first.Signal(SIGINT);
    ASSERT_EQ(first.Wait(), 128 + SIGINT) << first.out() << first.err();
  }
  ASSERT_LT(fs::file_size(folder / "client" / "big.bin.tmp"), kBigSize);
  Child second(args, ChildEnvironment(temp.path() / "home"));
  ASSERT_EQ(second.Wait(), 0) << second.out() << second.err();

  EXPECT_TRUE(WaitForFileText(folder / "launched.txt", "launched by vespar\n"));
  std::vector<std::string> expected = {"launched.txt"};
  for (const Served& s : served) {
    SCOPED_TRACE(s.local);
    expected.push_back(s.local);
    EXPECT_EQ(Sha256Of(folder / s.local), Sha256Of(files / s.local));
    EXPECT_EQ(fs::file_size(folder / s.local), s.content.size());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(folder), expected);
  EXPECT_TRUE(PartFilesBelow(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, ConsolePeerTest,
                         ::testing::Values(PeerKind::kApache, PeerKind::kLighttpd),
                         [](const ::testing::TestParamInfo<PeerKind>& info) {
                           return std::string(info.param == PeerKind::kApache ? "Apache"
                                                                              : "Lighttpd");
                         });

}  // namespace
}  // namespace vespar
