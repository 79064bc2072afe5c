/*
 * Exercises the resume file end to end in a temporary folder: each test writes with
 * WriteResumeFile, then edits, damages or replaces what is on disk, and reads back with
 * ReadResumeFile to see which parts survive. The fixture places the resume file under a Documents
 * folder and part files under "dl/", and names each part file FILENAME plus ".tmp" in the given
 * folder, the same rule for writer and reader. Some tests install a file system through
 * SetFileSystem to count flushes, hide birth times or inject failures; TearDown puts the default
 * back. Table tests run several scenarios in one body, with SCOPED_TRACE naming the failing case.
 */
#include "src/engine/resume_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/engine/part_record.h"
#include "src/engine/resume_format.h"
#include "src/engine/resume_stamp.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

// The title both writes and reads use; a different title makes the reader reject the file.
constexpr char16_t kTitle[] = u"Vespar Downloader";

class ResumeFileTest : public ::testing::Test {
 protected:
  // The real file system, except that it keeps no birth times.
  class NoBirthTimeFileSystem : public PosixFileSystem {
   public:
    // Reports every file as having a zero birth time, so any stamp the writer records must come
    // from somewhere else, here the extended attribute NegativeLowHalfComparesEqual sets by hand.
    int BirthTime(int, int64_t* stamp, uint64_t*) override {
      *stamp = 0;
      return 0;
    }
  };

  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    root_ = temp_.str();
    // ResumeLocationFor expects the documents folder to end with "/", hence the trailing slash.
    location_ = ResumeLocationFor(root_ + "/Documents/", kTitle);
    // The trailing slash matters: PartPath joins folder and file name with no separator of its
    // own.
    downloads_ = FromUtf8(root_ + "/dl/");
    ASSERT_EQ(0, ::mkdir((root_ + "/dl").c_str(), 0755));
  }
  void TearDown() override {
    // Without this reset, a test's file system (often a local on its stack) would stay installed
    // after that test ends.
    SetFileSystem(nullptr);
  }

  // Mirrors the engine's rule closely enough for these tests: "dl/" + "a.pak" gives
  // "dl/a.pak.tmp", with no relative folder.
  static std::string PartPath(std::u16string_view folder, const ResumeEntry& e) {
    return ToUtf8(folder) + ToUtf8(e.fileName) + ".tmp";
  }

  // A part file of `size` bytes in the download folder.
  std::string MakePartFile(const std::u16string& name, int64_t size) {
    std::string path = ToUtf8(downloads_) + ToUtf8(name) + ".tmp";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(0, ::ftruncate(fd, size));
    // Gives the new file the creation stamp the writer records and the reader compares. Recreating
    // the file yields a different stamp, which NewCreationStampDropsThePart relies on.
    EnsureCreationStamp(fd);
    ::close(fd);
    return path;
  }

  // Offsets are inclusive: a part of a 1000-byte file covering the whole file runs from 0 to 999.
  // State defaults to stopped; tests change it where they need another state.
  static ResumeEntry Entry(const std::u16string& name, int32_t index, int64_t start,
                           int64_t end, int64_t current, int64_t size = 1000) {
    ResumeEntry e;
    e.partIndex = index;
    e.content = u"http://cdn.example/c/" + name;
    e.fileName = name;
    e.fileSize = size;
    e.state = PART_STOPPED;
    e.startOffset = start;
    e.endOffset = end;
    e.currentOffset = current;
    return e;
  }

  ResumeWriteStatus Write(const std::vector<ResumeEntry>& entries,
                          std::u16string_view folder = {},
                          const BeforeRenameHook& hook = {}) {
    // An empty `folder` stands for the download folder, so most tests write FILEPATH as
    // downloads_.
    return WriteResumeFile(location_, kTitle, folder.empty() ? downloads_ : folder,
                           entries, PartPath, hook);
  }

  ResumeReadResult Read(const std::vector<std::u16string>& names,
                        std::u16string_view current = u"/elsewhere/") {
    // The default current folder does not exist, so parts are found only through FILEPATH unless a
    // test passes another folder.
    return ReadResumeFile(location_, kTitle, names, current, PartPath);
  }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  testing::TempDir temp_{"vespar-resume"};
  std::string root_;
  ResumeLocation location_;
  std::u16string downloads_;
};

