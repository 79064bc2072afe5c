#pragma once

// The console's last step once every file is complete: run the launch file
// the configuration names, else open the download folder; with --no-launch
// only say where they are. A launch file whose path would leave the download
// folder is refused with the engine's error 24.

#include <string>

#include "src/app/launch_target.h"

namespace vespar {

class ConsoleOutput;

enum class LaunchChoice { kRun, kPrintOnly };

// Runs or prints, one line on `out` for what happened; the refused launch
// file goes through the installed prompt.
void RunLaunchStep(const LaunchTarget& target, LaunchChoice choice, ConsoleOutput& out);

}  // namespace vespar
