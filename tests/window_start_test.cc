// vespar-downloader started where it cannot show its window, or asked for
// its help: it says so in one line and ends, without a crash report.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

std::string WindowBinary() { return (BinaryDir() / "bin" / "vespar-downloader").string(); }

// Our environment without any display or platform choice, plus `extra`.
std::vector<std::string> WithoutDisplay(const fs::path& home,
                                        const std::map<std::string, std::string>& extra = {}) {
  std::vector<std::string> env;
  for (const std::string& e : ChildEnvironment(home, extra)) {
    const std::string name = e.substr(0, e.find('='));
    if ((name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM") &&
        extra.count(name) == 0)
      continue;
    env.push_back(e);
  }
  return env;
}

// The crash report is written beside the log: in the program's folder here.
fs::path CrashReportPath() { return BinaryDir() / "bin" / "RiVizaVudiduve.dmp"; }

TEST(WindowStartTest, WithoutADisplayOrForHelpItSaysSoAndEnds) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // a part of its one line on standard error
  } kCases[] = {
      {"no display", {}, {}, 1, "", "no display to open the window on"},
      {"a display nobody serves", {}, {{"DISPLAY", ":93"}}, 1, "",
       "the window cannot be opened ("},
      {"help", {"--help"}, {}, 0, "Usage: vespar-downloader\n", ""},
      {"version", {"--version"}, {}, 0, "vespar-downloader 1.0.0\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::error_code ignored;
    const auto before = fs::exists(CrashReportPath())
                            ? fs::last_write_time(CrashReportPath(), ignored)
                            : fs::file_time_type::min();
    std::vector<std::string> argv = {WindowBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child window(argv, WithoutDisplay(temp.path(), c.env));
    ASSERT_TRUE(window.started());
    EXPECT_EQ(window.Wait(30000), c.status) << window.err();
    EXPECT_EQ(window.out().rfind(c.out, 0), 0u) << window.out();
    if (*c.err != '\0') {
      EXPECT_NE(window.err().find(c.err), std::string::npos) << window.err();
      EXPECT_NE(window.err().find("vespar-console"), std::string::npos) << window.err();
      EXPECT_EQ(std::count(window.err().begin(), window.err().end(), '\n'), 1) << window.err();
    } else {
      EXPECT_EQ(window.err(), "");
    }
    const auto after = fs::exists(CrashReportPath())
                           ? fs::last_write_time(CrashReportPath(), ignored)
                           : fs::file_time_type::min();
    EXPECT_EQ(after, before) << "a crash report was written";
  }
}

// Started while the console downloads, the window says that a download is
// already running and names the console's lock, instead of ending without a word.
TEST(WindowStartTest, WhileTheConsoleDownloadsItSaysADownloadIsRunning) {
  TempDir temp;
  TestServer server;
  ASSERT_TRUE(server.Start());
  server.AddFile("/files/big.dat", std::string(1 << 20, 'x'));
  server.AddFile("/vespar.ini", "r\r\n" + server.Url("/") + "\r\nfiles/big.dat\r\n\r\n");
  serving::Fault stall;
  stall.method = serving::FaultMethod::kGet;
  stall.stall_before_head = true;
  server.SetFault("/files/big.dat", stall);
  const fs::path home = temp.path() / "home";
  Child console({ConsoleBinary(), "--config-url", server.Url("/vespar.ini"), "--folder",
                 (temp.path() / "download").string(), "--no-launch"},
                ChildEnvironment(home));
  // Configuration, probe, then the ranged GET that stalls: the lock is held.
  ASSERT_TRUE(server.WaitForRequests(3, 30000));

  // The box cannot be clicked away offscreen; its text comes on standard
  // error as well, and the test ends the window then.
  Child window({WindowBinary()},
               WithoutDisplay(home, {{"QT_QPA_PLATFORM", "offscreen"},
                                     {"VESPAR_CONFIG_URL", server.Url("/vespar.ini")}}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string err;
  while (err.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    window.Wait(200);  // reads what comes meanwhile
    err = window.err();
  }
  EXPECT_NE(err.find("vespar-downloader: A download is already running (vespar-console"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("lock /"), std::string::npos) << err;
  EXPECT_NE(err.find("Vespar Downloader.lock)"), std::string::npos) << err;
  window.Signal(SIGTERM);
  console.Signal(SIGTERM);
  EXPECT_EQ(console.Wait(20000), 128 + SIGTERM);
}

}  // namespace
}  // namespace vespar
