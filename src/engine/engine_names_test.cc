// Non-ASCII names on both kinds of server: the publisher's, which looks names
// up in the wire code page and sees exactly the requests it always saw, and
// servers that keep names in UTF-8, which are asked again in UTF-8 once.

#include <algorithm>
#include "src/engine/engine_test_fixture.h"
#include "src/net/target_encoding.h"
#include "src/platform/code_page.h"

namespace vespar::engine_testing {
namespace {

TEST_F(EngineTest, KoreanNameIsFoundOnWireCodePageAndUtf8Servers) {
  static const struct {
    const char* name;
    bool utf8_server;
    // Method and decoded path of the Korean file's requests, in order; b.dat's
    // HEAD may go out among them (probes in flight), its GET comes last.
    std::vector<std::string> korean;
  } kCases[] = {
      {"wire code page server", false,
       {"HEAD \xC7\xD1\xB1\xDB.dat", "GET \xC7\xD1\xB1\xDB.dat"}},
      {"UTF-8 server", true,
       {"HEAD \xC7\xD1\xB1\xDB.dat", "HEAD \xED\x95\x9C\xEA\xB8\x80.dat",
        "GET \xED\x95\x9C\xEA\xB8\x80.dat"}},
  };
  const std::string content = TestBytes(30000, 5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ForgetTargetEncodingsForTesting();
    server_->AddFile(c.utf8_server ? ToUtf8(u"/한글.dat") : ToWire(u"/한글.dat"), content);
    server_->AddFile("/b.dat", "bee");
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/") + "한글.dat", Url("/b.dat")}), 0);
    Post(MGRM_START);
    ASSERT_GE(Wait(DLGN_ALL_COMPLETE), 0);
    EXPECT_EQ(ReadFile(LocalPath("한글.dat")), content);
    std::vector<std::string> korean, others;
    for (const auto& r : server_->Requests())
      (r.path == "/b.dat" ? others : korean).push_back(r.method + " " + r.path.substr(1));
    EXPECT_EQ(korean, c.korean);
    EXPECT_EQ(others, (std::vector<std::string>{"HEAD b.dat", "GET b.dat"}));
    // Every file is probed before any is fetched, the Korean one first.
    std::vector<std::string> methods;
    for (const auto& r : server_->Requests()) methods.push_back(r.method);
    EXPECT_TRUE(std::is_partitioned(methods.begin(), methods.end(),
                                    [](const std::string& m) { return m == "HEAD"; }));
    EXPECT_EQ(server_->Requests().back().path, "/b.dat");
  }
  ForgetTargetEncodingsForTesting();
}

}  // namespace
}  // namespace vespar::engine_testing
