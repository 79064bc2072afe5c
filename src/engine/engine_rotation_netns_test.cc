// Source rotation end to end. A URL without a port is needed (a host token
// with a port is never rotated), so the test program enters a network
// namespace of its own, with only its loopback, and serves on port 80 of
// 127.0.0.2 and 127.0.0.3. This file has its own main(): the namespace must
// be entered before any thread exists.

#include <arpa/inet.h>

#include "src/engine/engine_test_fixture.h"
#include "src/engine/file_hash.h"
#include "src/net/target_encoding.h"
#include "tests/support/console_runner.h"
#include "tools/serving/fault.h"

namespace vespar::engine_testing {
namespace {

std::string g_namespace_error;  // empty when the namespace is ready

class RotationTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!g_namespace_error.empty())
      GTEST_SKIP() << "no network namespace of our own: " << g_namespace_error;
    server_options_.addresses = {{"127.0.0.2", serving::AddressMode::kServe},
                                 {"127.0.0.3", serving::AddressMode::kRefuse}};
    server_options_.port = 80;
    EngineTest::SetUp();
    resolver_.Add("files.test",
                  {IpAddress::V4(inet_addr("127.0.0.2")), IpAddress::V4(inet_addr("127.0.0.3"))});
    SetResolver(&resolver_);
  }
  void TearDown() override {
    if (!g_namespace_error.empty()) return;
    EngineTest::TearDown();
  }

  StaticResolver resolver_;
};

// What the item's host is known for (names in UTF-8, ranges in HTTP/1.1,
// keeping connections) goes with the part to whichever address it connects
// to.
TEST_F(RotationTest, RestartsGoToTheNextAddressWhileThePartKeepsItsIdentity) {
  static const struct {
    const char* label;
    const char* name;     // UTF-8
    const char* encoded;  // as the request target holds it
    bool http11Host;      // an earlier item found the host serves ranges in HTTP/1.1 only
    const char* statusVersion;  // what the server's answers name
  } kCases[] = {
      {"ASCII name", "a.bin", "a.bin", false, "HTTP/1.0"},
      // The server keeps names in UTF-8: the probe finds it out, and the
      // restart on another address asks in UTF-8 straight away.
      {"name in UTF-8", "\xED\x95\x9C\xEA\xB8\x80.bin", "%ED%95%9C%EA%B8%80.bin", false,
       "HTTP/1.0"},
      {"host of HTTP/1.1 ranges", "a.bin", "a.bin", true, "HTTP/1.0"},
      // The probe's answer named HTTP/1.1: both ranges ask to keep their
      // connection, the one to the address too.
      {"host that keeps connections", "a.bin", "a.bin", false, "HTTP/1.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TearDown();
    server_options_.status_version = c.statusVersion;
    SetUp();
    ForgetTargetEncodingsForTesting();
    const std::string path = std::string("/pub/") + c.name;
    const std::string content = TestBytes(60000, 31);
    server_->AddFile(path, content);
    // The first transfer breaks off after 1000 bytes.
    serving::Fault fault;
    fault.method = serving::FaultMethod::kGet;
    fault.times = 1;
    fault.cut_after = 1000;
    server_->SetFault(path, fault);
    FolderLayoutFlag = u"r";
    ContentBaseUrl = u"http://files.test/pub/";
    const std::u16string kItem = u"http://files.test/pub/" + FromUtf8(c.name);
    if (c.http11Host) RememberHttp11RangeHost(kItem);
    std::u16string savedIdentity;
    store_->onWrite = [&](CDownloadManager& m) {
      if (!m.Owned().workers.empty()) savedIdentity = m.Owned().workers[0]->sourceUrl;
    };
    // The next picks: 127.0.0.3 (refused), then 127.0.0.2.
    SetRotationCounterForTesting(1);
    StartManager();
    ASSERT_TRUE(Download({ToUtf8(kItem)}));
    EXPECT_EQ(ReadFile(LocalPath(c.name)), content);

    std::vector<std::u16string> sources;
    for (const Message& m : Messages(DLGN_PART_STARTED))
      sources.push_back(std::u16string(reinterpret_cast<PartRowRecord*>(m.lParam)->source.view()));
    EXPECT_EQ(sources, (std::vector<std::u16string>{
                           kItem, u"http://127.0.0.3/pub/" + FromUtf8(c.name),
                           u"http://127.0.0.2/pub/" + FromUtf8(c.name)}));
    CPartWorker* part = PartOf(Messages(DLGN_PART_STARTED)[0]);
    EXPECT_EQ(part->sourceUrl, kItem);
    // Complete, the part no longer keeps the address; the requests below show
    // which one it was.
    EXPECT_TRUE(part->connectUrl.empty());
    EXPECT_EQ(part->localPath, FromUtf8(LocalPath(c.name)));

    // The second transfer went to the address and continued where the
    // first one stopped; its Host line names the item's host.
    std::vector<serving::RequestRecord> gets;
    for (const auto& r : server_->Requests()) {
      if (r.method == "GET") gets.push_back(r);
    }
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].target, std::string("/pub/") + c.encoded);
    EXPECT_EQ(gets[1].target, std::string("/pub/") + c.encoded);
    EXPECT_EQ(gets[1].range, "bytes=1000-59999");
    EXPECT_EQ(gets[1].local_address, "127.0.0.2:80");
    const bool keeps = std::string(c.statusVersion) == "HTTP/1.1";
    const std::string version = c.http11Host || keeps ? "HTTP/1.1" : "HTTP/1.0";
    EXPECT_EQ(gets[0].version, version);
    EXPECT_EQ(gets[1].version, version);
    for (const auto& get : gets)
      EXPECT_EQ(get.raw_head.find("Connection: keep-alive\r\n") != std::string::npos, keeps);
    // The Host line names the item's host, not the address.
    EXPECT_EQ(gets[0].host, "files.test");
    EXPECT_EQ(gets[1].host, "files.test");

    manager_->Quit();
    EXPECT_EQ(savedIdentity, kItem);  // saved under its item URL, not the address
  }
}

