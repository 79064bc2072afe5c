// Two runs of vespar-console at once: the instance lock is found whatever
// the session variables, and two runs that still reach one download folder
// do not both write into it.

#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tools/serving/test_server.h"

namespace vespar {
namespace {

using namespace e2e;
using serving::TestServer;

class ConsoleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.AddFile("/files/big.dat", std::string(1 << 20, 'x'));
    server_.AddFile("/vespar.ini", "r\r\n" + server_.Url("/") + "\r\nfiles/big.dat\r\n\r\n");
    // The first run stalls in its transfer and holds what it holds.
    serving::Fault stall;
    stall.method = serving::FaultMethod::kGet;
    stall.stall_before_head = true;
    server_.SetFault("/files/big.dat", stall);
  }

  std::vector<std::string> Args() const {
    return {"--config-url", server_.Url("/vespar.ini"), "--folder", folder().string(),
            "--no-launch"};
  }
  fs::path folder() const { return temp_.path() / "download"; }

  // Starts a first run in `home` and waits until its transfer has begun.
  std::unique_ptr<Child> StartFirst(const fs::path& home,
                                    const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> args = Args();
    args.insert(args.begin(), ConsoleBinary());
    auto child = std::make_unique<Child>(args, ChildEnvironment(home, env));
    // Configuration, probe, then the ranged GET that stalls.
    EXPECT_TRUE(server_.WaitForRequests(3, 30000));
    return child;
  }

  TempDir temp_;
  TestServer server_;
};

// A start from the desktop has XDG_RUNTIME_DIR, one from cron, su or ssh
// often none: both find the same lock. Both runs use the user's own lock
// folder here, not one of the test's.
TEST_F(ConsoleInstanceTest, LockIsFoundWithoutTheSessionVariables) {
  const fs::path home = temp_.path() / "home";
  std::unique_ptr<Child> first = StartFirst(home, {{"VESPAR_INSTANCE_DIR", ""}});
  RunResult second =
      RunConsole(home, Args(), {{"XDG_RUNTIME_DIR", ""}, {"VESPAR_INSTANCE_DIR", ""}});
  EXPECT_EQ(second.status, 3) << second.out << second.err;
  EXPECT_EQ(second.err.rfind("vespar-console: Vespar Downloader is already running (lock ", 0), 0u)
      << second.err;
  EXPECT_EQ(server_.RequestCount("/files/big.dat"), 2u);  // the first run's probe and GET
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(20000), 128 + SIGTERM) << first->err();
}

// Two runs that the instance lock does not keep apart (another user's view
// of /tmp, another machine on a shared disk; here another instance folder
// and another resume file) but that reach the same download folder: the
// second writes nothing there and says why.
TEST_F(ConsoleInstanceTest, SecondRunIntoTheSameFolderWritesNothing) {
  std::unique_ptr<Child> first = StartFirst(temp_.path() / "first");
  RunResult second = RunConsole(temp_.path() / "second", Args());
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("Another run is downloading into this folder"), std::string::npos)
      << second.err;
  // Only the first run's ranged GET reached the file.
  size_t gets = 0;
  for (const auto& r : server_.Requests())
    if (r.method == "GET" && r.path == "/files/big.dat") ++gets;
  EXPECT_EQ(gets, 1u);
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(20000), 128 + SIGTERM) << first->err();
}

}  // namespace
}  // namespace vespar