TEST_F(ResumeFileTest, Locations) {
  ResumeLocation l = ResumeLocationFor("/home/p/Documents/", u"\uB2E4\uC6B4");
  EXPECT_EQ("/home/p/Documents/\xEB\x8B\xA4\xEC\x9A\xB4", l.folder);
  EXPECT_EQ(l.folder + "/\xEB\x8B\xA4\xEC\x9A\xB4.qzx", l.file);
  EXPECT_EQ(l.folder + "/\xEB\x8B\xA4\xEC\x9A\xB4.tmp", l.staging);
}

// An empty file is still a complete atomic write with no staging file left behind, yet the reader
// treats an empty file as not belonging, so it resumes nothing.
TEST_F(ResumeFileTest, EmptySetWritesAnEmptyFileThatResumesNothing) {
  ASSERT_TRUE(Write({}).ok());
  ASSERT_TRUE(Exists(location_.file));
  EXPECT_EQ("", Contents(location_.file));
  EXPECT_FALSE(Exists(location_.staging));
  ResumeReadResult r = Read({u"a.pak"});
  EXPECT_FALSE(r.belongs);
  EXPECT_TRUE(r.parts.empty());
}

// b.pak's part is complete: current offset 10 is one past its end offset of 9.
TEST_F(ResumeFileTest, RoundTripResumesTheSameParts) {
  MakePartFile(u"a.pak", 600);
  MakePartFile(u"b.pak", 10);
  ResumeEntry a = Entry(u"a.pak", 0, 0, 999, 600);
  ResumeEntry b = Entry(u"b.pak", 0, 0, 9, 10, 10);
  b.state = PART_COMPLETE;
  ASSERT_TRUE(Write({a, b}).ok());
  std::string text = Contents(location_.file);
  EXPECT_NE(std::string::npos, text.find("FILEPATH=" + ToUtf8(downloads_) + "\r\n"));
  EXPECT_NE(std::string::npos, text.find("LOW_CRTIME="));

  // The name list order differs from the file order on purpose; the result follows the file, so
  // a.pak comes first.
  ResumeReadResult r = Read({u"b.pak", u"a.pak"});
  EXPECT_TRUE(r.belongs);
  ASSERT_TRUE(r.folder.has_value());
  EXPECT_EQ(downloads_, *r.folder);
  ASSERT_EQ(2u, r.parts.size());
  EXPECT_EQ(u"a.pak", r.parts[0].fileName);
  EXPECT_EQ(600, r.parts[0].currentOffset);
  EXPECT_EQ(PART_STOPPED, r.parts[0].state);
  EXPECT_TRUE(r.parts[0].hasStamp);
  EXPECT_EQ(PART_COMPLETE, r.parts[1].state);
  // One held descriptor for each of the two part files.
  EXPECT_EQ(2u, r.heldFiles.size());
  // The resume file stays while the program runs.
  EXPECT_EQ(text, Contents(location_.file));
}

TEST_F(ResumeFileTest, AnotherTitleResumesNothing) {
  MakePartFile(u"a.pak", 600);
  ASSERT_TRUE(WriteResumeFile(location_, u"Other Downloader", downloads_,
                              {Entry(u"a.pak", 0, 0, 999, 600)}, PartPath)
                  .ok());
  ResumeReadResult r = Read({u"a.pak"});
  EXPECT_FALSE(r.belongs);
  EXPECT_FALSE(r.folder.has_value());
  EXPECT_TRUE(r.parts.empty());
  EXPECT_TRUE(r.heldFiles.empty());
}

TEST_F(ResumeFileTest, FilepathNullKeepsTheCurrentFolder) {
  MakePartFile(u"a.pak", 600);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 600)}).ok());
  std::string text = Contents(location_.file);
  std::string line = "FILEPATH=" + ToUtf8(downloads_);
  // Swaps the real folder for the literal NULL, so the reader must look under the current folder
  // instead.
  text.replace(text.find(line), line.size(), "FILEPATH=NULL");
  std::ofstream(location_.file, std::ios::binary | std::ios::trunc) << text;

  ResumeReadResult elsewhere = Read({u"a.pak"}, u"/nonexistent/");
  EXPECT_TRUE(elsewhere.belongs);
  EXPECT_FALSE(elsewhere.folder.has_value());
  EXPECT_TRUE(elsewhere.parts.empty());  // looked for under /nonexistent/

  ResumeReadResult here = Read({u"a.pak"}, downloads_);
  // With FILEPATH NULL, folder stays empty even when parts are found under the current folder.
  EXPECT_FALSE(here.folder.has_value());
  EXPECT_EQ(1u, here.parts.size());
}

