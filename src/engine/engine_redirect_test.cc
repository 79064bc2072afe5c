// A file behind a redirect to another host, at the engine's level: the
// ranges go where the probe ended, with that host's Host line and in the
// encoding that host was found to take, while the part keeps the listed URL.

#include "src/engine/engine_test_fixture.h"
#include "src/net/target_encoding.h"

namespace vespar::engine_testing {
namespace {

using RedirectTest = EngineTest;

TEST_F(RedirectTest, RangesGoToWhereTheProbeEndedInThatHostsWays) {
  static const struct {
    const char* label;
    const char* listed;  // the path on the listed host, UTF-8
    const char* local;   // the file's local name
  } kCases[] = {
      {"ASCII name", "/client/a.bin", "a.bin"},
      // The listed host keeps names in UTF-8 too: its redirect answers the
      // question asked again in UTF-8.
      {"name in UTF-8", "/client/\xEA\xB0\x80.bin", "\xEA\xB0\x80.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    ForgetTargetEncodingsForTesting();
    // The other host keeps names in UTF-8: a name asked in the wire code
    // page is not found there, and its ranges must be asked in UTF-8 too.
    serving::TestServer pool{serving::TestServerOptions{}};
    std::string error;
    ASSERT_TRUE(pool.Start(&error)) << error;
    const std::string content = TestBytes(90000, 21);
    pool.AddFile("/pool/\xED\x95\x9C\xEA\xB8\x80.bin", content);
    serving::Fault moved;
    moved.status = 302;
    moved.extra_head_lines = "Location: " + pool.Url("/pool/%ED%95%9C%EA%B8%80.bin") + "\r\n";
    server_->SetFault(c.listed, moved);
    server_->AddFile(c.listed, "not this");

    StartManager();
    const std::string listed = Url(c.listed);
    ASSERT_TRUE(Download({listed}));
    EXPECT_EQ(ReadFile(LocalPath(c.local)), content);
    for (const Message& m : Messages(DLGN_PART_STARTED))
      EXPECT_EQ(ToUtf8(PartOf(m)->sourceUrl), listed);

    size_t ranges = 0;
    const std::string poolUrl = pool.Url("/");
    const std::string poolHost = poolUrl.substr(7, poolUrl.size() - 8);  // "host:port"
    for (const auto& r : pool.Requests()) {
      if (r.method != "GET") continue;
      ++ranges;
      EXPECT_EQ(r.target, "/pool/%ED%95%9C%EA%B8%80.bin");
      EXPECT_EQ(r.host, poolHost);
    }
    EXPECT_EQ(ranges, 1u);
    for (const auto& r : server_->Requests()) EXPECT_NE(r.method, "GET") << r.raw_head;
  }
}

}  // namespace
}  // namespace vespar::engine_testing
