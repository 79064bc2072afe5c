#include "src/app/folder_check.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "src/app/console_text.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {

int CheckDownloadFolder(const std::string& folder) {
  if (folder.empty()) return ENOENT;
  FileSystem& fs = CurrentFileSystem();
  if (int error = fs.MakeFolders(folder)) return error;
  // Write permission alone does not say it: a read-only mount, a full
  // quota of inodes or a security module refuse only the real create.
  std::string probe = folder;
  if (probe.back() != '/') probe += '/';
  probe += ".vespar-write-check-" + std::to_string(getpid());
  int fd = -1;
  if (int error = fs.OpenForWrite(probe, OpenMode::kCreateOrKeep, &fd)) return error;
  fs.Close(fd);
  fs.Remove(probe);
  return 0;
}

std::u16string FolderRefusedText(const std::u16string& folder, int error, Voice voice) {
  const std::string cause = std::strerror(error);
  const char* pattern = "The download folder {} cannot be used: {}.";
  return FromUtf8(Fill(voice == Voice::kConsole ? Tr(pattern) : std::string(pattern),
                       {ToUtf8(folder), cause}));
}

}  // namespace vespar