TEST_F(ResumeFileTest, NewCreationStampDropsThePart) {
  std::string path = MakePartFile(u"a.pak", 600);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 600)}).ok());
  ASSERT_EQ(1u, Read({u"a.pak"}).parts.size());

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  uint64_t before = ReadCreationStamp(fd);
  ::close(fd);
  // Unlinking and recreating under the same name gives a new creation stamp, which the next
  // assertion confirms; the reader must then drop the part even though name and size match.
  ASSERT_EQ(0, ::unlink(path.c_str()));
  MakePartFile(u"a.pak", 600);
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(before, ReadCreationStamp(fd));
  ::close(fd);

  ResumeReadResult r = Read({u"a.pak"});
  EXPECT_TRUE(r.belongs);
  EXPECT_TRUE(r.parts.empty());
}

// A crash among the final renames leaves complete files under their final
// names and their parts in the resume file. The very file, renamed, keeps
// the stamp its part file was recorded with: its complete parts are kept,
// and the writer records them so again while the file keeps that stamp.
// Anything else under the name is not the download's file.
TEST_F(ResumeFileTest, CompleteFileUnderItsFinalNameIsKept) {
  // kRenamed is the completion's own rename; kOtherFileUnderTheName puts a fresh 1000-byte file
  // under the final name (new stamp); kRenamedThenGrown keeps the stamp but changes the size to
  // 1001, which StampOfNamedFile rejects.
  enum class After { kRenamed, kOtherFileUnderTheName, kRenamedThenGrown };
  static const struct {
    const char* label;
    int64_t current;  // of the file's one part, 0..999
    After after;
    bool kept;
  } kCases[] = {
      {"complete, renamed", 1000, After::kRenamed, true},
      {"complete, another file under the name", 1000, After::kOtherFileUnderTheName, false},
      {"incomplete, renamed", 600, After::kRenamed, false},
      {"complete, renamed, then grown", 1000, After::kRenamedThenGrown, false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Each case uses its own file name so that files from earlier cases in the same folder do not
    // interfere.
    const std::u16string name = u"f" + FromUtf8(std::to_string(n++)) + u".pak";
    const std::string part = MakePartFile(name, 1000);
    // Drops the four characters of ".tmp" to get the final name.
    const std::string target = part.substr(0, part.size() - 4);
    ASSERT_TRUE(Write({Entry(name, 0, 0, 999, c.current)}).ok());
    if (c.after == After::kOtherFileUnderTheName) {
      ASSERT_EQ(0, ::unlink(part.c_str()));
      std::ofstream(target, std::ios::binary) << std::string(1000, 'x');
    } else {
      ASSERT_EQ(0, ::rename(part.c_str(), target.c_str()));
      if (c.after == After::kRenamedThenGrown) std::ofstream(target, std::ios::app) << "x";
    }
    ResumeReadResult r = Read({name}, downloads_);
    ASSERT_TRUE(r.belongs);
    EXPECT_EQ(r.parts.size(), c.kept ? 1u : 0u);
    // `named` is keyed by the part file's path, which no longer exists, not by the final name.
    EXPECT_EQ(r.named.count(part), c.kept ? 1u : 0u);
    // No part file is open: the kept part's data lives under the final name.
    EXPECT_TRUE(r.heldFiles.empty());
    if (!c.kept) continue;
    EXPECT_EQ(r.parts[0].state, PART_COMPLETE);

    // The next run's records carry no stamp; the writer that knows the file
    // took its name records the part with that file's stamp.
    ResumeEntry record = Entry(name, 0, 0, 999, 1000);
    FlushedPartFiles told;
    told.RememberNamed(part, r.named[part]);
    // Without `flushed`, the writer finds no part file and the record has no stamp, so the section
    // gets no time lines and the next read drops it. With the named stamp remembered, the part is
    // written with that stamp and is resumed again.
    for (FlushedPartFiles* flushed : {static_cast<FlushedPartFiles*>(nullptr), &told}) {
      ASSERT_TRUE(WriteResumeFile(location_, kTitle, downloads_, {record}, PartPath, {}, flushed)
                      .ok());
      EXPECT_EQ(Read({name}, downloads_).parts.size(), flushed ? 1u : 0u);
    }
  }
}

TEST_F(ResumeFileTest, PartsOfOneFileShareOneHandle) {
  MakePartFile(u"a.pak", 1000);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 500, 999, 700), Entry(u"a.pak", 1, 0, 499, 100),
                     Entry(u"b.pak", 0, 0, 9, 0, 10)})
                  .ok());
  // At write time b.pak had no part file, so its section was written without time lines and its
  // part is dropped even though a file exists now.
  MakePartFile(u"b.pak", 0);  // b.pak created after the write: not the same file
  ResumeReadResult r = Read({u"a.pak", u"b.pak"});
  ASSERT_EQ(2u, r.parts.size());
  EXPECT_EQ(0, r.parts[0].partIndex);
  EXPECT_EQ(1, r.parts[1].partIndex);
  // One for a.pak; b.pak is held although its part was dropped.
  ASSERT_EQ(2u, r.heldFiles.size());
  EXPECT_GE(r.heldFiles[0].fd(), 0);
  int open_before = 0;
  // fcntl with F_GETFD succeeds only on an open descriptor, so this counts how many held
  // descriptors are still open.
  for (const HeldFile& f : r.heldFiles) open_before += fcntl(f.fd(), F_GETFD) != -1;
  EXPECT_EQ(2, open_before);
  int fd = r.heldFiles[0].fd();
  // Destroying the HeldFile objects must close their descriptors.
  r.heldFiles.clear();
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));  // closed with its holder
}

