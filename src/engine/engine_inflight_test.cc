// Several files in flight: with more than one part at once, the part pool
// takes the next small files while the current one has fewer parts than the
// pool. A pause and a quit reach every file in flight, a file that fails
// holds up none of the others, and each file keeps its own bytes.

#include <set>
#include <string>
#include <vector>

#include "src/engine/engine_test_fixture.h"
#include "tools/serving/fault.h"

namespace vespar::engine_testing {
namespace {

using serving::Fault;
using serving::FaultMethod;

class InFlightTest : public EngineTest {
 protected:
  // Waits until parts of `n` different files have started; the index of the
  // last start, or -1 on a time-out.
  int WaitForFilesInFlight(size_t n) {
    std::set<std::u16string> files;
    int index = -1;
    while (files.size() < n) {
      index = Wait(DLGN_PART_STARTED, static_cast<size_t>(index + 1));
      if (index < 0) return -1;
      files.insert(std::u16string(
          reinterpret_cast<const PartRowRecord*>(sink_->at(index).lParam)->fileName.view()));
    }
    return index;
  }
};

TEST_F(InFlightTest, SmallFilesRunSeveralAtOnceEachIntact) {
  std::vector<std::string> urls;
  for (int i = 0; i < 7; ++i) {
    const std::string path = "/f" + std::to_string(i) + ".bin";
    server_->AddFile(path, TestBytes(20000 + 1000 * i, i + 1));
    urls.push_back(Url(path));
  }
  // Slow enough that the pool fills before the first file ends.
  server_->SetRateLimit(40000);
  parts_.partsAtOnce = 3;
  StartManager();
  ASSERT_TRUE(Download(urls));
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadFile(LocalPath("f" + std::to_string(i) + ".bin")), TestBytes(20000 + 1000 * i, i + 1));
  }
  // Every file is one part; the first three ran at once.
  EXPECT_EQ(Messages(DLGN_PART_STARTED).size(), 7u);
  size_t started = 0;
  for (const Message& m : sink_->Snapshot()) {
    if (m.message == DLGN_ITEM_COMPLETE) break;
    started += m.message == DLGN_PART_STARTED;
  }
  EXPECT_GE(started, 3u) << "parts started before the first file was complete";
  EXPECT_EQ(Messages(DLGN_ITEM_COMPLETE).size(), 7u);
  EXPECT_LE(manager_->WorkerThreadCount(), 3u);
}

TEST_F(InFlightTest, APauseReachesEveryFileInFlightAndTheResumeFinishesEach) {
  for (int i = 0; i < 3; ++i) server_->AddFile("/p" + std::to_string(i) + ".bin", TestBytes(300000, i + 3));
  server_->SetRateLimit(20000);
  parts_.partsAtOnce = 3;
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/p0.bin"), Url("/p1.bin"), Url("/p2.bin")}), 0);
  Post(MGRM_START);
  const int inFlight = WaitForFilesInFlight(3);
  ASSERT_GE(inFlight, 0) << "three files never ran at once";
  Post(MGRM_CANCEL_ALL);
  const int cancelled = Wait(DLGN_CANCELLED, static_cast<size_t>(inFlight));
  ASSERT_GE(cancelled, 0);
  EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
  std::set<std::u16string> stopped;
  for (const Message& m : Messages(DLGN_PART_STARTED)) {
    CPartWorker* part = PartOf(m);
    EXPECT_EQ(part->state.load(), PART_FAILED) << ToUtf8(part->fileName);
    EXPECT_LT(part->currentOffset.load(), 300000);
    stopped.insert(part->fileName);
  }
  EXPECT_EQ(stopped.size(), 3u);

  server_->SetRateLimit(0);
  Post(MGRM_RESUME);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, static_cast<size_t>(cancelled)), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadFile(LocalPath("p" + std::to_string(i) + ".bin")), TestBytes(300000, i + 3));
  EXPECT_EQ(sink_->Count(DLGN_IDLE), 0u);
}

TEST_F(InFlightTest, AQuitReachesEveryFileInFlightAndSavesEachOne) {
  for (int i = 0; i < 3; ++i) server_->AddFile("/q" + std::to_string(i) + ".bin", TestBytes(300000, i + 6));
  server_->SetRateLimit(20000);
  parts_.partsAtOnce = 3;
  std::set<std::u16string> saved;
  store_->onWrite = [&](CDownloadManager& m) {
    for (const auto& part : m.Owned().workers)
      if (part->currentOffset.load() <= part->endOffset) saved.insert(part->sourceUrl);
  };
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/q0.bin"), Url("/q1.bin"), Url("/q2.bin")}), 0);
  Post(MGRM_START);
  ASSERT_GE(WaitForFilesInFlight(3), 0) << "three files never ran at once";
  manager_->Quit();
  EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
  for (const Message& m : Messages(DLGN_PART_STARTED))
    EXPECT_NE(PartOf(m)->state.load(), PART_TRANSFERRING);
  // The resume file written at the end names a part of each of them.
  EXPECT_EQ(saved.size(), 3u);
}

TEST_F(InFlightTest, AFileThatFailsHoldsUpNoneOfTheOthers) {
  static const struct {
    const char* name;
    int failing;  // the index of the file whose GET fails
  } kCases[] = {{"the first file", 0}, {"a file in the middle", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) {
      const std::string path = "/e" + std::to_string(i) + ".bin";
      server_->AddFile(path, TestBytes(5000 + i, i + 9));
      urls.push_back(Url(path));
    }
    Fault missing;
    missing.method = FaultMethod::kGet;
    missing.status = 404;
    server_->SetFault("/e" + std::to_string(c.failing) + ".bin", missing);
    parts_.partsAtOnce = 2;
    StartManager();
    ASSERT_EQ(ProbeAll(urls), 0);
    Post(MGRM_START);
    // The failing file waits for a resume; every other file is fetched and
    // the manager says it has nothing left running.
    ASSERT_GE(Wait(DLGN_IDLE), 0);
    EXPECT_GE(Messages(DLGN_ERROR).size(), 1u);
    std::set<std::u16string> complete;
    for (const Message& m : Messages(DLGN_ITEM_COMPLETE))
      complete.insert(*reinterpret_cast<const std::u16string*>(m.lParam));
    EXPECT_EQ(complete.size(), 4u);
    for (int i = 0; i < 5; ++i) {
      if (i == c.failing) continue;
      EXPECT_EQ(ReadFile(LocalPath("e" + std::to_string(i) + ".bin.tmp")), TestBytes(5000 + i, i + 9))
          << i;
    }
    EXPECT_EQ(sink_->Count(DLGN_ALL_COMPLETE), 0u);
  }
}

}  // namespace
}  // namespace vespar::engine_testing
