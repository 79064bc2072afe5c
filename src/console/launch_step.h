#pragma once

// The console's last step once every file is complete: run the launch file
// the configuration names, else open the download folder; with --no-launch
// only say where they are. A launch file whose path would leave the download
// folder is refused with the engine's error 24.

#include <string>

namespace vespar {

class CDownloadManager;
class ConsoleOutput;

struct LaunchTarget {
  std::string folder;   // the download folder (UTF-8)
  bool named = false;   // the configuration names a launch file
  bool inside = false;  // its path stays inside the download folder
  std::string path;     // its path (UTF-8) when inside
};

// The target of a manager that has reported DLGN_ALL_COMPLETE.
LaunchTarget LaunchTargetOf(const CDownloadManager& manager);

enum class LaunchChoice { kRun, kPrintOnly };

// Runs or prints, one line on `out` for what happened; the refused launch
// file goes through the installed prompt.
void RunLaunchStep(const LaunchTarget& target, LaunchChoice choice, ConsoleOutput& out);

}  // namespace vespar