// Before their offsets are recorded the part files are flushed: a few one
// by one, many (the small files ended since the last checkpoint) with one
// flush of their file system. Every part resumes either way.
TEST_F(ResumeFileTest, ManyPartFilesAreFlushedTogether) {
  class FlushLog : public PosixFileSystem {
   public:
    int SyncData(int fd) override {
      ++fileFlushes;
      return PosixFileSystem::SyncData(fd);
    }
    // With canFlushAll false this answers ENOSYS, and the writer falls back to flushing each file
    // by itself.
    int SyncFileSystemOf(int fd, uint64_t* device) override {
      ++systemFlushes;
      return canFlushAll ? PosixFileSystem::SyncFileSystemOf(fd, device) : ENOSYS;
    }
    bool canFlushAll = true;
    int fileFlushes = 0;
    int systemFlushes = 0;
  };
  static const struct {
    const char* label;
    int files;
    bool canFlushAll;
    int fileFlushes;  // the part files' own, besides the resume file's
    int systemFlushes;
  } kCases[] = {
      {"a few", 16, true, 16, 0},
      {"many", 17, true, 0, 1},
      {"many on a file system that cannot", 17, false, 17, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<ResumeEntry> entries;
    std::vector<std::u16string> names;
    for (int i = 0; i < c.files; ++i) {
      names.push_back(u"f" + FromUtf8(std::to_string(i)) + u".pak");
      MakePartFile(names.back(), 100);
      entries.push_back(Entry(names.back(), 0, 0, 99, 100, 100));
    }
    FlushLog fs;
    fs.canFlushAll = c.canFlushAll;
    // Installed only around the write, so the read that follows goes through the real file system.
    SetFileSystem(&fs);
    ASSERT_TRUE(Write(entries).ok());
    SetFileSystem(nullptr);
    // The extra file flush is the staging file's own sync before the rename.
    EXPECT_EQ(fs.fileFlushes, c.fileFlushes + 1);  // and the resume file
    EXPECT_EQ(fs.systemFlushes, c.systemFlushes);
    EXPECT_EQ(Read(names).parts.size(), static_cast<size_t>(c.files));
  }
}

TEST_F(ResumeFileTest, NegativeLowHalfComparesEqual) {
  NoBirthTimeFileSystem fs;
  SetFileSystem(&fs);
  std::string path = MakePartFile(u"a.pak", 600);
  // The low 32 bits have their top bit set, so written as a signed 32-bit number they give
  // -268435456, and the high 32 bits give 31206204. The read must join them back into the same
  // 64-bit stamp.
  const uint64_t stamp = 0x01DC2B3CF0000000ull;  // low half 0xF0000000
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  std::string text = std::to_string(stamp);
  // The stamp is stored as decimal text in the attribute; with birth times hidden, the writer has
  // to take it from there.
  if (::fsetxattr(fd, kStampAttribute, text.data(), text.size(), 0) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no user extended attributes here: " << errno;
  }
  ::close(fd);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 600)}).ok());
  EXPECT_NE(std::string::npos,
            Contents(location_.file).find("LOW_CRTIME=-268435456\r\nHIGH_CRTIME=31206204\r\n"));
  ResumeReadResult r = Read({u"a.pak"});
  ASSERT_EQ(1u, r.parts.size());
  EXPECT_EQ(stamp, r.parts[0].stamp);
}

