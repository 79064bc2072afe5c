// Servers and disks that misbehave: every answer that is not exactly the
// requested range is refused before a byte is written, a failed write stops
// the part, a probe without a usable length fails.

#include <errno.h>

#include <limits>

#include "src/engine/engine_test_fixture.h"
#include "tools/serving/fault.h"

namespace vespar::engine_testing {
namespace {

using serving::Fault;
using serving::FaultMethod;

using FaultTest = EngineTest;

int64_t FileSizeOf(const std::string& path) {
  int64_t size = -1;
  PosixFileSystem().FileSize(path, &size);
  return size;
}

TEST_F(FaultTest, AnswersThatAreNotTheRangeFailThePartBeforeAnyByte) {
  static const struct {
    const char* name;
    Fault fault;
    int code;
  } kCases[] = {
      {"404 page", [] { Fault f; f.status = 404; return f; }(), 404},
      {"500 page", [] { Fault f; f.status = 500; return f; }(), 500},
      {"whole file of another length: the file changed",
       [] {
         Fault f;
         f.ignore_range = true;
         f.length = serving::LengthFault::kWrong;
         f.wrong_length = 26000;
         return f;
       }(),
       kErrorRangeRefused},
      {"chunked range",
       [] { Fault f; f.chunked = true; return f; }(), kErrorRangeRefused},
      {"other range",
       [] { Fault f; f.content_range = "bytes 0-99/25000"; return f; }(), kErrorRangeRefused},
      {"other file size",
       [] { Fault f; f.content_range = "bytes 10000-24999/99999"; return f; }(),
       kErrorRangeRefused},
  };
  const std::string content = TestBytes(25000, 3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", content);
    Fault fault = c.fault;
    fault.method = FaultMethod::kGet;
    fault.times = 2;  // both parts' first requests
    server_->SetFault("/a.bin", fault);
    parts_.partsAtOnce = 2;
    manager_->SetMaxPartSize(10000);
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
    Post(MGRM_START);
    int idle = Wait(DLGN_IDLE);
    ASSERT_GE(idle, 0);
    std::vector<Message> errors = Messages(DLGN_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    for (const Message& e : errors) {
      EXPECT_EQ(e.lParam, c.code);
      EXPECT_TRUE(IsRestartable(PartOf(e)->state));
      EXPECT_EQ(PartOf(e)->currentOffset.load(), PartOf(e)->startOffset);
    }
    EXPECT_EQ(manager_->TotalWritten(), 0);
    EXPECT_EQ(sink_->Count(DLGN_PROGRESS), 0u);
    // Once the server answers properly, a resume completes an intact file.
    Post(MGRM_RESUME);
    ASSERT_GE(Wait(DLGN_ALL_COMPLETE, idle), 0);
    EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
  }
}

// A server that answers a ranged HTTP/1.0 request with the whole file is
// asked once more in HTTP/1.1 and gets HTTP/1.1 for its later ranges; when it
// still sends the whole file, the bytes before the part are dropped. The
// parts run one after the other. Such servers are old: their status lines
// name HTTP/1.0, so no request asks to keep its connection.
TEST_F(FaultTest, WholeFileForARangeIsAskedAgainInHttp11) {
  static const struct {
    const char* name;
    int times;  // GETs answered with the whole file
  } kCases[] = {
      {"ranges served to HTTP/1.1 only", 2},
      {"Range ignored on every request", -1},
  };
  const std::string content = TestBytes(25000, 6);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    server_options_.status_version = "HTTP/1.0";
    SetUp();
    server_->AddFile("/a.bin", content);
    Fault fault;
    fault.method = FaultMethod::kGet;
    fault.ignore_range = true;
    fault.times = c.times;
    server_->SetFault("/a.bin", fault);
    parts_.partsAtOnce = 1;
    parts_.extraParts = 2;
    manager_->SetMaxPartSize(10000);
    StartManager();
    ASSERT_TRUE(Download({Url("/a.bin")}));
    EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
    EXPECT_EQ(sink_->Count(DLGN_ERROR), 0u);

    std::vector<serving::RequestRecord> gets;
    for (const auto& r : server_->Requests()) {
      if (r.method == "GET") gets.push_back(r);
    }
    // The first part starts at byte 0: the whole file serves it as it is.
    // The second is asked again in HTTP/1.1, the third in HTTP/1.1 at once.
    ASSERT_EQ(gets.size(), 4u);
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    static const struct {
      const char* version;
      bool close;  // "Connection: close"
    } kExpected[] = {{"HTTP/1.0", false}, {"HTTP/1.0", false}, {"HTTP/1.1", true},
                     {"HTTP/1.1", true}};
    for (size_t i = 0; i < gets.size(); ++i) {
      SCOPED_TRACE(gets[i].raw_head);
      EXPECT_EQ(gets[i].version, kExpected[i].version);
      EXPECT_EQ(gets[i].host, host);  // every request names its host
      EXPECT_EQ(gets[i].raw_head.find("Connection: close\r\n") != std::string::npos,
                kExpected[i].close);
    }
    EXPECT_EQ(gets[0].range.rfind("bytes=0-", 0), 0u);
    EXPECT_EQ(gets[1].range, gets[2].range);
    EXPECT_NE(gets[2].range, gets[3].range);
    EXPECT_EQ(manager_->TotalWritten(), static_cast<int64_t>(content.size()));
  }
}

// What an HTTP/1.1 server may answer that is still no range: refused as any
// such answer is.
TEST_F(FaultTest, UnusableHttp11AnswerAfterAWholeFileIsRefused) {
  static const struct {
    const char* name;
    Fault second;  // the fault once the HTTP/1.0 request was answered
  } kCases[] = {
      {"whole file chunked",
       [] {
         Fault f;
         f.ignore_range = true;
         f.chunked = true;
         return f;
       }()},
      {"range chunked", [] { Fault f; f.chunked = true; return f; }()},
      {"whole file of another length",
       [] {
         Fault f;
         f.ignore_range = true;
         f.length = serving::LengthFault::kWrong;
         f.wrong_length = 30000;
         return f;
       }()},
  };
  const std::string content = TestBytes(25000, 7);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    server_options_.status_version = "HTTP/1.0";
    SetUp();
    server_->AddFile("/a.bin", content);
    Fault whole;
    whole.method = FaultMethod::kGet;
    whole.ignore_range = true;
    server_->SetFault("/a.bin", whole);
    // The second part's HTTP/1.0 request still gets the whole file; what
    // follows gets the case's answer.
    Fault second = c.second;
    second.method = FaultMethod::kGet;
    server_->SetRequestObserver([this, second](const serving::RequestRecord& r) {
      if (r.method == "GET" && r.range.rfind("bytes=0-", 0) != 0) server_->SetFault("/a.bin", second);
    });
    parts_.partsAtOnce = 1;
    parts_.extraParts = 1;
    manager_->SetMaxPartSize(10000);
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
    Post(MGRM_START);
    int error = Wait(DLGN_ERROR);
    ASSERT_GE(error, 0);
    EXPECT_EQ(sink_->at(error).lParam, kErrorRangeRefused);
    CPartWorker* part = PartOf(sink_->at(error));
    EXPECT_GT(part->startOffset, 0);
    EXPECT_EQ(part->currentOffset.load(), part->startOffset);
    std::vector<std::string> versions;
    for (const auto& r : server_->Requests()) {
      if (r.method == "GET") versions.push_back(r.version);
    }
    EXPECT_EQ(versions, (std::vector<std::string>{"HTTP/1.0", "HTTP/1.0", "HTTP/1.1"}));
    ASSERT_GE(Wait(DLGN_IDLE, error), 0);
    server_->SetRequestObserver(nullptr);
  }
}

TEST_F(FaultTest, BytesPastTheRangeAreNeverWritten) {
  const std::string content = TestBytes(20000, 4);
  server_->AddFile("/a.bin", content);
  Fault fault;
  fault.method = FaultMethod::kGet;
  fault.extra_bytes = 5000;                   // "X" past the file's end
  fault.ending = serving::Ending::kStall;     // and the connection stays open
  server_->SetFault("/a.bin", fault);
  StartManager();
  ASSERT_TRUE(Download({Url("/a.bin")}));
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
  EXPECT_EQ(sink_->Count(DLGN_PART_TIMEOUT), 0u);
  EXPECT_EQ(manager_->TotalWritten(), 20000);
}

TEST_F(FaultTest, FailedWriteStopsThePartAndResumesOnceTheCauseIsGone) {
  PosixFileSystem real;
  FaultInjectingFileSystem disk(&real);
  [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
  SetFileSystem(&disk);
  const std::string content = TestBytes(100000, 5);
  server_->AddFile("/a.bin", content);
  disk.FailWritesAfter(30000, ENOSPC);  // the disk fills up in mid-block
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  Post(MGRM_START);
  int error = Wait(DLGN_ERROR);
  ASSERT_GE(error, 0);
  EXPECT_EQ(sink_->at(error).lParam, kErrorWriteFailed);
  CPartWorker* part = PartOf(sink_->at(error));
  EXPECT_EQ(part->writeError.load(), ENOSPC);
  int idle = Wait(DLGN_IDLE, error);
  ASSERT_GE(idle, 0);
  // What is counted is what is on disk.
  EXPECT_EQ(part->currentOffset.load(), 30000);
  EXPECT_EQ(manager_->TotalWritten(), 30000);
  EXPECT_EQ(FileSizeOf(LocalPath("a.bin.tmp")), 30000);
  EXPECT_EQ(ReadFile(LocalPath("a.bin.tmp")), content.substr(0, 30000));
  EXPECT_FALSE(Exists("a.bin"));
  EXPECT_EQ(sink_->Count(DLGN_ALL_COMPLETE), 0u);

  disk.ClearFaults();
  Post(MGRM_RESUME);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, idle), 0);
  EXPECT_EQ(GetRanges("/a.bin").back(), "bytes=30000-99999");
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

// The block that completes a part goes to the manager without the worker
// waiting for its write: a failure of that write still fails the part with
// its cause, keeps what reached the disk, and a resume completes the file.
TEST_F(FaultTest, FailedWriteOfAPartsLastBlockFailsThePart) {
  static const struct {
    const char* name;
    size_t size;
    int64_t budget;  // bytes written before the disk fills up
  } kCases[] = {
      {"the whole file in one block", 3000, 0},
      {"a short write of the last block", 3000, 1000},
  };
  PosixFileSystem real;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    FaultInjectingFileSystem disk(&real);
    [[maybe_unused]] QuitFirst quitFirst = QuitBeforeSeamsGo();
    SetFileSystem(&disk);
    const std::string content = TestBytes(c.size, 9);
    server_->AddFile("/a.bin", content);
    disk.FailWritesAfter(c.budget, ENOSPC);
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
    Post(MGRM_START);
    int error = Wait(DLGN_ERROR);
    ASSERT_GE(error, 0);
    EXPECT_EQ(sink_->at(error).lParam, kErrorWriteFailed);
    CPartWorker* part = PartOf(sink_->at(error));
    EXPECT_EQ(part->writeError.load(), ENOSPC);
    int idle = Wait(DLGN_IDLE, error);
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(IsRestartable(part->state));
    EXPECT_EQ(part->currentOffset.load(), c.budget);
    EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
    EXPECT_EQ(sink_->Count(DLGN_PART_COMPLETE), 0u);
    EXPECT_FALSE(Exists("a.bin"));

    disk.ClearFaults();
    Post(MGRM_RESUME);
    ASSERT_GE(Wait(DLGN_ALL_COMPLETE, idle), 0);
    EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
    TearDown();  // the manager goes before the disk it writes to
    SetUp();
  }
}

