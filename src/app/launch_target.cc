/*
 * Fills a LaunchTarget from the manager: always its download folder, and, when a launch file is
 * named, whether its path stays inside.
 */
#include "src/app/launch_target.h"

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/platform/code_page.h"

namespace vespar {

LaunchTarget LaunchTargetOf(const CDownloadManager& manager) {
  LaunchTarget target;
  target.folder = ToUtf8(manager.DownloadFolder());
  target.named = !LaunchFileName.empty();
  if (target.named) target.inside = manager.LaunchPath(&target.path);
  return target;
}

}  // namespace vespar
