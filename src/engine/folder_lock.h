#pragma once

// The lock of the download folder while a run writes there: the second line
// of defence after the instance lock, for two runs that reach one folder by
// other means (two /tmp namespaces, two machines on a shared disk). The
// manager thread's own.

#include <string>

namespace vespar {

class DownloadFolderLock {
 public:
  DownloadFolderLock() = default;
  ~DownloadFolderLock() { Release(); }
  DownloadFolderLock(const DownloadFolderLock&) = delete;
  DownloadFolderLock& operator=(const DownloadFolderLock&) = delete;

  // Holds the lock of `folder` (made when missing), letting go of one held
  // on another folder. False, logged, when another run holds it. A folder
  // that cannot be locked (a network file system without locks) is still
  // written: true.
  bool Hold(const std::u16string& folder);
  void Release();

 private:
  int fd_ = -1;
  std::u16string folder_;  // the folder held; empty when none
};

}  // namespace vespar
