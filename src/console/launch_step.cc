/*
 * Turns the finished download into one action and one line of output, in three cases: with no
 * launch file named, the folder is printed or opened; with a named file that would leave the
 * folder, a box refuses it and only the folder follows; otherwise the file is printed or started,
 * falling back to opening its folder.
 */
#include "src/console/launch_step.h"

#include <cstring>

#include "src/bootstrap/globals.h"
#include "src/app/console_text.h"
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
      out.Line(Fill(Tr("download folder: {}"), {folder}));
      return;
    }
    int error = OpenFolder(folder);
    out.Line(error == 0 ? Fill(Tr("opened the download folder {}"), {folder})
                        : Fill(Tr("download folder: {} (it cannot be opened: {})"),
                               {folder, std::strerror(error)}));
    return;
  }
  if (!target.inside) {
    // The live progress line is cleared before the box so that the box's line on standard error
    // does not mix with it.
    out.ClearLive();
    ShowMessage(EngineErrorText(kErrorLaunchOutside, 0, {}, Voice::kConsole), ApplicationTitle);
    // OpenFolder's result is not used here: the same folder line follows whether or not it opened.
    if (run) OpenFolder(folder);
    out.Line(Fill(Tr("download folder: {}"), {folder}));
    return;
  }
  const std::string& path = target.path;
  if (!run) {
    out.Line(Fill(Tr("launch file: {}"), {path}));
    return;
  }
  int error = 0;
  // `error` is filled by LaunchOrOpenFolder and is read by both failure lines through strerror.
  switch (LaunchOrOpenFolder(path, folder, &error)) {
    case LaunchOutcome::kRan: out.Line(Fill(Tr("started {}"), {path})); break;
    case LaunchOutcome::kOpenedFolder:
      out.Line(Fill(Tr("could not start {} ({}); opened the download folder {}"),
                    {path, std::strerror(error), folder}));
      break;
    case LaunchOutcome::kFailed:
      out.Line(Fill(Tr("could not start {} ({}) nor open the download folder {}"),
                    {path, std::strerror(error), folder}));
      break;
  }
}

}  // namespace vespar
