/*
 * Runs CheckDownloadFolder on real folders below a temporary directory through a fault-injecting
 * file seam wrapped around the POSIX one. It checks the errno returned and, on success, that the
 * folder exists and was left empty. The refusal text is checked in the console voice for three
 * errnos.
 */
#include "src/app/folder_check.h"

#include <errno.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "src/platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace vespar {
namespace {

namespace fs = std::filesystem;

// The tests run as root, for whom permission bits refuse nothing: the
// refusals come from places that fail for root too, and from the file seam.
TEST(FolderCheckTest, AFolderThatCannotTakeTheDownloadIsRefusedWithItsCause) {
  testing::TempDir temp;
  // A regular file where a folder is asked for; a path naming it or passing through it must give
  // ENOTDIR.
  std::ofstream(temp.path() / "a-file") << "x";
  // kNone leaves the real file system to answer; the other two make the seam fail that step with
  // fault_error.
  enum class Fault { kNone, kMakeFolders, kOpen };
  static const struct {
    const char* name;
    const char* folder;  // below the temporary folder, unless absolute
    Fault fault;
    int fault_error;
    int expected;
  } kCases[] = {
      {"an existing folder", "dl", Fault::kNone, 0, 0},
      {"a missing folder is made", "new/deeper", Fault::kNone, 0, 0},
      {"below a regular file", "a-file/dl", Fault::kNone, 0, ENOTDIR},
      {"a regular file itself", "a-file", Fault::kNone, 0, ENOTDIR},
      {"below /proc", "/proc/vespar-nope", Fault::kNone, 0, ENOENT},
      {"a folder that cannot be made", "locked/dl", Fault::kMakeFolders, EACCES, EACCES},
      {"a folder that takes no file", "dl", Fault::kOpen, EROFS, EROFS},
  };
  // The first case expects "dl" to exist already.
  fs::create_directories(temp.path() / "dl");
  PosixFileSystem real;
  FaultInjectingFileSystem faults(&real);
  // CheckDownloadFolder goes through the seam, so this routes it through the faults until the
  // reset at the end.
  SetFileSystem(&faults);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this a fault set for one case would carry into the next.
    faults.ClearFaults();
    if (c.fault == Fault::kMakeFolders) faults.FailMakeFolders(c.fault_error);
    if (c.fault == Fault::kOpen) faults.FailOpens(c.fault_error);
    // Relative names go below the temporary folder; "/proc/vespar-nope" is used as given, since a
    // folder cannot be made there even as root.
    const fs::path folder = c.folder[0] == '/' ? fs::path(c.folder) : temp.path() / c.folder;
    EXPECT_EQ(CheckDownloadFolder(folder.string()), c.expected);
    if (c.expected == 0) {
      EXPECT_TRUE(fs::is_directory(folder));
      // An empty folder shows the file created to try it was removed again.
      EXPECT_TRUE(fs::is_empty(folder)) << "the file written to try it is gone";
    }
  }
  SetFileSystem(nullptr);
}

TEST(FolderCheckTest, TheRefusalNamesTheFolderAndTheCauseInWords) {
  static const struct {
    int error;
    std::u16string_view text;
  } kCases[] = {
      {ENOTDIR, u"The download folder /f/dl cannot be used: Not a directory."},
      {EACCES, u"The download folder /f/dl cannot be used: Permission denied."},
      {EROFS, u"The download folder /f/dl cannot be used: Read-only file system."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    // The console voice; each expected text ends with strerror's words for its errno.
    EXPECT_EQ(FolderRefusedText(u"/f/dl", c.error, Voice::kConsole), c.text);
  }
}

}  // namespace
}  // namespace vespar