TEST_F(ResumeFileTest, DropsPartsThatCannotBeRight) {
  static const struct {
    const char* name;
    // Each case builds a fresh state for "a.pak.tmp": a file of that many bytes, nothing, or a
    // folder.
    int64_t fileBytes;  // -1: no part file; -2: a folder in its place
    bool listed;
    int64_t current;
    int64_t end;
    bool resumed;
  } kCases[] = {
      {"sound", 600, true, 600, 999, true},
      {"nothing on disk claimed", 0, true, 0, 999, true},
      {"not in the download list", 600, false, 600, 999, false},
      {"part file gone", -1, true, 600, 999, false},
      {"a folder in its place", -2, true, 0, 999, false},
      {"part file shorter than the offset", 599, true, 600, 999, false},
      {"range past the file size", 600, true, 600, 1000, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = ToUtf8(downloads_) + "a.pak.tmp";
    (void)std::system(("rm -rf '" + path + "'").c_str());
    if (c.fileBytes >= 0) MakePartFile(u"a.pak", c.fileBytes);
    if (c.fileBytes == -2) {
      ASSERT_EQ(0, ::mkdir(path.c_str(), 0755));
    }
    // Write with the part file present so that a stamp is recorded.
    if (c.fileBytes == -1) MakePartFile(u"a.pak", 600);
    ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, c.end, c.current)}).ok());
    if (c.fileBytes == -1) {
      // Removing the file after the write means the section has a stamp but no file to match it.
      ASSERT_EQ(0, ::unlink(path.c_str()));
    }
    ResumeReadResult r = Read(c.listed ? std::vector<std::u16string>{u"a.pak"}
                                       : std::vector<std::u16string>{u"b.pak"});
    EXPECT_TRUE(r.belongs);
    EXPECT_EQ(c.resumed ? 1u : 0u, r.parts.size());
  }
}

TEST_F(ResumeFileTest, TruncatedFileResumesNothing) {
  MakePartFile(u"a.pak", 1000);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 500, 999, 700), Entry(u"a.pak", 1, 0, 499, 100)})
                  .ok());
  const std::string whole = Contents(location_.file);
  ASSERT_EQ(2u, Read({u"a.pak"}).parts.size());
  // Cut inside the last section, before its offsets: what is left of the
  // first section would still look sound on its own.
  std::string cut = whole.substr(0, whole.rfind("STARTOFFSET"));
  std::ofstream(location_.file, std::ios::binary | std::ios::trunc) << cut;
  ResumeReadResult r = Read({u"a.pak"});
  EXPECT_FALSE(r.belongs);
  EXPECT_TRUE(r.parts.empty());
  EXPECT_TRUE(r.heldFiles.empty());
}

TEST_F(ResumeFileTest, SectionWithoutStampIsNeverResumed) {
  // No part file at write time: the section has no time lines.
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 0)}).ok());
  EXPECT_EQ(std::string::npos, Contents(location_.file).find("CRTIME"));
  MakePartFile(u"a.pak", 0);
  EXPECT_TRUE(Read({u"a.pak"}).parts.empty());
}

TEST_F(ResumeFileTest, KillBetweenStagingWriteAndRenameKeepsThePreviousFile) {
  MakePartFile(u"a.pak", 600);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 300)}).ok());
  const std::string previous = Contents(location_.file);

  // The child runs the write and kills itself in the hook, after the staging file is synced and
  // before the rename, as a crash would. Only the parent makes assertions.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Write({Entry(u"a.pak", 0, 0, 999, 600)}, {}, [] {
      ::kill(::getpid(), SIGKILL);
      return true;
    });
    // Leaves the child without running gtest's cleanup or reporting.
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));

  EXPECT_EQ(previous, Contents(location_.file));
  // The staging file holds the new offset, 600, proving the kill came after the staging write.
  EXPECT_NE(std::string::npos, Contents(location_.staging).find("CURRENTOFFSET=600"));
  ResumeReadResult r = Read({u"a.pak"});
  ASSERT_EQ(1u, r.parts.size());
  EXPECT_EQ(300, r.parts[0].currentOffset);
  // The read removes the leftover staging file, while still resuming from the previous file's
  // offset of 300.
  EXPECT_FALSE(Exists(location_.staging));  // the reader clears the leftover

  // The next checkpoint goes through as usual.
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 600)}).ok());
  EXPECT_EQ(600, Read({u"a.pak"}).parts.at(0).currentOffset);
}

