#pragma once

// The download folder is checked before anything is fetched: it exists or
// can be made, it is a folder, and a file can be created in it. A folder
// that fails is refused at once, with its path and the system's cause,
// instead of failing every part file later.

#include <string>

#include "src/app/error_texts.h"

namespace vespar {

// 0 when `folder` (UTF-8) can take the download, else the errno of the step
// that failed (ENOTDIR when a file stands where the folder would be). The
// folder is created when missing; the file written to try it is removed.
// Goes through the file seam.
int CheckDownloadFolder(const std::string& folder);

// "The download folder <folder> cannot be used: <cause>." in the voice's language.
std::u16string FolderRefusedText(const std::u16string& folder, int error,
                                 Voice voice = Voice::kWindow);

}  // namespace vespar
