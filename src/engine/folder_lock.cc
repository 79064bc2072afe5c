/*
 * Keeps at most one download folder locked through the platform FileSystem, releasing the old lock
 * whenever a different folder is asked for.
 */
#include "src/engine/folder_lock.h"

#include <errno.h>
#include <string.h>

#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {

bool DownloadFolderLock::Hold(const std::u16string& folder) {
  // Also true when the earlier lock of this folder failed and fd_ is -1, so a second call neither
  // retries nor logs again.
  if (!folder_.empty() && folder_ == folder) return true;
  // Letting go first means a refused Hold leaves nothing held and folder_ empty, so the next Hold
  // tries again.
  Release();
  FileSystem& fs = CurrentFileSystem();
  const std::string path = ToUtf8(folder);
  // The folder is made first so that there is one to lock.
  fs.MakeFolders(path);
  int fd = -1;
  const int error = fs.LockFolder(path, &fd);
  if (error == EWOULDBLOCK) {
    LogPrintf("another run is downloading into %s: nothing is written there", path.c_str());
    return false;
  }
  if (error != 0) {
    // The instance lock remains.
    LogPrintf("the download folder %s cannot be locked: %s", path.c_str(), strerror(error));
  } else {
    fd_ = fd;
  }
  // Recorded even when unlocked, so asking again for the same folder returns true at once.
  folder_ = folder;
  return true;
}

void DownloadFolderLock::Release() {
  if (fd_ >= 0) CurrentFileSystem().Close(fd_);
  fd_ = -1;
  folder_.clear();
}

}  // namespace vespar
