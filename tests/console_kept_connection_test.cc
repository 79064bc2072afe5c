// vespar-console against nginx, which keeps connections: many small files
// in a listed folder share a few connections, and every file arrives intact.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/nginx.h"

namespace vespar {
namespace {

using namespace e2e;

TEST(ConsoleKeptConnectionTest, SmallFilesShareAFewConnections) {
  TempDir temp;
  const fs::path files = temp.path() / "files";
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i)
    WriteFile(files / "client" / ("f" + std::to_string(i) + ".dat"), Pattern(500 + 61 * i, i));

  testing::NginxServer nginx(files.string());
  nginx.SetServerDirectives("    autoindex on;\n");
  nginx.SetLogFields(" $connection");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\nclient/*.*\r\nclient/f0.dat\r\n");

  const fs::path folder = temp.path() / "down";
  RunResult run = RunConsole(temp.path() / "home",
                             {"--config-url", base + "vespar.ini", "--folder", folder.string(),
                              "--overwrite", "yes", "--no-launch"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "client/f" + std::to_string(i) + ".dat";
    EXPECT_EQ(Sha256Of(folder / name), Sha256Of(files / name)) << name;
  }
  EXPECT_TRUE(PartFilesBelow(folder).empty());

  // A HEAD and a GET a file; nginx's answers name HTTP/1.1, so all but the
  // first few HEADs ask to keep their connections, and they are kept.
  std::map<std::string, int> asked;  // "HEAD"/"GET" -> count
  std::set<std::string> connections;
  size_t http10 = 0;
  for (const std::string& line : nginx.WaitForRequests(2 * kFiles)) {
    if (line.find(" /client/f") == std::string::npos) continue;
    asked[line.substr(0, line.find(' '))]++;
    connections.insert(line.substr(line.rfind(' ') + 1));
    http10 += line.find(" HTTP/1.0 ") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(asked["HEAD"], kFiles);
  EXPECT_EQ(asked["GET"], kFiles);
  EXPECT_LE(http10, 4u);
  EXPECT_LE(connections.size(), static_cast<size_t>(kFiles / 4)) << connections.size();
}

}  // namespace
}  // namespace vespar
