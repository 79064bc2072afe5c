/*
 * Reads a saved resume file into its folder and the distinct file names it lists, decides whether
 * that saved download must be given up for the current run, and words the reason. An incomplete
 * resume text or a missing file yields an empty SavedDownload, which SavedDownloadGivenUp treats
 * as nothing to give up.
 */
#include "src/app/saved_download.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "src/app/console_text.h"
#include "src/engine/resume_format.h"
#include "src/platform/code_page.h"

namespace vespar {

SavedDownload ParseSavedDownload(std::string_view resumeText) {
  SavedDownload saved;
  const ResumeDocument document = ParseResumeText(resumeText);
  // A resume text that is not complete gives an empty result, so it never causes a give-up.
  if (!document.complete) return saved;
  // The folder "NULL" is left empty, which GivenUpText then shows as an unknown folder.
  if (document.folder != u"NULL") saved.folder = document.folder;
  for (const ResumeEntry& entry : document.entries) {
    if (entry.fileName.empty()) continue;
    // Each name is kept once, in first-seen order; entries without a name are skipped.
    if (std::find(saved.files.begin(), saved.files.end(), entry.fileName) == saved.files.end())
      saved.files.push_back(entry.fileName);
  }
  return saved;
}

SavedDownload ReadSavedDownload(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened counts as no saved download.
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseSavedDownload(text);
}

GivenUp SavedDownloadGivenUp(const SavedDownload& saved, std::u16string_view folder,
                             const std::vector<std::u16string>& names) {
  // The configuration is checked before the folder: if none of the saved files is listed, the
  // folders are not compared.
  if (saved.files.empty()) return GivenUp::kNothing;
  const bool anyListed = std::any_of(saved.files.begin(), saved.files.end(), [&](const auto& f) {
    return std::find(names.begin(), names.end(), f) != names.end();
  });
  if (!anyListed) return GivenUp::kOtherConfiguration;
  // An empty folder on either side is never a mismatch.
  if (!folder.empty() && !saved.folder.empty() && folder != saved.folder)
    return GivenUp::kOtherFolder;
  return GivenUp::kNothing;
}

std::u16string GivenUpText(const SavedDownload& saved, GivenUp why, std::u16string_view folder,
                           Voice voice) {
  auto tr = [voice](const char* text) {
    return voice == Voice::kConsole ? Tr(text) : std::string(text);
  };
  const std::string where = saved.folder.empty() ? tr("an unknown folder") : ToUtf8(saved.folder);
  switch (why) {
    case GivenUp::kNothing: return {};
    case GivenUp::kOtherFolder:
      return FromUtf8(Fill(tr("The saved download in {} is given up: the resume file keeps one "
                              "download, and this one goes to {}."),
                           {where, ToUtf8(folder)}));
    case GivenUp::kOtherConfiguration:
      // Names only the first saved file, with ", ..." when more follow.
      return FromUtf8(Fill(tr("The saved download in {} is given up: the configuration lists "
                              "none of its files ({})."),
                           {where, ToUtf8(saved.files.front()) +
                                       (saved.files.size() > 1 ? ", ..." : "")}));
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

}  // namespace vespar
