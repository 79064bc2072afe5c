/*
 * Checks that a part file's creation stamp stays fixed while the file is written and changes when
 * the file is deleted and made anew. The first test uses the file system's birth times; the second
 * swaps in a file system that reports none, so the stamp comes from the attribute that
 * EnsureCreationStamp writes.
 */
#include "src/engine/resume_stamp.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

class ResumeStampTest : public ::testing::Test {
 protected:
  // The real file system, except that it keeps no birth times.
  class NoBirthTimeFileSystem : public PosixFileSystem {
   public:
    // Returns success with a zero birth time, so ReadCreationStamp's birth > 0 check fails and it
    // reads the stamp attribute instead.
    int BirthTime(int, int64_t* stamp, uint64_t*) override {
      *stamp = 0;
      return 0;
    }
  };

  void SetUp() override {
    ASSERT_TRUE(temp_.ok());
    folder_ = temp_.str();
  }
  void TearDown() override {
    // Drops any file system a test installed, such as the local one in
    // AttributeStandsInWithoutBirthTime, which is gone once that test ends.
    SetFileSystem(nullptr);
  }

  int Create(const std::string& name) {
    return ::open((folder_ + "/" + name).c_str(),
                  O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }

  testing::TempDir temp_{"vespar-stamp"};
  std::string folder_;
};

TEST_F(ResumeStampTest, BirthTimeStaysWhileWrittenAndChangesWhenCreatedAnew) {
  int fd = Create("a.tmp");
  ASSERT_GE(fd, 0);
  uint64_t stamp = ReadCreationStamp(fd);
  if (stamp == 0) {
    ::close(fd);
    GTEST_SKIP() << "this file system keeps no birth time";
  }
  // Somewhere after 2020 in 100 ns units since 1601.
  EXPECT_GT(stamp, 132223104000000000ull);
  // A 5-byte write 1 MiB in, then an fsync: growing and flushing the file must not move its stamp.
  ASSERT_EQ(5, ::pwrite(fd, "hello", 5, 1 << 20));
  ASSERT_EQ(0, ::fsync(fd));
  EXPECT_EQ(stamp, ReadCreationStamp(fd));
  EXPECT_EQ(stamp, EnsureCreationStamp(fd));
  ::close(fd);

  ASSERT_EQ(0, ::unlink((folder_ + "/a.tmp").c_str()));
  fd = Create("a.tmp");
  ASSERT_GE(fd, 0);
  // The new file has a new birth time or, within one clock tick, different identity bits from its
  // inode number and generation.
  EXPECT_NE(stamp, ReadCreationStamp(fd));
  ::close(fd);
}

TEST_F(ResumeStampTest, AttributeStandsInWithoutBirthTime) {
  NoBirthTimeFileSystem fs;
  SetFileSystem(&fs);
  int fd = Create("b.tmp");
  ASSERT_GE(fd, 0);
  // Finds out whether this folder's file system accepts user attributes at all.
  if (::fsetxattr(fd, "user.vespar.probe", "1", 1, 0) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no user extended attributes here: " << errno;
  }
  EXPECT_EQ(0u, ReadCreationStamp(fd));  // a file nobody stamped has none
  uint64_t stamp = EnsureCreationStamp(fd);
  EXPECT_NE(0u, stamp);
  ASSERT_EQ(3, ::pwrite(fd, "abc", 3, 0));
  EXPECT_EQ(stamp, ReadCreationStamp(fd));
  EXPECT_EQ(stamp, EnsureCreationStamp(fd));  // a second open keeps it
  ::close(fd);

  // A file created anew carries no attribute, and gets a new stamp.
  ASSERT_EQ(0, ::unlink((folder_ + "/b.tmp").c_str()));
  fd = Create("b.tmp");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0u, ReadCreationStamp(fd));
  uint64_t fresh = EnsureCreationStamp(fd);
  EXPECT_NE(0u, fresh);
  EXPECT_NE(stamp, fresh);
  // A damaged attribute is no stamp.
  ASSERT_EQ(0, ::fsetxattr(fd, kStampAttribute, "12x", 3, 0));
  EXPECT_EQ(0u, ReadCreationStamp(fd));
  ::close(fd);
}

}  // namespace
}  // namespace vespar