TEST_F(FaultTest, HeadWithoutALengthIsSizedByTheFirstByte) {
  static const struct {
    const char* name;
    std::string content;
  } kCases[] = {
      {"ten bytes", "0123456789"},
      {"empty file", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", c.content);
    Fault head;
    head.method = FaultMethod::kHead;
    head.length = serving::LengthFault::kMissing;
    server_->SetFault("/a.bin", head);
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
    EXPECT_EQ(manager_->TotalSize(), static_cast<int64_t>(c.content.size()));
    std::vector<std::string> asked;
    for (const auto& r : server_->Requests()) asked.push_back(r.method + " " + r.range);
    EXPECT_EQ(asked, (std::vector<std::string>{"HEAD ", "GET bytes=0-0"}));
    // The file itself then arrives as usual.
    Post(MGRM_START);
    ASSERT_GE(Wait(DLGN_ALL_COMPLETE), 0);
    EXPECT_EQ(ReadFile(LocalPath("a.bin")), c.content);
  }
}

TEST_F(FaultTest, ProbeWithoutAUsableAnswerFails) {
  static const struct {
    const char* name;
    Fault fault;
    int code;
  } kCases[] = {
      {"no length",
       [] {
         Fault f;
         f.length = serving::LengthFault::kMissing;
         f.ignore_range = true;  // the first byte's answer names no size either
         return f;
       }(),
       kErrorProbeNoLength},
      {"length not a number",
       [] {
         Fault f;
         f.length = serving::LengthFault::kMissing;
         f.ignore_range = true;
         f.extra_head_lines = "Content-Length: many\r\n";
         return f;
       }(),
       kErrorProbeNoLength},
      {"two different lengths",
       [] {
         Fault f;
         f.extra_head_lines = "Content-Length: 11\r\n";
         return f;
       }(),
       kErrorProbeNoLength},
      {"no status line",
       [] { Fault f; f.raw_response = std::string("garbage\r\n\r\n"); return f; }(),
       kErrorProbeNoLength},
      {"closed without an answer",
       [] { Fault f; f.raw_response = std::string(); return f; }(), kErrorProbeNoLength},
      {"missing file", [] { Fault f; f.status = 404; return f; }(), 404},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    server_->AddFile("/a.bin", "0123456789");
    server_->AddFile("/b.bin", "0123456789");
    server_->SetFault("/a.bin", c.fault);  // on the HEAD and any GET
    StartManager();
    EXPECT_EQ(ProbeAll({Url("/a.bin"), Url("/b.bin")}), 1);
    std::vector<Message> errors = Messages(DLGN_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].wParam, 0u);
    EXPECT_EQ(errors[0].lParam, c.code);
    // The file neither vanishes silently nor becomes an empty one.
    EXPECT_EQ(sink_->Count(DLGN_ITEM_ADDED), 0u);
    manager_->Quit();
    EXPECT_TRUE(manager_->Owned().itemUrls.empty());
    // At most the HEAD that went out beside a.bin's; nothing after it.
    EXPECT_LE(server_->RequestCount("/b.bin"), 1u);
  }
}

