// Completion: final names, the one question about existing files, numbered
// names with the launch name following, and failures that must not be
// reported as success.

#include <errno.h>

#include <fstream>

#include "src/engine/engine_test_fixture.h"

namespace vespar::engine_testing {
namespace {

class CompletionTest : public EngineTest {
 protected:
  void Put(const std::string& relative, const std::string& content) {
    PosixFileSystem().MakeFolders(download_dir_);
    std::ofstream(LocalPath(relative), std::ios::binary) << content;
  }
};

// Each of the three files already in the folder is kept once the one question is answered No. A
// new file takes the first free numbered name: data.bin and data(1).bin both exist, so the new
// data lands in data(2).bin, while setup.sh goes to setup(1).sh.
TEST_F(CompletionTest, KeptFilesStayAndTheNewOnesAreNumbered) {
  Put("setup.sh", "old setup");
  Put("data.bin", "old data");
  Put("data(1).bin", "older data");
  server_->AddFile("/setup.sh", "new setup");
  server_->AddFile("/data.bin", "new data");
  LaunchFileName = u"setup.sh";
  prompt_.Script({PromptAnswer::kNo});
  StartManager();
  ASSERT_TRUE(Download({Url("/setup.sh"), Url("/data.bin")}));

  EXPECT_EQ(ReadFile(LocalPath("setup.sh")), "old setup");
  EXPECT_EQ(ReadFile(LocalPath("setup(1).sh")), "new setup");
  EXPECT_EQ(ReadFile(LocalPath("data.bin")), "old data");
  EXPECT_EQ(ReadFile(LocalPath("data(1).bin")), "older data");
  EXPECT_EQ(ReadFile(LocalPath("data(2).bin")), "new data");
  // One question covers every existing file of the run, not one per file.
  ASSERT_EQ(prompt_.asked().size(), 1u);  // asked once for both files
  EXPECT_EQ(prompt_.asked()[0].text, u"동일한 파일이 있습니다 덮어쓰시겠습니까?");
  EXPECT_EQ(prompt_.asked()[0].caption, u"알림");
  EXPECT_EQ(prompt_.asked()[0].buttons, PromptButtons::kYesNo);
  // The numbered copy is the one to start.
  EXPECT_EQ(LaunchFileName, u"setup(1).sh");
  std::string launch;
  ASSERT_TRUE(manager_->LaunchPath(&launch));
  EXPECT_EQ(launch, LocalPath("setup(1).sh"));
}

TEST_F(CompletionTest, YesOverwritesEveryExistingFile) {
  Put("a.bin", "old a");
  Put("b.bin", "old b");
  server_->AddFile("/a.bin", "new a");
  server_->AddFile("/b.bin", "new b");
  prompt_.Script({PromptAnswer::kYes});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin"), Url("/b.bin")}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), "new a");
  EXPECT_EQ(ReadFile(LocalPath("b.bin")), "new b");
  EXPECT_FALSE(Exists("a(1).bin"));
  EXPECT_EQ(prompt_.asked().size(), 1u);
}

// The question is asked only when a final name is already taken.
TEST_F(CompletionTest, NoQuestionWithoutExistingFiles) {
  server_->AddFile("/a.bin", "a");
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_TRUE(prompt_.asked().empty());
}

// A rename failing with EACCES must surface as DLGN_ERROR with lParam kErrorFinalName and no
// DLGN_ALL_COMPLETE, leaving a.bin.tmp in place. After ClearFaults, a second MGRM_START only names
// the finished part file, as the single logged range shows.
TEST_F(CompletionTest, FailedRenameIsAnErrorAndAStartAgainCompletes) {
  PosixFileSystem real;
  FaultInjectingFileSystem disk(&real);
  // Declared after the file systems, so its destructor runs before theirs.
  [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
  SetFileSystem(&disk);
  server_->AddFile("/a.bin", "content a");
  LaunchFileName = u"a.bin";
  disk.FailRenames(EACCES);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  Post(MGRM_START);
  int error = Wait(DLGN_ERROR);
  ASSERT_GE(error, 0);
  EXPECT_EQ(sink_->at(error).wParam, 0u);
  EXPECT_EQ(sink_->at(error).lParam, kErrorFinalName);
  EXPECT_EQ(sink_->Count(DLGN_ALL_COMPLETE), 0u);
  EXPECT_TRUE(Exists("a.bin.tmp"));
  EXPECT_FALSE(Exists("a.bin"));

  // Once the cause is gone, a start names the completed file.
  disk.ClearFaults();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, error), 0);
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), "content a");
  EXPECT_FALSE(Exists("a.bin.tmp"));
  EXPECT_EQ(GetRanges("/a.bin").size(), 1u);  // nothing fetched twice
  // allDone is read through Owned only after Quit, when no manager thread runs and Owned does not
  // abort.
  manager_->Quit();
  EXPECT_TRUE(manager_->Owned().allDone);
}