TEST_F(ResumeFileTest, FailedWriteKeepsThePreviousFile) {
  MakePartFile(u"a.pak", 600);
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 300)}).ok());
  const std::string previous = Contents(location_.file);

  PosixFileSystem real;
  FaultInjectingFileSystem fs(&real);
  static const struct {
    const char* name;
    void (*arm)(FaultInjectingFileSystem&);
    int error;
  } kCases[] = {
      {"folder", [](FaultInjectingFileSystem& f) { f.FailMakeFolders(EACCES); }, EACCES},
      {"open", [](FaultInjectingFileSystem& f) { f.FailOpens(EMFILE); }, EMFILE},
      {"disk full", [](FaultInjectingFileSystem& f) { f.FailWrites(ENOSPC); }, ENOSPC},
      {"short write", [](FaultInjectingFileSystem& f) { f.FailWritesAfter(40, EIO); }, EIO},
  };
  SetFileSystem(&fs);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Resets faults from the previous case so each case tests one failure.
    fs.ClearFaults();
    c.arm(fs);
    ResumeWriteStatus s = Write({Entry(u"a.pak", 0, 0, 999, 600)});
    EXPECT_EQ(c.error, s.error) << s.what;
    EXPECT_EQ(previous, Contents(location_.file));
    EXPECT_FALSE(Exists(location_.staging));
  }
  fs.ClearFaults();
  // Once faults are cleared, the same write succeeds and replaces the file.
  EXPECT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 600)}).ok());
  EXPECT_NE(previous, Contents(location_.file));
}

TEST_F(ResumeFileTest, LongListIsWrittenInPiecesAsOneText) {
  // Several hundred KiB of text go out piece by piece: the file must be the
  // whole text, and a failure in a later piece must keep the previous file.
  std::vector<ResumeEntry> entries;
  // Four thousand sections make text big enough to be written in several pieces.
  for (int i = 0; i < 4000; ++i) {
    entries.push_back(Entry(u"f" + FromUtf8(std::to_string(i)) + u".pak", 0, 0, 999, 600));
  }
  ASSERT_TRUE(Write(entries).ok());
  // The file must equal the formatter's text byte for byte, showing the pieces join into one text.
  const std::string whole = FormatResumeText(kTitle, downloads_, entries);
  ASSERT_GT(whole.size(), 600u * 1024);  // three pieces or more
  const std::string previous = Contents(location_.file);
  EXPECT_EQ(whole, previous);

  PosixFileSystem real;
  FaultInjectingFileSystem fs(&real);
  SetFileSystem(&fs);
  // The failure comes after 400 KiB, in a later piece; earlier pieces have already reached the
  // staging file.
  fs.FailWritesAfter(400 * 1024, ENOSPC);
  // Dropping one entry makes the new text differ, so an unchanged file shows the failed write did
  // not replace it.
  entries.pop_back();
  ResumeWriteStatus s = Write(entries);
  EXPECT_EQ(ENOSPC, s.error) << s.what;
  EXPECT_EQ(previous, Contents(location_.file));
  EXPECT_FALSE(Exists(location_.staging));
}

TEST_F(ResumeFileTest, AllDoneRemovesTheFile) {
  ASSERT_TRUE(Write({Entry(u"a.pak", 0, 0, 999, 0)}).ok());
  ASSERT_TRUE(Exists(location_.file));
  EXPECT_TRUE(RemoveResumeFile(location_).ok());
  EXPECT_FALSE(Exists(location_.file));
  EXPECT_FALSE(Exists(location_.staging));
  // Removing when no resume file remains still reports success.
  EXPECT_TRUE(RemoveResumeFile(location_).ok());  // nothing left is fine
}

}  // namespace
}  // namespace vespar
