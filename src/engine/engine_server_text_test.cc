// Text a server sends reaches the log only as part of one line: a status line
// holding a bare line feed cannot start a line of its own.

#include <filesystem>

#include "src/engine/engine_test_fixture.h"
#include "tools/serving/fault.h"

namespace vespar::engine_testing {
namespace {

using serving::Fault;
using serving::FaultMethod;

TEST_F(EngineTest, StatusLineWithABareLineFeedStaysOneLogLine) {
  server_->AddFile("/a.bin", TestBytes(5000, 7));
  Fault fault;
  fault.method = FaultMethod::kGet;
  fault.raw_response = "HTTP/1.0 416 Bad\n2026/01/01 00:00:00 forged\x1b[2J\r\n\r\n";
  fault.times = 1;
  server_->SetFault("/a.bin", fault);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_IDLE), 0);

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/log"))
    log += ReadFile(entry.path().string());
  EXPECT_NE(log.find("refused (416): HTTP/1.0 416 Bad\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\n2026/01/01 00:00:00 forged"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

}  // namespace
}  // namespace vespar::engine_testing
