// The download folder shared with others: links planted in a folder others
// can write to are refused and nothing is written through them; a folder
// another run writes into is left alone.

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "src/engine/engine_test_fixture.h"

namespace vespar::engine_testing {
namespace {

using FolderSafetyTest = EngineTest;

TEST_F(FolderSafetyTest, LinkedPartFilesAndFoldersAreRefusedAndTheirTargetsKept) {
  static const struct {
    const char* name;
    const char* link;    // below the download folder
    const char* target;  // below the test folder, made first
    bool targetIsFolder;
  } kCases[] = {
      {"part file linked to another file", "full/a.bin.tmp", "victim", false},
      {"part file linked to nothing yet", "full/a.bin.tmp", "missing", false},
      {"item folder linked elsewhere", "full", "elsewhere", true},
  };
  const std::string content = TestBytes(30000, 4);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    FolderLayoutFlag = u"r";
    ContentBaseUrl = FromUtf8(Url("/"));
    server_->AddFile("/full/a.bin", content);
    const std::string target = dir_ + "/" + c.target;
    if (c.targetIsFolder) {
      ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    } else if (std::string(c.target) != "missing") {
      std::ofstream(target, std::ios::binary) << "precious";
    }
    ASSERT_EQ(PosixFileSystem().MakeFolders(download_dir_ + "/full"), 0);
    if (c.targetIsFolder) ASSERT_EQ(::rmdir((download_dir_ + "/full").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), LocalPath(c.link).c_str()), 0);

    StartManager();
    ASSERT_EQ(ProbeAll({Url("/full/a.bin")}), 0);
    Post(MGRM_START);
    ASSERT_GE(Wait(DLGN_IDLE), 0);
    std::vector<Message> errors = Messages(DLGN_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].lParam, kErrorOpenPartFile);
    EXPECT_EQ(PartOf(errors[0])->writeError.load(), ELOOP);
    EXPECT_EQ(sink_->Count(DLGN_ALL_COMPLETE), 0u);
    // The link is still a link, and what it points to is untouched.
    struct stat st;
    ASSERT_EQ(::lstat(LocalPath(c.link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (c.targetIsFolder) {
      EXPECT_FALSE(PosixFileSystem().Exists(target + "/a.bin.tmp"));
      EXPECT_FALSE(PosixFileSystem().Exists(target + "/a.bin"));
    } else if (std::string(c.target) == "missing") {
      EXPECT_FALSE(PosixFileSystem().Exists(target));
    } else {
      EXPECT_EQ(ReadFile(target), "precious");
    }
  }
}

// Two runs that reach one download folder despite the instance lock (two
// /tmp namespaces, two machines on a shared disk): the second writes
// nothing, not even the cut of a part file, until the first lets go.
TEST_F(FolderSafetyTest, FolderHeldByAnotherRunIsNotWritten) {
  const std::string content = TestBytes(30000, 5);
  server_->AddFile("/a.bin", content);
  ASSERT_EQ(PosixFileSystem().MakeFolders(download_dir_), 0);
  std::ofstream(LocalPath("a.bin.tmp"), std::ios::binary) << std::string(40000, 'o');
  int other = -1;
  ASSERT_EQ(PosixFileSystem().LockFolder(download_dir_, &other), 0);
  StartManager();
  ASSERT_EQ(ProbeAll({Url("/a.bin")}), 0);
  size_t from = sink_->size();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_IDLE, from), 0);
  std::vector<Message> errors = Messages(DLGN_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].lParam, kErrorFolderInUse);
  EXPECT_TRUE(GetRanges("/a.bin").empty());
  EXPECT_EQ(ReadFile(LocalPath("a.bin.tmp")), std::string(40000, 'o'));

  // Once the other run has ended, a start goes ahead.
  ASSERT_EQ(PosixFileSystem().Close(other), 0);
  from = sink_->size();
  Post(MGRM_START);
  ASSERT_GE(Wait(DLGN_ALL_COMPLETE, from), 0);
  EXPECT_EQ(ReadFile(LocalPath("a.bin")), content);
}

}  // namespace
}  // namespace vespar::engine_testing
