// Parts saved by an earlier run (as the resume file hands them over) are
// turned back into running parts: continued from their offsets, never
// restarted once complete, and dropped when they no longer fit the file.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "src/engine/engine_test_fixture.h"
#include "tools/serving/fault.h"

namespace vespar::engine_testing {
namespace {

class RestoreTest : public EngineTest {
 protected:
  void Put(const std::string& relative, const std::string& content) {
    PosixFileSystem().MakeFolders(download_dir_);
    std::ofstream(LocalPath(relative), std::ios::binary) << content;
  }
  CPartRecord Saved(const std::string& path, int32_t index, int16_t state, int64_t size,
                    int64_t start, int64_t end, int64_t current) {
    CPartRecord p;
    p.partIndex = index;
    p.state = state;
    p.sourceUrl = FromUtf8(Url(path));
    p.fileName = FromUtf8(path.substr(path.rfind('/') + 1));
    p.fileSize = size;
    p.startOffset = start;
    p.endOffset = end;
    p.currentOffset = current;
    return p;
  }
  // The saved parts the resume file would hand over at start-up.
  void SaveParts(std::vector<CPartRecord> parts) {
    store_->onRead = [parts](CDownloadManager& m) {
      m.Owned().savedParts = parts;
      m.Owned().savedPartsCopy = parts;
    };
  }
};

TEST_F(RestoreTest, StoppedPartContinuesFromItsOffset) {
  const std::string content = TestBytes(50000, 21);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", content.substr(0, 20000));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 50000, 0, 49999, 20000)});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=20000-49999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
  // The restored row shows the saved state and what was already on disk.
  auto restored = reinterpret_cast<PartRowRecord*>(Messages(DLGN_PART_STARTED)[0].lParam);
  EXPECT_EQ(restored->state, PART_STOPPED);
  EXPECT_EQ(restored->totalWritten, 20000);
  EXPECT_EQ(restored->current, 20000);
  EXPECT_EQ(manager_->TotalWritten(), 50000);
}

TEST_F(RestoreTest, PartWithEveryByteOnDiskIsCompleteAndTheNextItemIsNotSkipped) {
  // Saved as stopped with currentOffset past the end, as a stop that landed
  // on the last block used to leave it.
  const std::string a = TestBytes(1000, 22), b = TestBytes(3000, 23);
  server_->AddFile("/a.bin", a);
  server_->AddFile("/b.bin", b);
  Put("a.bin.tmp", a);
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 1000, 0, 999, 1000)});
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin"), Url("/b.bin")}), 0);
  // Passed over while probing.
  std::vector<Message> complete = Messages(DLGN_ITEM_COMPLETE);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(*reinterpret_cast<std::u16string*>(complete[0].lParam), u"a.bin");
  size_t from = sink_->size();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, from), 0);
  EXPECT_TRUE(GetRanges("/a.bin").empty());  // never "bytes=1000-999"
  EXPECT_EQ(GetRanges("/b.bin"), (std::vector<std::string>{"bytes=0-2999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_EQ(ReadFile(LocalPath("b.bin")), b);
  EXPECT_EQ(sink_->Count(DLGN_STARTED), 1u);
}

TEST_F(RestoreTest, OnlyItemCompleteInAnEarlierRunGetsItsName) {
  const std::string a = TestBytes(1000, 24);
  server_->AddFile("/a.bin", a);
  Put("a.bin.tmp", a);
  SaveParts({Saved("/a.bin", 0, PART_COMPLETE, 1000, 0, 999, 1000)});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_FALSE(Exists("a.bin.tmp"));
  EXPECT_TRUE(GetRanges("/a.bin").empty());
  manager_->Quit();
  EXPECT_TRUE(manager_->Owned().allDone);
}

// Where a file system cannot rename without replacing, a file takes its name
// by a link and an unlink; a crash between the two leaves one file under both
// names. It is the download's file: no question, no numbered copy.
TEST_F(RestoreTest, FileUnderBothNamesAfterACutRenameKeepsItsNameAlone) {
  const std::string a = TestBytes(1000, 74);
  server_->AddFile("/a.bin", a);
  Put("a.bin.tmp", a);
  ASSERT_EQ(::link(LocalPath("a.bin.tmp").c_str(), LocalPath("a.bin").c_str()), 0);
  SaveParts({Saved("/a.bin", 0, PART_COMPLETE, 1000, 0, 999, 1000)});
  prompt_.Script({PromptAnswer::kNo});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_TRUE(prompt_.asked().empty());
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_FALSE(Exists("a.bin.tmp"));
  EXPECT_FALSE(Exists("a(1).bin"));
  EXPECT_TRUE(GetRanges("/a.bin").empty());
}

TEST_F(RestoreTest, SavedPartsThatDoNotFitTheFileAreDroppedAndItIsFetchedAnew) {
  // The server's file is shorter than the saved one: the old bytes must not
  // be spliced on, and the part file must not keep its longer tail.
  const std::string content = TestBytes(50000, 25);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", TestBytes(60000, 99));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 60000, 0, 59999, 30000)});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=0-49999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

TEST_F(RestoreTest, DroppedPartsOfOneFileLeaveTheOthersToTheirFiles) {
  // a's saved parts no longer fit and are dropped: b and c, saved after
  // them, must still find their own.
  const std::string a = TestBytes(50000, 81), b = TestBytes(20000, 82), c = TestBytes(30000, 83);
  server_->AddFile("/a.bin", a);
  server_->AddFile("/b.bin", b);
  server_->AddFile("/c.bin", c);
  Put("a.bin.tmp", TestBytes(60000, 97));
  Put("b.bin.tmp", b.substr(0, 5000));
  Put("c.bin.tmp", c.substr(0, 12000));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 60000, 0, 59999, 30000),
             Saved("/b.bin", 0, PART_STOPPED, 20000, 0, 19999, 5000),
             Saved("/c.bin", 0, PART_STOPPED, 30000, 0, 29999, 12000)});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin"), Url("/b.bin"), Url("/c.bin")}));
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=0-49999"}));
  EXPECT_EQ(GetRanges("/b.bin"), (std::vector<std::string>{"bytes=5000-19999"}));
  EXPECT_EQ(GetRanges("/c.bin"), (std::vector<std::string>{"bytes=12000-29999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_EQ(ReadFile(LocalPath("b.bin")), b);
  EXPECT_EQ(ReadFile(LocalPath("c.bin")), c);
}

TEST_F(RestoreTest, CompleteRestoredPartsLeaveTheRemainingRangesToStart) {
  // Four ranges of 10000, two at once; the first two started (highest
  // first) completed in the earlier run.
  const std::string content = TestBytes(40000, 26);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", content.substr(0, 20000));
  SaveParts({Saved("/a.bin", 0, PART_COMPLETE, 40000, 10000, 19999, 20000),
             Saved("/a.bin", 1, PART_COMPLETE, 40000, 0, 9999, 10000)});
  parts_.partsAtOnce = 2;
  manager_->SetMaxPartSize(10000);
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  std::vector<std::string> ranges = GetRanges("/a.bin");
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=20000-29999", "bytes=30000-39999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

TEST_F(RestoreTest, PartsOfOneFileAreRestoredAllOrNothing) {
  // A gap in the saved part numbers: the file is fetched anew.
  const std::string content = TestBytes(40000, 27);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", TestBytes(40000, 98));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 40000, 10000, 19999, 15000),
             Saved("/a.bin", 2, PART_STOPPED, 40000, 0, 9999, 5000)});
  parts_.partsAtOnce = 2;
  manager_->SetMaxPartSize(10000);
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(GetRanges("/a.bin").size(), 4u);
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

TEST_F(RestoreTest, RestoredPartWhoseThreadCannotStartIsReportedOnceAndWaitsForAResume) {
  const std::string content = TestBytes(50000, 31);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", content.substr(0, 20000));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 50000, 0, 49999, 20000)});
  manager_->SetThreadStartFailureForTesting(true);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  const size_t from = sink_->size();
  Post(MGRM_START);
  // The idle report, or the flood of part rows of a manager that restarts
  // the same part without end; such a manager never ends either, so the
  // test program stops here.
  int rows = 0;
  int stop = sink_->WaitFor(
      [&rows](const Message& m) {
        if (m.message == DLGN_PART_STARTED) ++rows;
        return m.message == DLGN_IDLE || rows > 10;
      },
      from, std::chrono::seconds(30));
  if (stop < 0 || sink_->at(stop).message != DLGN_IDLE) {
    ADD_FAILURE() << "no idle report; " << rows << " part rows";
    std::abort();
  }
  std::vector<Message> errors = Messages(DLGN_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].lParam, kErrorThreadStart);
  // The restored row and one restart.
  EXPECT_EQ(Messages(DLGN_PART_STARTED).size(), 2u);
  EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
  CPartWorker* part = PartOf(errors[0]);
  EXPECT_TRUE(IsRestartable(part->state));
  EXPECT_EQ(part->currentOffset.load(), 20000);

  // The next resume, once threads can be had again, goes on from the offset.
  manager_->SetThreadStartFailureForTesting(false);
  Post(MGRM_RESUME);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, stop), 0);
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=20000-49999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

// The part file of one file is gone (the player deleted it, say): that file
// starts over alone. The files after it keep their saved state: a complete
// one is not fetched again and a stopped one goes on from its offset.
TEST_F(RestoreTest, FileWhosePartFileIsGoneStartsOverAloneTheOthersKeepTheirState) {
  const std::string a = TestBytes(30000, 71), b = TestBytes(20000, 72), c = TestBytes(50000, 73);
  server_->AddFile("/a.bin", a);
  server_->AddFile("/b.bin", b);
  server_->AddFile("/c.bin", c);
  // a's part and part file are gone; b is complete; c stopped at 20000.
  Put("b.bin.tmp", b);
  Put("c.bin.tmp", c.substr(0, 20000));
  SaveParts({Saved("/b.bin", 0, PART_COMPLETE, 20000, 0, 19999, 20000),
             Saved("/c.bin", 0, PART_STOPPED, 50000, 0, 49999, 20000)});
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin"), Url("/b.bin"), Url("/c.bin")}));
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=0-29999"}));
  EXPECT_TRUE(GetRanges("/b.bin").empty());
  EXPECT_EQ(GetRanges("/c.bin"), (std::vector<std::string>{"bytes=20000-49999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_EQ(ReadFile(LocalPath("b.bin")), b);
  EXPECT_EQ(ReadFile(LocalPath("c.bin")), c);
  EXPECT_TRUE(prompt_.asked().empty());
  EXPECT_EQ(manager_->TotalWritten(), 100000);
  EXPECT_EQ(sink_->Count(DLGN_ITEM_COMPLETE), 3u);
}

// The window offers another folder after every pause. The player moves the
// download to another folder, lets two of three files complete there,
// pauses during the third and goes back to the folder of the saved state:
// that folder's saved parts come back for the files they name and the
// download goes on there from the first file, as if the other folder had
// never been chosen.
TEST_F(RestoreTest, GoingBackToTheSavedFolderAfterARunElsewhereContinuesTheSavedState) {
  const std::string a = TestBytes(50000, 51), b = TestBytes(30000, 52), c = TestBytes(40000, 53);
  server_->AddFile("/a.bin", a);
  server_->AddFile("/b.bin", b);
  server_->AddFile("/c.bin", c);
  Put("a.bin.tmp", a.substr(0, 20000));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 50000, 0, 49999, 20000)});
  const std::u16string saved = FromUtf8(download_dir_ + "/");
  const std::string other = download_dir_ + "/other";
  auto setFolder = [&](const std::u16string& folder, bool reset) {
    auto change = std::make_unique<FolderChangeRecord>();
    change->folder = folder;
    change->resetCurrentItem = reset;
    ASSERT_TRUE(PostThreadRecord(manager_->threadId(), MGRM_SET_FOLDER, 0, change));
  };
  const std::vector<std::string> list = {Url("/a.bin"), Url("/b.bin"), Url("/c.bin")};
  manager_->SetSavedFolder(saved);
  StartManager();
  ASSERT_EQ(ProbeAll(list), 0);

  // Another folder, the question answered Yes: the list again, a start.
  Post(MGRM_DISCARD_SAVED);
  setFolder(FromUtf8(other + "/"), true);
  ASSERT_EQ(ProbeAll(list), 0);
  serving::Fault hold;  // c's transfer waits until the pause has come
  hold.method = serving::FaultMethod::kGet;
  hold.stall_before_head = true;
  server_->SetFault("/c.bin", hold);
  const size_t started = sink_->size();
  const size_t cAsked = server_->RequestCount("/c.bin");
  Post(MGRM_START);
  const int begin = sink_->WaitFor(
      [](const Message& m) {
        return m.message == DLGN_ITEM_BEGIN &&
               reinterpret_cast<ItemPlanRecord*>(m.lParam)->fileName.view() == u"c.bin";
      },
      started, std::chrono::seconds(30));
  ASSERT_GE(begin, 0);
  ASSERT_GE(Wait(DLGN_PART_STARTED, begin), 0);
  // c's range request is in the server's log before the log is cleared
  // below, so none of this run's requests is counted with the next run's.
  for (int i = 0; i < 3000 && server_->RequestCount("/c.bin") == cAsked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(server_->RequestCount("/c.bin"), cAsked);
  Post(MGRM_CANCEL_ALL);
  const int cancelled = Wait(DLGN_CANCELLED, begin);
  ASSERT_GE(cancelled, 0);
  EXPECT_EQ(ReadFile(other + "/b.bin.tmp"), b);
  server_->ClearFaults();
  server_->ClearLog();

  // Back to the saved folder: no question, the saved state restored.
  Post(MGRM_RESTORE_SAVED);
  setFolder(saved, false);
  ASSERT_EQ(ProbeAll(list), 0);
  const size_t from = sink_->size();
  Post(MGRM_START);
  const int done = sink_->WaitFor(
      [](const Message& m) { return m.message == DLGN_ALL_COMPLETE || m.message == DLGN_ERROR; },
      from, std::chrono::seconds(30));
  ASSERT_GE(done, 0);
  ASSERT_EQ(sink_->at(done).message, DLGN_ALL_COMPLETE) << "error " << sink_->at(done).lParam;
  EXPECT_EQ(GetRanges("/a.bin"), (std::vector<std::string>{"bytes=20000-49999"}));
  EXPECT_EQ(GetRanges("/b.bin"), (std::vector<std::string>{"bytes=0-29999"}));
  EXPECT_EQ(GetRanges("/c.bin"), (std::vector<std::string>{"bytes=0-39999"}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), a);
  EXPECT_EQ(ReadFile(LocalPath("b.bin")), b);
  EXPECT_EQ(ReadFile(LocalPath("c.bin")), c);
  EXPECT_EQ(manager_->TotalWritten(), 120000);
}

// A front end reads the part records named by its notifications when it
// handles them, which may be long after the manager has moved on: here
// after the saved state was discarded and the list fetched anew into
// another folder. Every record named is still the one it was (under
// AddressSanitizer: no read of freed memory), and no new record took an old
// one's address, so no stale message lands on a new row.
TEST_F(RestoreTest, DiscardedPartRecordsOutliveTheNotificationsThatNameThem) {
  const std::string content = TestBytes(50000, 41);
  server_->AddFile("/a.bin", content);
  Put("a.bin.tmp", content.substr(0, 20000));
  SaveParts({Saved("/a.bin", 0, PART_STOPPED, 50000, 0, 49999, 20000)});
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  const size_t discardAt = sink_->size();
  ASSERT_EQ(Messages(DLGN_PART_STARTED).size(), 1u);  // the restored part's row

  // The user chooses another folder before the start.
  Post(MGRM_DISCARD_SAVED);
  auto change = std::make_unique<FolderChangeRecord>();
  change->folder = FromUtf8(download_dir_ + "/other/");
  change->resetCurrentItem = true;
  ASSERT_TRUE(PostThreadRecord(manager_->threadId(), MGRM_SET_FOLDER, 0, change));
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(ReadFile(LocalPath("other/a.bin")), content);

  // Now the front end handles its queue.
  std::set<const CPartWorker*> before, after;
  const std::vector<Message> all = sink_->Snapshot();
  for (size_t i = 0; i < all.size(); ++i) {
    const Message& m = all[i];
    if (m.message != DLGN_PART_STARTED && m.message != DLGN_PROGRESS &&
        m.message != DLGN_PART_COMPLETE)
      continue;
    const CPartWorker* part = PartOf(m);
    (i < discardAt ? before : after).insert(part);
    EXPECT_LE(part->startOffset, part->currentOffset.load());
    EXPECT_LE(part->currentOffset.load(), part->endOffset + 1);
  }
  ASSERT_EQ(before.size(), 1u);
  ASSERT_FALSE(after.empty());
  for (const CPartWorker* part : after) EXPECT_EQ(before.count(part), 0u);
  const CPartWorker* discarded = *before.begin();
  EXPECT_EQ(discarded->currentOffset.load(), 20000);
  EXPECT_EQ(discarded->localPath, FromUtf8(LocalPath("a.bin")));
}

}  // namespace
}  // namespace vespar::engine_testing
