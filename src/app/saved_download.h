#pragma once

// The one resume file keeps one download. Before a run replaces it, the
// front end says which folder's saved download is given up: a run into
// another folder (the file is rewritten for that folder, and removed when
// the run completes) or with another configuration (the saved files are not
// in the list, and the next write leaves them out).

#include <string>
#include <string_view>
#include <vector>

#include "src/app/error_texts.h"

namespace vespar {

// What the resume file holds, read without touching it.
struct SavedDownload {
  std::u16string folder;               // FILEPATH; empty when none
  std::vector<std::u16string> files;   // the saved parts' file names, each once
};

// The resume file's text parsed; no files when it is empty or damaged.
SavedDownload ParseSavedDownload(std::string_view resumeText);
// The resume file at `path` (UTF-8) parsed; no files when it is missing.
SavedDownload ReadSavedDownload(const std::string& path);

enum class GivenUp { kNothing, kOtherFolder, kOtherConfiguration };

// What a run into `folder` (normalised, "/" at the end; empty: the saved
// folder) with the download list's file names `names` does to `saved`.
GivenUp SavedDownloadGivenUp(const SavedDownload& saved, std::u16string_view folder,
                             const std::vector<std::u16string>& names);

// "The saved download in <folder> is given up: ..." with the reason, empty
// for kNothing.
std::u16string GivenUpText(const SavedDownload& saved, GivenUp why, std::u16string_view folder,
                           Voice voice = Voice::kWindow);

}  // namespace vespar
