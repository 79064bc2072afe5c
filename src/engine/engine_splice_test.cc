// The zero-copy receive (socket, pipe, part file) against file systems that
// refuse it or fail under it: the bytes that reach the file are the ones
// counted, a refusal falls back to the ordinary receive without losing a
// byte, and a refusal by the kernel (EINVAL) turns the zero-copy receive off
// for the rest of the run of the program.

#include <errno.h>

#include <atomic>

#include "src/engine/engine_test_fixture.h"
#include "src/net/splice_receive.h"

namespace vespar::engine_testing {
namespace {

// Splices through the real file system until `budget` bytes went that way,
// then writes up to the budget and fails with `error`.
class SpliceFaults : public PosixFileSystem {
 public:
  SpliceFaults(int64_t budget, int error) : budget_(budget), error_(error) {}
  int WriteFromPipe(int pipeFd, size_t size, int fd, int64_t offset, size_t* written) override {
    calls_.fetch_add(1);
    const int64_t left = budget_.fetch_sub(static_cast<int64_t>(size));
    if (left >= static_cast<int64_t>(size))
      return PosixFileSystem::WriteFromPipe(pipeFd, size, fd, offset, written);
    *written = 0;
    if (left > 0) {
      if (int result = PosixFileSystem::WriteFromPipe(pipeFd, static_cast<size_t>(left), fd,
                                                      offset, written))
        return result;
    }
    return error_;
  }
  void Clear() { budget_ = int64_t{1} << 60; }
  int calls() const { return calls_.load(); }

 private:
  std::atomic<int64_t> budget_;
  const int error_;
  std::atomic<int> calls_{0};
};

class SpliceTest : public EngineTest {
 protected:
  void TearDown() override {
    EngineTest::TearDown();
    ResetSpliceRefusalForTesting();
  }
};

TEST_F(SpliceTest, RefusedOrFailedSplicesKeepTheFileTrue) {
  if (!SpliceEnabled()) GTEST_SKIP() << "the zero-copy receive is switched off";
  static const struct {
    const char* name;
    int64_t budget;   // bytes spliced before the fault
    int error;
    bool completes;   // else the part fails with the write error, then resumes
    bool spliceAfter;  // whether the program still splices after the run
  } kCases[] = {
      {"the file system refuses at once (EINVAL)", 0, EINVAL, true, false},
      {"the file system refuses in mid-file (EINVAL)", 300000, EINVAL, true, false},
      {"the file system offers none (ENOSYS)", 0, ENOSYS, true, true},
      {"the disk fills up in mid-splice", 300000, ENOSPC, false, true},
  };
  const std::string content = TestBytes(3 << 20, 17);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SpliceFaults disk(c.budget, c.error);
    [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
    SetFileSystem(&disk);
    server_->AddFile("/a.bin", content);
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
    Post(MGRM_START);
    if (c.completes) {
      ASSERT_GE(Wait(DLGN_ALL_COMPLETE), 0);
    } else {
      int error = Wait(DLGN_ERROR);
      ASSERT_GE(error, 0);
      EXPECT_EQ(sink_->at(error).lParam, kErrorWriteFailed);
      CPartWorker* part = PartOf(sink_->at(error));
      EXPECT_EQ(part->writeError.load(), c.error);
      int idle = Wait(DLGN_IDLE, error);
      ASSERT_GE(idle, 0);
      // What is counted is what is on disk (the body bytes that came with
      // the head were written without a splice), and it is the source's.
      const int64_t onDisk = static_cast<int64_t>(ReadFile(LocalPath("a.bin.tmp")).size());
      EXPECT_GE(onDisk, c.budget);
      EXPECT_EQ(part->currentOffset.load(), onDisk);
      EXPECT_EQ(manager_->TotalWritten(), onDisk);
      EXPECT_TRUE(ReadFile(LocalPath("a.bin.tmp")) == content.substr(0, onDisk));
      disk.Clear();
      Post(MGRM_RESUME);
      ASSERT_GE(Wait(DLGN_ALL_COMPLETE, idle), 0);
      EXPECT_EQ(GetRanges("/a.bin").back(), "bytes=" + std::to_string(onDisk) + "-" +
                                                std::to_string(content.size() - 1));
    }
    EXPECT_GT(disk.calls(), 0);
    EXPECT_TRUE(ReadFile(LocalPath("a.bin")) == content);
    EXPECT_EQ(manager_->TotalWritten(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(SpliceEnabled(), c.spliceAfter);
    TearDown();  // the manager goes before the disk it writes to
    SetUp();
  }
}

}  // namespace
}  // namespace vespar::engine_testing
