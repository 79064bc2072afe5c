// The speed limit: its schedule on its own, and downloads through the real
// manager and range workers that keep to it, share it between parts, take a
// change while they run and never count a wait for it as a stall.

#include "src/engine/rate_limit.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "src/engine/engine_test_fixture.h"

namespace vespar::engine_testing {
namespace {

using std::chrono::milliseconds;
using Clock = RateLimit::Clock;

TEST(RateLimitTest, WithoutALimitNothingWaitsAndEveryReceiveIsWhole) {
  RateLimit limit;
  limit.Take(1 << 30);
  EXPECT_EQ(limit.WaitMs(), 0);
  EXPECT_EQ(limit.Slice(262144), 262144u);
}

// Each case takes bytes at the schedule's start and looks at the wait a
// moment later.
TEST(RateLimitTest, TheScheduleRunsAtMostTheBurstAhead) {
  static const struct {
    int64_t limit;
    size_t taken;
    int lookAfterMs;
    int waitMs;
  } kCases[] = {
      {1000, 50, 0, 0},        // 50 ms of budget: within the burst
      {1000, 100, 0, 0},       // exactly the burst
      {1000, 300, 0, 200},     // 300 ms of budget, 100 of them allowed ahead
      {1000, 300, 150, 50},    // part of that time has passed
      {1000, 300, 400, 0},     // all of it has
      {1000, 2000, 0, RateLimit::kLongestWaitMs},  // long waits look again
      {1 << 20, 1 << 19, 0, 250},                   // 500 ms of 1 MiB/s
  };
  for (const auto& c : kCases) {
    RateLimit limit;
    limit.Set(c.limit);
    const Clock::time_point start = Clock::now();
    limit.Take(c.taken, start);
    EXPECT_EQ(limit.WaitMs(start + milliseconds(c.lookAfterMs)), c.waitMs)
        << c.limit << " B/s, " << c.taken << " bytes, looked after " << c.lookAfterMs << " ms";
  }
}

// Waiting workers are served in the order they came: the one that just
// received goes behind the others, even when the budget would let it in.
TEST(RateLimitTest, WaitingWorkersAreServedInTurn) {
  RateLimit limit;
  limit.Set(16 << 10);  // slices of 1 KiB, 62.5 ms each
  const Clock::time_point start = Clock::now();
  const uint64_t first = limit.Enter();
  const uint64_t second = limit.Enter();
  EXPECT_EQ(limit.WaitMs(first, start), 0) << "the budget is there and no one is ahead";
  EXPECT_EQ(limit.WaitMs(second, start), 63) << "one slice behind the first";
  limit.Leave(first);
  limit.Take(1024, start);
  // The first is back at once, with budget left within the burst: the second
  // goes first all the same.
  const uint64_t again = limit.Enter();
  EXPECT_EQ(limit.WaitMs(second, start), 0);
  EXPECT_GT(limit.WaitMs(again, start), 0);
  limit.Leave(second);
  EXPECT_EQ(limit.WaitMs(again, start), 0);
  limit.Leave(again);
  // Without a limit no ticket waits.
  limit.Set(0);
  const uint64_t a = limit.Enter();
  const uint64_t b = limit.Enter();
  EXPECT_EQ(limit.WaitMs(b, start), 0);
  limit.Leave(a);
  limit.Leave(b);
}

TEST(RateLimitTest, SlicesAreAFractionOfTheLimit) {
  RateLimit limit;
  limit.Set(2 << 20);
  EXPECT_EQ(limit.Slice(262144), 131072u);  // 1/16 s of 2 MiB/s
  EXPECT_EQ(limit.Slice(4096), 4096u);      // never more than asked
  limit.Set(1000);
  EXPECT_EQ(limit.Slice(262144), 512u);     // never less than 512 bytes
}

TEST(RateLimitTest, AChangeStartsTheScheduleAgain) {
  RateLimit limit;
  limit.Set(1000);
  limit.Take(100000);  // 100 s of budget
  EXPECT_GT(limit.WaitMs(), 0);
  limit.Set(1 << 20);
  EXPECT_EQ(limit.WaitMs(), 0);
  limit.Take(100000);
  limit.Set(0);
  EXPECT_EQ(limit.WaitMs(), 0);
}

class RateLimitDownloadTest : public EngineTest {
 protected:
  // Probes and downloads `url` with the limit set first; the seconds it took
  // from the start, or -1 when it did not complete.
  double TimedDownload(const std::string& url, int64_t limit) {
    manager_->SetRateLimit(limit);
    if (ProbeAll({url}) != 0) return -1;
    const size_t from = sink_->size();
    start_ = Clock::now();
    Post(MGRM_START);
    if (Wait(DLGN_ALL_COMPLETE, from, std::chrono::seconds(60)) < 0) return -1;
    return Seconds(Clock::now());
  }
  double Seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - start_).count();
  }
  Clock::time_point start_;
};