// A failed rename leaves allDone false, so the state kept for the next run is not treated as a
// finished download.
TEST_F(CompletionTest, StateKeptWhenCompletionFails) {
  PosixFileSystem real;
  FaultInjectingFileSystem disk(&real);
  [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
  SetFileSystem(&disk);
  server_->AddFile("/a.bin", "content a");
  disk.FailRenames(EACCES);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_ERROR), 0);
  manager_->Quit();
  // Not complete: the saved state is written, not removed.
  EXPECT_FALSE(manager_->Owned().allDone);
}

// The user allows overwriting, but removing the old a.bin fails with EBUSY. A second prompt
// reports it, the old content stays, and completion stops before b.bin, which keeps its part file.
TEST_F(CompletionTest, FailedDeletionStopsWithAMessageAndAnError) {
  PosixFileSystem real;
  FaultInjectingFileSystem disk(&real);
  [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
  SetFileSystem(&disk);
  Put("a.bin", "old a");
  server_->AddFile("/a.bin", "new a");
  server_->AddFile("/b.bin", "new b");
  prompt_.Script({PromptAnswer::kYes});
  disk.FailRemoves(EBUSY);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin"), Url("/b.bin")}), 0);
  Post(MGRM_START);
  int error = Wait(DLGN_ERROR);
  ASSERT_GE(error, 0);
  EXPECT_EQ(sink_->at(error).lParam, kErrorFinalName);
  ASSERT_EQ(prompt_.asked().size(), 2u);
  EXPECT_EQ(prompt_.asked()[1].text, u"파일삭제 실패");
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), "old a");
  // Completion stopped there: the next file keeps its part file.
  EXPECT_TRUE(Exists("b.bin.tmp"));
  EXPECT_EQ(sink_->Count(DLGN_ALL_COMPLETE), 0u);
}

// Whether a file is whole is read from the offsets its parts recorded, not
// from the part file's length: a file whose last range was written first is
// full length with a hole before that range, and must keep its part file.
TEST_F(CompletionTest, OnlyAFileWhosePartsHoldEveryByteTakesItsName) {
  // start and end are inclusive; current is the next byte to write, so current greater than end
  // marks a complete part. For example {0, 19999, 20000} holds bytes 0 to 19999, while {0, 19999,
  // 5000} still lacks bytes 5000 to 19999.
  struct Range {
    int64_t start, end, current;
  };
  static const struct {
    const char* label;
    std::vector<Range> parts;
    bool named;
  } kCases[] = {
      {"one part, every byte", {{0, 39999, 40000}}, true},
      {"two parts, every byte", {{20000, 39999, 40000}, {0, 19999, 20000}}, true},
      {"the last range first, the first stopped", {{20000, 39999, 40000}, {0, 19999, 5000}},
       false},
      {"the first range never started", {{20000, 39999, 40000}}, false},
      {"no part at all", {}, false},
  };
  // Every case gets a full 40000-byte part file, so only the recorded offsets can decide whether
  // the file is named.
  const std::string content = TestBytes(40000, 61);
  const std::u16string url = u"http://files.test/f.bin";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each case resets the fixture so the files from the previous case are gone.
    TearDown();
    SetUp();
    Put("f.bin.tmp", content);
    // The manager is never started: Owned serves before Start, so the test fills its state
    // directly and calls completion on this thread.
    CDownloadManager manager;
    manager.SetDownloadFolder(FromUtf8(download_dir_ + "/"));
    ManagerState& state = manager.Owned();
    state.itemUrls.push_back(url);
    // Called right after the push_back so that FindItem can locate the URL among the items.
    state.IndexLastItem();
    state.itemSizes.push_back(40000);
    for (const Range& r : c.parts) {
      state.workers.push_back(std::make_unique<CPartWorker>());
      CPartWorker& part = *state.workers.back();
      part.sourceUrl = url;
      part.fileName = u"f.bin";
      part.fileSize = 40000;
      part.startOffset = r.start;
      part.endOffset = r.end;
      part.currentOffset = r.current;
      // The part state is derived from the offsets so that it matches what the range claims.
      part.state = r.current > r.end ? PART_COMPLETE : PART_STOPPED;
    }
    // A file is named exactly when its parts cover bytes 0 to 39999; otherwise completion reports
    // kErrorFinalName and the .tmp file stays.
    EXPECT_EQ(FinishDownloads(manager), c.named ? 0 : kErrorFinalName);
    EXPECT_EQ(Exists("f.bin"), c.named);
    EXPECT_EQ(Exists("f.bin.tmp"), !c.named);
  }
}

// The download itself succeeds, but a launch name that climbs out of the download folder makes
// LaunchPath return false.
TEST_F(CompletionTest, LaunchFileOutsideTheDownloadFolderIsRefused) {
  server_->AddFile("/a.bin", "a");
  LaunchFileName = u"../../bin/sh";
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  std::string launch;
  EXPECT_FALSE(manager_->LaunchPath(&launch));
}

}  // namespace
}  // namespace vespar::engine_testing
