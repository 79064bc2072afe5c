/*
 * Checks that a resume text, once parsed, gets the expected verdict from SavedDownloadGivenUp and
 * the expected console text from GivenUpText for a run with a fixed two-name download list. Each
 * case builds its resume text with ResumeText, except the empty and damaged ones. The cases cover
 * no saved download, the same folder, an empty run folder, another folder and a saved file list
 * that shares no name with the run's list.
 */
#include "src/app/saved_download.h"

#include <gtest/gtest.h>

#include "src/engine/resume_format.h"
#include "src/platform/code_page.h"

namespace vespar {
namespace {

// Makes one entry per name in the given order, with part indices 0, 1, … and the same size and
// offsets for each, so only the folder and the names differ between cases.
std::string ResumeText(std::u16string_view folder, std::vector<std::u16string> files) {
  std::vector<ResumeEntry> entries;
  int32_t index = 0;
  for (const auto& f : files) {
    ResumeEntry e;
    e.partIndex = index++;
    e.content = u"http://h/client/" + f;
    e.fileName = f;
    e.fileSize = 100;
    e.state = 4;
    e.endOffset = 99;
    e.currentOffset = 50;
    entries.push_back(e);
  }
  return FormatResumeText(u"Vespar Downloader", folder, entries);
}

// Before the one resume file is replaced the user learns whose download is
// given up; a run that continues it says nothing.
TEST(SavedDownloadTest, ARunIntoAnotherFolderOrWithAnotherListGivesItUp) {
  // The saved names a.bin and b.bin match this list, but old.bin and older.bin are in none of it,
  // which makes that case kOtherConfiguration.
  const std::vector<std::u16string> kList = {u"a.bin", u"b.bin"};
  static const struct {
    const char* name;
    std::string resume;
    std::u16string_view folder;  // the run's
    GivenUp why;
    std::u16string_view text;
  } kCases[] = {
      {"no resume file", "", u"/dl/b/", GivenUp::kNothing, u""},
      {"the saved folder again", ResumeText(u"/dl/a/", {u"a.bin"}), u"/dl/a/", GivenUp::kNothing,
       u""},
      {"the engine's own folder", ResumeText(u"/dl/a/", {u"a.bin"}), u"", GivenUp::kNothing, u""},
      {"another folder", ResumeText(u"/dl/a/", {u"a.bin", u"b.bin"}), u"/dl/b/",
       GivenUp::kOtherFolder,
       u"The saved download in /dl/a/ is given up: the resume file keeps one download, and "
       u"this one goes to /dl/b/."},
      {"another configuration", ResumeText(u"/dl/a/", {u"old.bin", u"older.bin"}), u"",
       GivenUp::kOtherConfiguration,
       u"The saved download in /dl/a/ is given up: the configuration lists none of its files "
       u"(old.bin, ...)."},
      {"a damaged file", "[FILE_0000]\nCONTENT=x\n", u"/dl/b/", GivenUp::kNothing, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same parsed value goes to both calls, so the expected text follows from the verdict;
    // every kNothing case expects an empty text.
    const SavedDownload saved = ParseSavedDownload(c.resume);
    const GivenUp why = SavedDownloadGivenUp(saved, c.folder, kList);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(GivenUpText(saved, why, c.folder, Voice::kConsole), c.text);
  }
}

}  // namespace
}  // namespace vespar
