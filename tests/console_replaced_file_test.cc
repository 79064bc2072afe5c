// A file the publisher replaces between two runs, against nginx (which names
// its files by ETag and Last-Modified and honours If-Range): the part file of
// the old file is never continued with the new one's bytes.

#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/nginx.h"

namespace vespar {
namespace {

using namespace e2e;

constexpr uintmax_t kMiB = 1 << 20;

// Writes `content` as a new file at `path` (a rename over the old one, as a
// publisher's upload does) dated `age` before now.
void Publish(const fs::path& path, const std::string& content, std::chrono::seconds age) {
  const fs::path staging = path.string() + ".upload";
  WriteFile(staging, content);
  fs::last_write_time(staging, fs::file_time_type::clock::now() - age);
  fs::rename(staging, path);
}

TEST(ConsoleReplacedFileTest, FileReplacedBetweenTwoRunsEndsAsTheNewFile) {
  TempDir temp;
  const fs::path files = temp.path() / "files";
  const fs::path folder = temp.path() / "download";
  const std::string before = Pattern(4 * kMiB, 1);
  const std::string after = Pattern(4 * kMiB, 2);  // same size, other bytes, other date
  Publish(files / "pub" / "big.bin", before, std::chrono::hours(2));

  testing::NginxServer nginx(files.string());
  nginx.SetServerDirectives("    limit_rate 1m;\n");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\npub/big.bin\r\n\r\n");
  const std::vector<std::string> args = {ConsoleBinary(), "--config-url", base + "vespar.ini",
                                         "--folder", folder.string(), "--no-launch"};

  // Stopped with Ctrl-C a quarter of the way.
  {
    Child first(args, ChildEnvironment(temp.path() / "home"));
    ASSERT_TRUE(WaitForFileSize(folder / "pub" / "big.bin.tmp", kMiB));
    first.Signal(SIGINT);
    ASSERT_EQ(first.Wait(), 128 + SIGINT) << first.err();
  }
  Publish(files / "pub" / "big.bin", after, std::chrono::hours(1));

  Child second(args, ChildEnvironment(temp.path() / "home"));
  ASSERT_EQ(second.Wait(), 0) << second.out() << second.err();
  EXPECT_NE(second.out().find("changed on the server: big.bin is downloaded again from the start"),
            std::string::npos)
      << second.out();
  WriteFile(temp.path() / "after.bin", after);
  EXPECT_EQ(Sha256Of(folder / "pub" / "big.bin"), Sha256Of(temp.path() / "after.bin"));
  EXPECT_TRUE(PartFilesBelow(folder).empty());
}

}  // namespace
}  // namespace vespar
