/*
 * Checks that a parsed response head yields its validator, that If-Range skips weak ETags, and
 * each case of the comparison table. It also checks that a validator written to a temporary part
 * file reads back, is replaced on a second write and is never read through a symbolic link. The
 * attribute test is skipped where user extended attributes are unsupported.
 */
#include "src/engine/file_validator.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/engine/range_response.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

TEST(FileValidatorTest, HeadFieldsAndTheirComparison) {
  // The lower-case header name checks that Last-Modified is found whatever its case.
  const RangeResponseHead head = ParseRangeResponseHead(
      "HTTP/1.1 200 OK\r\nETag: \"65f0-400000\"\r\n"
      "last-modified: Sat, 12 Dec 2026 10:00:00 GMT\r\nContent-Length: 5\r\n\r\n");
  const FileValidator seen = ValidatorOf(head);
  EXPECT_EQ(seen.etag, "\"65f0-400000\"");
  EXPECT_EQ(seen.lastModified, "Sat, 12 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(seen.IfRangeValue(), "\"65f0-400000\"");
  EXPECT_EQ((FileValidator{"W/\"x\"", "Sat"}).IfRangeValue(), "Sat");  // a weak ETag names no range
  EXPECT_EQ((FileValidator{"W/\"x\"", ""}).IfRangeValue(), "");

  static const struct {
    const char* name;
    FileValidator before;
    FileValidator now;
    ValidatorMatch match;
  } kCases[] = {
      {"same ETag", {"\"a\"", "d1"}, {"\"a\"", "d2"}, ValidatorMatch::kSame},
      {"other ETag", {"\"a\"", "d1"}, {"\"b\"", "d1"}, ValidatorMatch::kChanged},
      {"weak and strong alike", {"W/\"a\"", ""}, {"\"a\"", ""}, ValidatorMatch::kSame},
      {"dates when one has no ETag", {"\"a\"", "d1"}, {"", "d2"}, ValidatorMatch::kChanged},
      {"same date", {"", "d1"}, {"", "d1"}, ValidatorMatch::kSame},
      {"nothing remembered", {"", ""}, {"\"a\"", "d1"}, ValidatorMatch::kUnknown},
      {"a server that sends none", {"\"a\"", "d1"}, {"", ""}, ValidatorMatch::kUnknown},
      {"no kind in common", {"\"a\"", ""}, {"", "d1"}, ValidatorMatch::kUnknown},
  };
  // SCOPED_TRACE names the failing case in the output.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompareValidators(c.before, c.now), c.match);
  }
}

TEST(FileValidatorTest, KeptWithThePartFile) {
  testing::TempDir temp("vespar-validator");
  ASSERT_TRUE(temp.ok());
  const std::string path = temp.str() + "/a.bin.tmp";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // A test attribute probes for support before anything is asserted about validators.
  if (::fsetxattr(fd, "user.vespar.probe", "1", 1, 0) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no user extended attributes here";
  }
  // A part file of an older run has none.
  EXPECT_TRUE(RememberedValidator(path).empty());
  const FileValidator seen{"\"65f0-400000\"", "Sat, 12 Dec 2026 10:00:00 GMT"};
  ASSERT_TRUE(RememberValidator(fd, seen));
  EXPECT_EQ(RememberedValidator(path), seen);
  // An empty ETag round-trips: the text starts with the line break, and splits back into an empty
  // ETag.
  const FileValidator later{"", "Sun, 13 Dec 2026 10:00:00 GMT"};
  ASSERT_TRUE(RememberValidator(fd, later));  // replaced, not added to
  EXPECT_EQ(RememberedValidator(path), later);
  ::close(fd);
  // Never read through a link.
  ASSERT_EQ(::symlink(path.c_str(), (temp.str() + "/link.tmp").c_str()), 0);
  EXPECT_TRUE(RememberedValidator(temp.str() + "/link.tmp").empty());
}

}  // namespace
}  // namespace vespar
