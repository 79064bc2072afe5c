#include "src/console/launch_step.h"

#include <cstring>

#include "src/bootstrap/globals.h"
#include "src/app/error_texts.h"
#include "src/console/progress_line.h"
#include "src/engine/messages.h"
#include "src/platform/code_page.h"
#include "src/platform/launcher.h"
#include "src/platform/prompt.h"

namespace vespar {

void RunLaunchStep(const LaunchTarget& target, LaunchChoice choice, ConsoleOutput& out) {
  const bool run = choice == LaunchChoice::kRun;
  const std::string& folder = target.folder;
  if (!target.named) {
    if (!run) {
      out.Line("download folder: " + folder);
      return;
    }
    int error = OpenFolder(folder);
    out.Line(error == 0 ? "opened the download folder " + folder
                        : "download folder: " + folder + " (it cannot be opened: " +
                              std::strerror(error) + ")");
    return;
  }
  if (!target.inside) {
    out.ClearLive();
    ShowMessage(EngineErrorText(kErrorLaunchOutside), ApplicationTitle);
    if (run) OpenFolder(folder);
    out.Line("download folder: " + folder);
    return;
  }
  const std::string& path = target.path;
  if (!run) {
    out.Line("launch file: " + path);
    return;
  }
  int error = 0;
  switch (LaunchOrOpenFolder(path, folder, &error)) {
    case LaunchOutcome::kRan: out.Line("started " + path); break;
    case LaunchOutcome::kOpenedFolder:
      out.Line("could not start " + path + " (" + std::strerror(error) +
               "); opened the download folder " + folder);
      break;
    case LaunchOutcome::kFailed:
      out.Line("could not start " + path + " (" + std::strerror(error) +
               ") nor open the download folder " + folder);
      break;
  }
}

}  // namespace vespar
