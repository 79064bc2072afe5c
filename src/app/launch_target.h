#pragma once

// What the end of a download starts: the launch file the configuration names,
// when its path stays inside the download folder, else the download folder.
// Both front ends run it; the console can also just print it.

#include <string>

namespace vespar {

class CDownloadManager;

struct LaunchTarget {
  std::string folder;   // the download folder (UTF-8)
  bool named = false;   // the configuration names a launch file
  bool inside = false;  // its path stays inside the download folder
  std::string path;     // its path (UTF-8) when inside
};

// The target of a manager that has reported DLGN_ALL_COMPLETE.
LaunchTarget LaunchTargetOf(const CDownloadManager& manager);

}  // namespace vespar