// A server may name lengths up to 10^18 - 1 bytes; ten of them pass what the
// sum of sizes can hold. The sum stops at its largest value instead of
// wrapping to a negative, which the free-space check would read as nothing
// left to fetch.
TEST_F(FaultTest, SumOfHugeSizesStaysAtItsLargestValue) {
  Fault huge;
  huge.method = FaultMethod::kHead;
  huge.length = serving::LengthFault::kWrong;
  huge.wrong_length = 999'999'999'999'999'999;
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) {
    const std::string path = "/huge" + std::to_string(i) + ".bin";
    server_->AddFile(path, "x");
    server_->SetFault(path, huge);
    urls.push_back(Url(path));
  }
  StartManager();
  ASSERT_EQ(ProbeAll(urls), 0);
  EXPECT_EQ(manager_->TotalSize(), std::numeric_limits<int64_t>::max());
  std::vector<Message> added = Messages(DLGN_ITEM_ADDED);
  ASSERT_EQ(added.size(), 10u);
  for (const Message& m : added) EXPECT_GT(reinterpret_cast<ItemInfoRecord*>(m.lParam)->total, 0);
  EXPECT_EQ(reinterpret_cast<ItemInfoRecord*>(added.back().lParam)->total,
            std::numeric_limits<int64_t>::max());
}

