/*
 * Exercises PosixFileSystem in a fresh temporary folder per test, and FaultInjectingFileSystem
 * wrapped around it. Each test prepares files with plain streams or POSIX calls, drives the seam,
 * and then reads the bytes back to see what reached the disk. Link cases plant symbolic links to
 * show that opening, sizing, renaming and folder creation never act through them. Fault cases
 * check the returned errors and the partial bytes a failing write leaves.
 */
#include "src/platform/file_system.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  // A folder that could not be made stops the test before any path under it is used.
  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    dir_ = temp_.str();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The stream truncates, so the file holds exactly `text` afterwards.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  PosixFileSystem fs_;
  testing::TempDir temp_{"vespar-fs"};
  std::string dir_;
};

TEST_F(FileSystemTest, OpenKeepsExistingBytesAndWritesAtOffsets) {
  Write(Path("a.tmp"), "0123456789");
  int fd = -1;
  ASSERT_EQ(fs_.OpenForWrite(Path("a.tmp"), OpenMode::kCreateOrKeep, &fd), 0);
  size_t written = 0;
  EXPECT_EQ(fs_.WriteAt(fd, "AB", 2, 4, &written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(fs_.WriteAt(fd, "Z", 1, 12, &written), 0);  // past the end: a hole
  EXPECT_EQ(fs_.SyncData(fd), 0);
  EXPECT_EQ(fs_.Close(fd), 0);
  // "AB" at offset 4 replaces "45". "Z" at offset 12 leaves bytes 10 and 11 as zeros, for 13 bytes
  // in all.
  EXPECT_EQ(Read(Path("a.tmp")), std::string("0123AB6789\0\0Z", 13));
}

TEST_F(FileSystemTest, OpenModes) {
  int fd = -1;
  EXPECT_EQ(fs_.OpenForWrite(Path("missing"), OpenMode::kExistingOnly, &fd), ENOENT);
  ASSERT_EQ(fs_.OpenForWrite(Path("new"), OpenMode::kCreateOrKeep, &fd), 0);
  // Truncate grows the new empty file to 5 bytes, which FileSize then sees. Once the file exists,
  // kExistingOnly opens it.
  EXPECT_EQ(fs_.Truncate(fd, 5), 0);
  fs_.Close(fd);
  int64_t size = -1;
  EXPECT_EQ(fs_.FileSize(Path("new"), &size), 0);
  EXPECT_EQ(size, 5);
  ASSERT_EQ(fs_.OpenForWrite(Path("new"), OpenMode::kExistingOnly, &fd), 0);
  fs_.Close(fd);
  EXPECT_EQ(fs_.FileSize(Path("missing"), &size), ENOENT);
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
  Write(Path("from"), "new");
  Write(Path("kept"), "old");
  // "kept" exists, so the rename fails and both files keep their bytes.
  EXPECT_EQ(fs_.RenameNoReplace(Path("from"), Path("kept")), EEXIST);
  EXPECT_EQ(Read(Path("kept")), "old");
  EXPECT_EQ(Read(Path("from")), "new");
  EXPECT_EQ(fs_.RenameNoReplace(Path("from"), Path("free")), 0);
  EXPECT_EQ(Read(Path("free")), "new");
  EXPECT_FALSE(fs_.Exists(Path("from")));
  // "from" is gone after the rename, so a second rename finds nothing.
  EXPECT_EQ(fs_.RenameNoReplace(Path("from"), Path("other")), ENOENT);
}

TEST_F(FileSystemTest, MakeFoldersAndRemove) {
  // A doubled and a trailing slash still yield the folder a/b/c.
  EXPECT_EQ(fs_.MakeFolders(Path("a/b//c/")), 0);
  EXPECT_TRUE(fs_.Exists(Path("a/b/c")));
  EXPECT_EQ(fs_.MakeFolders(Path("a/b/c")), 0);  // existing is fine
  Write(Path("a/file"), "x");
  // A component that is a plain file stops the walk with ENOTDIR.
  EXPECT_EQ(fs_.MakeFolders(Path("a/file/sub")), ENOTDIR);
  EXPECT_EQ(fs_.Remove(Path("a/file")), 0);
  EXPECT_EQ(fs_.Remove(Path("a/file")), ENOENT);
}

// In a download folder others can write to, a link planted as a part file
// or an item folder must not let the program write into someone else's file.
TEST_F(FileSystemTest, PartFilesAreNeverOpenedThroughALink) {
  // a.tmp links to an existing file and dangling.tmp to a missing name. Every open must fail with
  // ELOOP and leave fd at -1.
  Write(Path("victim"), "precious");
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("a.tmp").c_str()), 0);
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling.tmp").c_str()), 0);
  static const struct {
    const char* name;
    OpenMode mode;
  } kCases[] = {
      {"a.tmp", OpenMode::kCreateOrKeep},
      {"a.tmp", OpenMode::kExistingOnly},
      {"dangling.tmp", OpenMode::kCreateOrKeep},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (c.mode == OpenMode::kExistingOnly ? " existing" : " create"));
    int fd = -1;
    EXPECT_EQ(fs_.OpenForWrite(Path(c.name), c.mode, &fd), ELOOP);
    EXPECT_EQ(fd, -1);
  }
  // An open with O_CREAT through the dangling link would have created "nowhere".
  EXPECT_FALSE(fs_.Exists(Path("nowhere")));  // not created through the link
  int64_t size = 0;
  EXPECT_EQ(fs_.FileSize(Path("a.tmp"), &size), ELOOP);
  // The final name is never given over a link either: the link stays a
  // link and its target keeps its bytes.
  Write(Path("b.tmp"), "new");
  // a.tmp still exists as a link, so the no-replace rename refuses it.
  EXPECT_EQ(fs_.RenameNoReplace(Path("b.tmp"), Path("a.tmp")), EEXIST);
  EXPECT_EQ(Read(Path("victim")), "precious");
}