// The limit is the whole download's, however many parts share it, and the
// parts share it evenly: equal parts end together.
TEST_F(RateLimitDownloadTest, OneAndThreePartsKeepToTheLimitAndShareIt) {
  static const struct {
    int partsAtOnce;
  } kCases[] = {{1}, {3}};
  constexpr int64_t kRate = 2 << 20;
  constexpr size_t kSize = 20 << 20;  // 10 s at the limit
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.partsAtOnce);
    TearDown();
    SetUp();
    const std::string content = TestBytes(kSize, 3);
    server_->AddFile("/files/big.bin", content);
    parts_ = PartCounts{c.partsAtOnce, 0};
    manager_->SetMaxPartSize(8 << 20);  // three parts of about 6.7 MiB
    StartManager();
    const double seconds = TimedDownload(Url("/files/big.bin"), kRate);
    ASSERT_GT(seconds, 0);
    EXPECT_EQ(ReadFile(LocalPath("big.bin")), content);
    const double ideal = static_cast<double>(kSize) / kRate;
    EXPECT_GE(seconds, ideal * 0.95);
    // Within 5% above as well, where the machine keeps up (the sanitizer
    // builds run this test too, slower, but 2 MiB/s is far below their pace).
    EXPECT_LE(seconds, ideal * 1.05);
    std::vector<double> ends;  // when each part ended
    const std::vector<Message> seen = sink_->Snapshot();
    for (size_t i = 0; i < seen.size(); ++i) {
      if (seen[i].message == DLGN_PART_COMPLETE) ends.push_back(Seconds(sink_->TimeOf(i)));
    }
    ASSERT_EQ(ends.size(), static_cast<size_t>(c.partsAtOnce));
    // Shared evenly: the first part ends late, not after a third of the time.
    EXPECT_GE(*std::min_element(ends.begin(), ends.end()), seconds * 0.8);
  }
}

TEST_F(RateLimitDownloadTest, AChangeWhileRunningAppliesAtOnce) {
  const std::string content = TestBytes(8 << 20, 4);
  server_->AddFile("/files/big.bin", content);
  StartManager();
  manager_->SetRateLimit(256 << 10);  // 32 s for the whole file
  ASSERT_EQ(ProbeAll({Url("/files/big.bin")}), 0);
  const size_t from = sink_->size();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_PART_STARTED, from), 0);
  std::this_thread::sleep_for(milliseconds(1000));
  // About a second's worth at the limit, and certainly not the whole file.
  const int64_t before = manager_->TotalWritten();
  EXPECT_LT(before, 1 << 20);
  const auto lifted = Clock::now();
  manager_->SetRateLimit(0);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, from, std::chrono::seconds(20)), 0);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - lifted).count(), 5.0);
  EXPECT_EQ(ReadFile(LocalPath("big.bin")), content);
}

// Waits for the limit are longer than the receive time limit here; none of
// them may end a part as stalled.
TEST_F(RateLimitDownloadTest, AWaitForTheLimitIsNoStall) {
  timings_.receiveMs = 120;
  timings_.headMs = 120;
  const std::string content = TestBytes(24 << 10, 5);
  server_->AddFile("/files/slow.bin", content);
  parts_ = PartCounts{3, 0};
  manager_->SetMaxPartSize(4096);
  StartManager();
  const double seconds = TimedDownload(Url("/files/slow.bin"), 8 << 10);  // 3 s
  ASSERT_GT(seconds, 0);
  EXPECT_GE(seconds, 3 * 0.95);
  EXPECT_TRUE(Messages(DLGN_PART_TIMEOUT).empty());
  EXPECT_EQ(ReadFile(LocalPath("slow.bin")), content);
}

}  // namespace
}  // namespace vespar::engine_testing