TEST_F(FaultTest, UnsafeNamesAreRefusedWithoutARequest) {
  static const char* const kPaths[] = {"/folder/", "/a/..", "/a/."};
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    TearDown();
    SetUp();
    StartManager();
    EXPECT_EQ(ProbeAll({Url(path)}), 1);
    std::vector<Message> errors = Messages(DLGN_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].lParam, kErrorUnsafePath);
    EXPECT_EQ(server_->RequestCount(), 0u);
  }
}

TEST_F(FaultTest, UnsafeFolderIsRefusedWithTheLayoutFlag) {
  FolderLayoutFlag = u"r";
  ContentBaseUrl = FromUtf8(Url("/"));
  StartManager();
  EXPECT_EQ(ProbeAll({Url("/x/../../escape.bin")}), 1);
  ASSERT_EQ(Messages(DLGN_ERROR).size(), 1u);
  EXPECT_EQ(Messages(DLGN_ERROR)[0].lParam, kErrorUnsafePath);
  EXPECT_EQ(server_->RequestCount(), 0u);
}

TEST_F(FaultTest, TwoItemsOnOneLocalFileAreRefusedAtTheirProbe) {
  static const struct {
    const char* name;
    const char* layout;
    std::vector<std::string> bases;  // under the server's root
    std::string first, second;
  } kCases[] = {
      {"one name in two server folders, flat layout", "", {}, "/full/one/a.bin",
       "/full/two/a.bin"},
      {"one relative path under two bases", "r", {"/one/", "/two/"}, "/one/sub/a.bin",
       "/two/sub/a.bin"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    FolderLayoutFlag = FromUtf8(c.layout);
    for (const std::string& base : c.bases) DownloadBases.push_back(FromUtf8(Url(base)));
    // Either order of sizes once wrote one file over the other.
    server_->AddFile(c.first, TestBytes(1000, 1));
    server_->AddFile(c.second, TestBytes(2000, 2));
    server_->AddFile("/later.bin", TestBytes(10, 3));
    StartManager();
    AddItem(Url(c.first));
    AddItem(Url(c.second));
    AddItem(Url("/later.bin"));
    int refused = Wait(DLGN_ITEM_DUPLICATE);
    ASSERT_GE(refused, 0);
    // The message names both items.
    const std::u16string text = *reinterpret_cast<std::u16string*>(sink_->at(refused).lParam);
    EXPECT_NE(text.find(FromUtf8(Url(c.first))), std::u16string::npos) << ToUtf8(text);
    EXPECT_NE(text.find(FromUtf8(Url(c.second))), std::u16string::npos) << ToUtf8(text);
    // Counted as a failed probe: the entry after it is passed over.
    int probed = Wait(DLGN_ITEM_PROBED, refused);
    ASSERT_GE(probed, 0);
    EXPECT_EQ(sink_->at(probed).lParam, 1);
    EXPECT_EQ(sink_->Count(DLGN_ITEM_PROBED), 2u);
    EXPECT_EQ(sink_->Count(DLGN_ITEM_ADDED), 1u);
    EXPECT_EQ(server_->RequestCount("/later.bin"), 0u);
    DownloadBases.clear();
  }
}

TEST_F(FaultTest, WorkerThreadThatCannotStartFailsItsPartWithAReport) {
  server_->AddFile("/a.bin", TestBytes(1000));
  manager_->SetThreadStartFailureForTesting(true);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  Post(MGRM_START);
  int error = Wait(DLGN_ERROR);
  ASSERT_GE(error, 0);
  EXPECT_EQ(sink_->at(error).lParam, kErrorThreadStart);
  EXPECT_NE(sink_->at(error).wParam, 0u);
  // The start is uncounted again: the manager reports that nothing runs.
  ASSERT_GE(Wait(DLGN_IDLE, error), 0);
  EXPECT_EQ(manager_->ActiveWorkerCount(), 0);
}

// An empty file has nothing to fetch, but its part file must exist: a part
// whose first start failed completes once a resume finds the cause gone.
TEST_F(FaultTest, EmptyFileWhoseFirstStartFailedCompletesAfterAResume) {
  static const struct {
    const char* name;
    bool threadFails;  // else the part file cannot be opened
    int code;
  } kCases[] = {
      {"part file cannot be opened", false, kErrorOpenPartFile},
      {"worker thread cannot start", true, kErrorThreadStart},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Outlives the manager, which TearDown ends even after a failed check.
    static PosixFileSystem real;
    static FaultInjectingFileSystem disk(&real);
    disk.ClearFaults();
    SetFileSystem(&disk);
    server_->AddFile("/empty.txt", "");
    server_->AddFile("/after.bin", TestBytes(500, 4));
    StartManager();
    ASSERT_EQ(ProbeAll({Url("/empty.txt"), Url("/after.bin")}), 0);
    if (c.threadFails) {
      manager_->SetThreadStartFailureForTesting(true);
    } else {
      disk.FailOpens(EACCES);
    }
    Post(MGRM_START);
    int error = Wait(DLGN_ERROR);
    ASSERT_GE(error, 0);
    EXPECT_EQ(sink_->at(error).lParam, c.code);
    int idle = Wait(DLGN_IDLE, error);
    ASSERT_GE(idle, 0);
    EXPECT_FALSE(Exists("empty.txt.tmp"));

    manager_->SetThreadStartFailureForTesting(false);
    disk.ClearFaults();
    Post(MGRM_RESUME);
    ASSERT_GE(Wait(DLGN_ALL_COMPLETE, idle), 0);
    EXPECT_TRUE(Exists("empty.txt"));
    EXPECT_EQ(FileSizeOf(LocalPath("empty.txt")), 0);
    EXPECT_EQ(ReadFile(LocalPath("after.bin")), TestBytes(500, 4));
  }
}

}  // namespace
}  // namespace vespar::engine_testing
