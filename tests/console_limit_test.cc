// vespar-console's --limit-rate against nginx: the whole download keeps to
// the limit, and waiting for it costs no processor time.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/console_e2e.h"
#include "tests/support/nginx.h"

namespace vespar {
namespace {

using namespace e2e;

TEST(ConsoleLimitTest, TwentyMiBAtTwoMiBPerSecondTakeTenSeconds) {
  TempDir temp;
  const fs::path files = temp.path() / "files";
  // 20 << 20 is 20,971,520 bytes, so at the 2 MiB a second asked for below the transfer should
  // take ten seconds.
  const std::string content = Pattern(20 << 20, 7);
  WriteFile(files / "big.bin", content);
  // No limit_rate directive is set here, so only the console's own limit slows the transfer.
  testing::NginxServer nginx(files.string());
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
  WriteFile(files / "vespar.ini", "r\r\n" + base + "\r\nbig.bin\r\n\r\n");

  const fs::path folder = temp.path() / "download";
  Child child({ConsoleBinary(), "--config-url", base + "vespar.ini", "--folder", folder.string(),
               "--no-launch", "--limit-rate", "2M"},
              ChildEnvironment(temp.path() / "home"));
  // The clock starts after the child is spawned, so the measured time also covers fetching the
  // configuration.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(child.Wait(), 0) << child.out() << child.err();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(ReadFile(folder / "big.bin") == content);
  // A 5% window on each side: between 9.5 and 10.5 seconds.
  EXPECT_GE(seconds, 10 * 0.95);
  EXPECT_LE(seconds, 10 * 1.05);
  // Under one second of processor time over ten seconds of waiting means the limiter sleeps rather
  // than spins.
  EXPECT_LT(child.cpuSeconds(), 1.0);
}

}  // namespace
}  // namespace vespar
