#include "src/engine/part_record.h"

#include "src/engine/file_validator.h"
#include "src/engine/resume_stamp.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {

CPartRecord& CPartRecord::operator=(const CPartRecord& other) {
  if (this == &other) return *this;
  position = other.position.load();
  downType = other.downType;
  state = other.state.load();
  partIndex = other.partIndex;
  startOffset = other.startOffset;
  endOffset = other.endOffset;
  currentOffset = other.currentOffset.load();
  sourceUrl = other.sourceUrl;
  connectUrl = other.connectUrl;
  fetchUrl = other.fetchUrl;
  fileName = other.fileName;
  fileSize = other.fileSize;
  localPath = other.localPath;
  folderLength = other.folderLength;
  validator = other.validator;
  return *this;
}

CPartRecord::~CPartRecord() { ClosePartFile(); }

int CPartRecord::OpenPartFile() {
  ClosePartFile();
  FileSystem& fs = CurrentFileSystem();
  const std::string path = ToUtf8(localPath + u".tmp");
  if (folderLength > 0 && folderLength < localPath.size()) {
    // A folder swapped for a link since it was made would send the file
    // elsewhere; the part file itself is never opened through a link.
    const std::string base = ToUtf8(localPath.substr(0, folderLength));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (folder.size() > base.size()) {
      if (int error = fs.MakeFoldersBelow(base, folder)) return error;
    }
  }
  int fd = -1;
  int error = fs.OpenForWrite(path, OpenMode::kCreateOrKeep, &fd);
  if (error != 0) return error;
  fileHandle = fd;
  // A file system without birth times gets the stand-in stamp that lets
  // the resume file recognise this very file later.
  EnsureCreationStamp(fd);
  // The next run compares it with what its probe sees.
  RememberValidator(fd, validator);
  return 0;
}

void CPartRecord::ClosePartFile() {
  if (fileHandle >= 0) CurrentFileSystem().Close(fileHandle);
  fileHandle = -1;
}

CPartWorker::~CPartWorker() {
  // The thread has reported its end before a record is destroyed; joining
  // only waits for it to return.
  if (workerThread.joinable()) workerThread.join();
}

}  // namespace vespar
