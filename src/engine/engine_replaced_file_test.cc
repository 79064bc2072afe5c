// A file the publisher replaces while a download of it is paused, against
// nginx (ETag, Last-Modified, If-Range): the resumed ranges are answered with
// the whole new file, and the file is started over instead of continued.

#include <chrono>
#include <filesystem>

#include "src/engine/engine_test_fixture.h"
#include "tests/support/nginx.h"

namespace vespar::engine_testing {
namespace {

namespace fs = std::filesystem;

using ReplacedFileTest = EngineTest;

void Publish(const fs::path& path, const std::string& content, std::chrono::seconds age) {
  const fs::path staging = path.string() + ".upload";
  std::ofstream(staging, std::ios::binary) << content;
  fs::last_write_time(staging, fs::file_time_type::clock::now() - age);
  fs::rename(staging, path);
}

TEST_F(ReplacedFileTest, FileReplacedBetweenTheProbeAndTheResumedRangesIsStartedOver) {
  const fs::path files = dir_ + "/files";
  fs::create_directories(files);
  const std::string before = TestBytes(2 << 20, 1);
  const std::string after = TestBytes(2 << 20, 2);  // same size, other bytes, other date
  Publish(files / "big.bin", before, std::chrono::hours(2));
  testing::NginxServer nginx(files.string());
  nginx.SetServerDirectives("    limit_rate 256k;\n");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";

  parts_.partsAtOnce = 2;
  manager_->SetMaxPartSize(1 << 20);
  StartManager();
  ASSERT_EQ(ProbeAll({url}), 0);
  size_t from = sink_->size();
  Post(MGRM_START);
  // Both parts have written some of the old file when the player pauses.
  while (manager_->TotalWritten() < 200000) {
    int progress = Wait(DLGN_PROGRESS, from);
    ASSERT_GE(progress, 0);
    from = static_cast<size_t>(progress) + 1;
  }
  from = sink_->size();
  Post(MGRM_CANCEL_ALL);
  ASSERT_GE(Wait(DLGN_CANCELLED, from), 0);
  ASSERT_GT(manager_->TotalWritten(), 0);

  Publish(files / "big.bin", after, std::chrono::hours(1));
  from = sink_->size();
  Post(MGRM_RESUME);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, from, std::chrono::seconds(60)), 0);
  EXPECT_TRUE(ReadFile(LocalPath("big.bin")) == after);
  std::vector<Message> restarted = Messages(DLGN_ITEM_RESTARTED);
  ASSERT_EQ(restarted.size(), 1u);
  EXPECT_EQ(*reinterpret_cast<std::u16string*>(restarted[0].lParam), u"big.bin");
  EXPECT_TRUE(Messages(DLGN_ERROR).empty());
  // Every byte on disk is the new file's: none was counted twice.
  EXPECT_EQ(manager_->TotalWritten(), static_cast<int64_t>(after.size()));
}

// A part that was complete when the replacement is found fetches its range
// again, from the file's host (the address it had came with its end).
TEST_F(ReplacedFileTest, PartCompleteBeforeTheReplacementIsFetchedAgain) {
  const fs::path files = dir_ + "/files";
  fs::create_directories(files);
  const std::string before = TestBytes(2 << 20, 3);
  const std::string after = TestBytes(2 << 20, 4);
  Publish(files / "big.bin", before, std::chrono::hours(2));
  testing::NginxServer nginx(files.string());
  nginx.SetServerDirectives("    limit_rate 1m;\n");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";

  // Two parts, one at a time: the second starts when the first is complete.
  parts_.partsAtOnce = 1;
  parts_.extraParts = 1;
  manager_->SetMaxPartSize(1 << 20);
  StartManager();
  ASSERT_EQ(ProbeAll({url}), 0);
  size_t from = sink_->size();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_PART_COMPLETE, from, std::chrono::seconds(60)), 0);
  while (manager_->TotalWritten() < (1 << 20) + 100000) {
    int progress = Wait(DLGN_PROGRESS, from);
    ASSERT_GE(progress, 0);
    from = static_cast<size_t>(progress) + 1;
  }
  from = sink_->size();
  Post(MGRM_CANCEL_ALL);
  ASSERT_GE(Wait(DLGN_CANCELLED, from), 0);

  Publish(files / "big.bin", after, std::chrono::hours(1));
  from = sink_->size();
  Post(MGRM_RESUME);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, from, std::chrono::seconds(60)), 0);
  EXPECT_TRUE(ReadFile(LocalPath("big.bin")) == after);
  EXPECT_EQ(Messages(DLGN_ITEM_RESTARTED).size(), 1u);
  // No "host not found" for a part that had given up its address.
  EXPECT_TRUE(Messages(DLGN_ERROR).empty());
  EXPECT_EQ(manager_->TotalWritten(), static_cast<int64_t>(after.size()));
}

// A server without validators (the in-process test server) gets no If-Range.
TEST_F(ReplacedFileTest, ServerWithoutValidatorsGetsNoIfRange) {
  const std::string content = TestBytes(30000, 3);
  server_->AddFile("/a.bin", content);
  parts_.partsAtOnce = 2;
  manager_->SetMaxPartSize(10000);
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
  for (const auto& r : server_->Requests())
    EXPECT_EQ(r.raw_head.find("If-Range"), std::string::npos) << r.raw_head;
}

}  // namespace
}  // namespace vespar::engine_testing