// A file whose bytes failed the manifest's check is fetched once more from
// another server of its host: the damage may be that one server's.
class RefetchTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!g_namespace_error.empty())
      GTEST_SKIP() << "no network namespace of our own: " << g_namespace_error;
    server_options_.addresses = {{"127.0.0.2", serving::AddressMode::kServe},
                                 {"127.0.0.3", serving::AddressMode::kServe}};
    server_options_.port = 80;
    EngineTest::SetUp();
    resolver_.Add("files.test",
                  {IpAddress::V4(inet_addr("127.0.0.2")), IpAddress::V4(inet_addr("127.0.0.3"))});
    SetResolver(&resolver_);
  }
  void TearDown() override {
    if (!g_namespace_error.empty()) return;
    EngineTest::TearDown();
    ManifestInUse = false;
    ManifestDigests.clear();
  }

  StaticResolver resolver_;
};

TEST_F(RefetchTest, ASecondFetchAfterAMismatchTriesAnotherAddressFirst) {
  const std::string content = TestBytes(60000, 17);
  server_->AddFile("/pub/a.bin", content);
  // The first GET is answered with other bytes of the right length.
  serving::Fault fault;
  fault.method = serving::FaultMethod::kGet;
  fault.times = 1;
  fault.raw_response = "HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n" + TestBytes(60000, 18);
  server_->SetFault("/pub/a.bin", fault);
  FolderLayoutFlag = u"r";
  ContentBaseUrl = u"http://files.test/pub/";
  const std::u16string kItem = u"http://files.test/pub/a.bin";
  Sha256 hash;
  hash.Update(content.data(), content.size());
  ManifestInUse = true;
  ManifestDigests = {{kItem, hash.Finish()}};
  SetRotationCounterForTesting(0);

  StartManager();
  ASSERT_TRUE(Download({ToUtf8(kItem)}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
  std::vector<serving::RequestRecord> gets;
  for (const auto& r : server_->Requests())
    if (r.method == "GET") gets.push_back(r);
  ASSERT_EQ(gets.size(), 2u);
  // By name the first address; once more, the other one, still for the
  // listed host.
  EXPECT_EQ(gets[0].local_address, "127.0.0.2:80");
  EXPECT_EQ(gets[1].local_address, "127.0.0.3:80");
  EXPECT_EQ(gets[1].host, "files.test");
  EXPECT_EQ(gets[1].range, "bytes=0-59999");
}

}  // namespace
}  // namespace vespar::engine_testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vespar::engine_testing::g_namespace_error = vespar::testing::EnterPrivateNetwork();
  return RUN_ALL_TESTS();
}
