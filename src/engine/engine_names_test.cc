// Non-ASCII names on both kinds of server: the publisher's, which looks names
// up in the wire code page and sees exactly the requests it always saw, and
// servers that keep names in UTF-8, which are asked again in UTF-8 once.

#include "src/engine/engine_test_fixture.h"
#include "src/net/target_encoding.h"
#include "src/platform/code_page.h"

namespace vespar::engine_testing {
namespace {

TEST_F(EngineTest, KoreanNameIsFoundOnWireCodePageAndUtf8Servers) {
  static const struct {
    const char* name;
    bool utf8_server;
    std::vector<std::string> requests;  // method and decoded path, in order
  } kCases[] = {
      {"wire code page server", false,
       {"HEAD \xC7\xD1\xB1\xDB.dat", "HEAD b.dat", "GET \xC7\xD1\xB1\xDB.dat", "GET b.dat"}},
      {"UTF-8 server", true,
       {"HEAD \xC7\xD1\xB1\xDB.dat", "HEAD \xED\x95\x9C\xEA\xB8\x80.dat", "HEAD b.dat",
        "GET \xED\x95\x9C\xEA\xB8\x80.dat", "GET b.dat"}},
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
    std::vector<std::string> requests;
    for (const auto& r : server_->Requests()) requests.push_back(r.method + " " + r.path.substr(1));
    EXPECT_EQ(requests, c.requests);
  }
  ForgetTargetEncodingsForTesting();
}

}  // namespace
}  // namespace vespar::engine_testing