// "linked" is a link to "real", "real/dl/planted" a link to "elsewhere", and "real/dl/file" a
// plain file. Cases cover a base with and without a trailing slash, a base made from nothing, a
// link as the last or a middle component, and a file in the path. "dlx" shares bytes with "dl" but
// is another component. "real/dl" names the same folder as the base yet is spelled differently.
TEST_F(FileSystemTest, FoldersBelowTheBaseAreRealFolders) {
  ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(Path("real").c_str(), Path("linked").c_str()), 0);  // the base may be a link
  ASSERT_EQ(::mkdir(Path("real/dl").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("real/dl/planted").c_str()), 0);
  Write(Path("real/dl/file"), "x");
  static const struct {
    const char* base;
    const char* path;
    int result;
    const char* made;  // a folder that exists afterwards, or null
  } kCases[] = {
      {"linked/dl/", "linked/dl/a/b/", 0, "real/dl/a/b"},
      {"linked/dl", "linked/dl/c", 0, "real/dl/c"},
      {"new/base/", "new/base/d", 0, "new/base/d"},
      {"linked/dl/", "linked/dl/planted", ELOOP, nullptr},
      {"linked/dl/", "linked/dl/planted/sub/", ELOOP, nullptr},
      {"linked/dl/", "linked/dl/file/sub", ENOTDIR, nullptr},
      {"linked/dl", "linked/dlx/e", EINVAL, nullptr},
      {"linked/dl/", "real/dl/f", EINVAL, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs_.MakeFoldersBelow(Path(c.base), Path(c.path)), c.result);
    if (c.made) {
      struct stat st;
      ASSERT_EQ(::lstat(Path(c.made).c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
  }
  // Nothing was made through the planted link.
  EXPECT_FALSE(fs_.Exists(Path("elsewhere/sub")));
  // The prefix check fails before any folder is made.
  EXPECT_FALSE(fs_.Exists(Path("real/dlx")));
}

TEST_F(FileSystemTest, FreeSpaceOfTheVolume) {
  uint64_t bytes = 0;
  EXPECT_EQ(fs_.FreeSpace(dir_, &bytes), 0);
  EXPECT_GT(bytes, 0u);
  // statvfs of a missing folder reports ENOENT.
  EXPECT_EQ(fs_.FreeSpace(Path("missing/folder"), &bytes), ENOENT);
}

TEST_F(FileSystemTest, BirthTimeStaysWhileWrittenAndChangesWhenCreatedAnew) {
  int fd = -1;
  ASSERT_EQ(fs_.OpenForWrite(Path("p.tmp"), OpenMode::kCreateOrKeep, &fd), 0);
  int64_t first = 0;
  uint64_t inode = 0;
  ASSERT_EQ(fs_.BirthTime(fd, &first, &inode), 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  // The inode number must come from the same statx call as the birth time.
  EXPECT_EQ(inode, static_cast<uint64_t>(st.st_ino));  // from the same call
  if (first == 0) {
    fs_.Close(fd);
    GTEST_SKIP() << "this file system keeps no birth time";
  }
  size_t written = 0;
  fs_.WriteAt(fd, "data", 4, 0, &written);
  fs_.Close(fd);
  ASSERT_EQ(fs_.OpenForWrite(Path("p.tmp"), OpenMode::kExistingOnly, &fd), 0);
  int64_t again = 0;
  fs_.BirthTime(fd, &again, nullptr);
  fs_.Close(fd);
  // Rewriting and reopening the file keeps its birth time.
  EXPECT_EQ(again, first);

  ASSERT_EQ(fs_.Remove(Path("p.tmp")), 0);
  // A file created anew has a later birth time (the clock's resolution is far
  // finer than the time the calls above take, but wait for a tick anyway).
  int64_t renewed = first;
  // The file is recreated until its birth time differs, at most 1000 times.
  for (int i = 0; i < 1000 && renewed == first; ++i) {
    fs_.Remove(Path("p.tmp"));
    ASSERT_EQ(fs_.OpenForWrite(Path("p.tmp"), OpenMode::kCreateOrKeep, &fd), 0);
    fs_.BirthTime(fd, &renewed, nullptr);
    fs_.Close(fd);
  }
  EXPECT_NE(renewed, first);
}

TEST_F(FileSystemTest, InjectedWriteFaultsWriteUpToTheBudget) {
  static const struct {
    int64_t budget;
    size_t size;
    int error;
    int expected_result;
    size_t expected_written;
  } kCases[] = {
      {0, 8, ENOSPC, ENOSPC, 0},
      {3, 8, ENOSPC, ENOSPC, 3},  // a short write that then fails
      {8, 8, EROFS, 0, 8},        // exactly the budget still succeeds
      {100, 8, EACCES, 0, 8},
      {0, 8, 0, 0, 8},            // no fault armed
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "budget " << c.budget << " error " << c.error);
    // A fresh wrapper per case keeps a spent budget from carrying into the next case.
    FaultInjectingFileSystem faulty(&fs_);
    faulty.FailWritesAfter(c.budget, c.error);
    int fd = -1;
    ASSERT_EQ(faulty.OpenForWrite(Path("f"), OpenMode::kCreateOrKeep, &fd), 0);
    // The file left by the previous case is emptied, so Read shows only this case's bytes.
    faulty.Truncate(fd, 0);
    // 99 shows that WriteAt overwrote *written even when it failed.
    size_t written = 99;
    EXPECT_EQ(faulty.WriteAt(fd, "abcdefgh", c.size, 0, &written), c.expected_result);
    EXPECT_EQ(written, c.expected_written);
    faulty.Close(fd);
    EXPECT_EQ(Read(Path("f")), std::string("abcdefgh", c.expected_written));
  }
}

TEST_F(FileSystemTest, InjectedFaultsOfOtherOperationsAndTheCurrentInstance) {
  FaultInjectingFileSystem faulty(&fs_);
  // Once installed, CurrentFileSystem returns the wrapper, so every call below meets its faults.
  SetFileSystem(&faulty);
  Write(Path("x"), "x");
  faulty.FailRenames(EACCES);
  faulty.FailRemoves(EBUSY);
  faulty.FailOpens(EMFILE);
  faulty.FailMakeFolders(EROFS);
  faulty.SetFreeSpace(1234);
  int fd = -1;
  uint64_t bytes = 0;
  EXPECT_EQ(CurrentFileSystem().RenameNoReplace(Path("x"), Path("y")), EACCES);
  EXPECT_EQ(CurrentFileSystem().Remove(Path("x")), EBUSY);
  EXPECT_EQ(CurrentFileSystem().OpenForWrite(Path("x"), OpenMode::kExistingOnly, &fd),
            EMFILE);
  EXPECT_EQ(CurrentFileSystem().MakeFolders(Path("d")), EROFS);
  EXPECT_EQ(CurrentFileSystem().FreeSpace(dir_, &bytes), 0);
  EXPECT_EQ(bytes, 1234u);
  faulty.ClearFaults();
  // After ClearFaults the rename reaches the real file system and succeeds, since "y" does not
  // exist.
  EXPECT_EQ(CurrentFileSystem().RenameNoReplace(Path("x"), Path("y")), 0);
  // Null restores the real file system. `faulty` dies at the end of the test and must not stay
  // installed.
  SetFileSystem(nullptr);
  EXPECT_EQ(&CurrentFileSystem() == &faulty, false);
}

}  // namespace
}  // namespace vespar
