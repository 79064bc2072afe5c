#include "src/engine/resume_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "src/engine/part_record.h"
#include "src/engine/resume_stamp.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {
namespace {

ResumeWriteStatus Failed(int error, std::string what) {
  return ResumeWriteStatus{error, std::move(what)};
}

// Makes a rename or removal in `folder` durable. The seam has no folder
// sync, so this is the one direct call.
int SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

int RemoveIfPresent(FileSystem& fs, const std::string& path) {
  int error = fs.Remove(path);
  return error == ENOENT ? 0 : error;
}

// Reads at most `limit` bytes of `path`. ENOENT when missing, EFBIG when
// larger than the limit.
int ReadWholeFile(const std::string& path, size_t limit, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    if (out->size() + static_cast<size_t>(n) > limit) {
      error = EFBIG;
      break;
    }
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

// Opens the part file of each entry once, flushes its data and reads its
// stamp. An entry keeps a stamp it already has (a saved part of an earlier
// run keeps the one it was validated with).
//
// One record per part file, its path kept once: a checkpoint of a long list
// runs while every completed item is still listed, so whatever it holds per
// entry counts at the peak of the run.
void StampEntries(std::u16string_view folder, std::vector<ResumeEntry>* entries,
                  const PartFilePathFn& partPath, FlushedPartFiles* flushed) {
  FileSystem& fs = CurrentFileSystem();
  struct PartFile {
    std::vector<int64_t> offsets;  // every offset recorded for it, in entry order
    bool looked = false;           // its stamp has been read
    uint64_t stamp = 0;            // 0: no usable stamp
    uint64_t named = 0;            // gone under its final name with this stamp
  };
  std::map<std::string, PartFile> files;
  std::vector<std::pair<const std::string, PartFile>*> fileOf;
  fileOf.reserve(entries->size());
  for (const ResumeEntry& e : *entries) {
    auto& file = *files.try_emplace(partPath(folder, e)).first;
    file.second.offsets.insert(file.second.offsets.end(),
                               {e.partIndex, e.startOffset, e.currentOffset, e.endOffset});
    fileOf.push_back(&file);
  }
  for (size_t i = 0; i < entries->size(); ++i) {
    ResumeEntry& e = (*entries)[i];
    const std::string& path = fileOf[i]->first;
    PartFile& file = fileOf[i]->second;
    if (!file.looked) {
      file.looked = true;
      uint64_t stamp = flushed ? flushed->StampIfUnchanged(path, file.offsets) : 0;
      int fd = -1;
      if (stamp == 0 && fs.OpenForWrite(path, OpenMode::kExistingOnly, &fd) == 0) {
        // Flushed before the offsets that point into it are recorded.
        if (fs.SyncData(fd) == 0) stamp = ReadCreationStamp(fd);
        fs.Close(fd);
        if (flushed && stamp != 0) flushed->Remember(path, file.offsets, stamp);
      } else if (stamp == 0 && flushed && flushed->NamedStamp(path) != 0) {
        // The file took its final name in an earlier run; still the same?
        const uint64_t named = flushed->NamedStamp(path);
        if (StampOfNamedFile(path, e.fileSize) == named) file.named = named;
      }
      file.stamp = stamp;
    }
    if (file.named != 0) {
      // Only a complete part is in a file that has its final name.
      e.hasStamp = e.currentOffset > e.endOffset;
      e.stamp = e.hasStamp ? file.named : 0;
    } else if (file.stamp == 0) {
      e.hasStamp = false;
    } else if (!e.hasStamp) {
      e.hasStamp = true;
      e.stamp = file.stamp;
    }
  }
}

}  // namespace

uint64_t FlushedPartFiles::StampIfUnchanged(const std::string& path,
                                            const std::vector<int64_t>& offsets) const {
  auto it = files_.find(path);
  return it != files_.end() && it->second.offsets == offsets ? it->second.stamp : 0;
}

void FlushedPartFiles::Remember(const std::string& path, std::vector<int64_t> offsets,
                                uint64_t stamp) {
  files_[path] = Flushed{std::move(offsets), stamp};
}

ResumeLocation ResumeLocationFor(std::string_view documentsFolder,
                                 std::u16string_view title) {
  std::string name = ToUtf8(title);
  ResumeLocation location;
  location.folder = std::string(documentsFolder) + name;
  location.file = location.folder + "/" + name + ".qzx";
  location.staging = location.folder + "/" + name + ".tmp";
  return location;
}

std::vector<ResumeEntry> CheckpointEntries(
    const std::vector<const CPartRecord*>& runRecords,
    const std::vector<ResumeEntry>& savedParts) {
  std::vector<ResumeEntry> entries;
  entries.reserve(runRecords.size() + savedParts.size());
  for (const CPartRecord* record : runRecords) entries.push_back(EntryFromRecord(*record));
  if (savedParts.empty()) return entries;
  // The items of this run, looked up by the records' own URLs (no copies).
  std::unordered_set<std::u16string_view> runItems;
  runItems.reserve(runRecords.size());
  for (const CPartRecord* record : runRecords) runItems.insert(record->sourceUrl);
  for (const ResumeEntry& saved : savedParts) {
    if (runItems.count(saved.content) == 0) entries.push_back(saved);
  }
  return entries;
}

ResumeWriteStatus WriteResumeFile(const ResumeLocation& location,
                                  std::u16string_view title,
                                  std::u16string_view folder,
                                  std::vector<ResumeEntry> entries,
                                  const PartFilePathFn& partPath,
                                  const BeforeRenameHook& beforeRename,
                                  FlushedPartFiles* flushed) {
  FileSystem& fs = CurrentFileSystem();
  if (int error = fs.MakeFolders(location.folder))
    return Failed(error, "creating the resume folder");

  StampEntries(folder, &entries, partPath, flushed);
  std::string text = FormatResumeText(title, folder, entries);

  int fd = -1;
  if (int error = fs.OpenForWrite(location.staging, OpenMode::kCreateOrKeep, &fd))
    return Failed(error, "creating the staging file");
  const char* step = nullptr;
  int error = fs.Truncate(fd, 0);
  if (error) step = "emptying the staging file";
  if (!error && !text.empty()) {
    size_t written = 0;
    error = fs.WriteAt(fd, text.data(), text.size(), 0, &written);
    if (error) step = "writing the staging file";
  }
  if (!error) {
    error = fs.SyncData(fd);
    if (error) step = "syncing the staging file";
  }
  int closeError = fs.Close(fd);
  if (!error && closeError) {
    error = closeError;
    step = "closing the staging file";
  }
  if (error) {
    RemoveIfPresent(fs, location.staging);
    return Failed(error, step);
  }

  if (beforeRename && !beforeRename()) return Failed(EINTR, "stopped before the rename");

  // Replacing the resume file is the one step the seam does not offer.
  if (::rename(location.staging.c_str(), location.file.c_str()) != 0) {
    error = errno;
    RemoveIfPresent(fs, location.staging);
    return Failed(error, "replacing the resume file");
  }
  if (int error = SyncFolder(location.folder))
    return Failed(error, "syncing the resume folder");
  return {};
}

ResumeWriteStatus RemoveResumeFile(const ResumeLocation& location) {
  FileSystem& fs = CurrentFileSystem();
  if (int error = RemoveIfPresent(fs, location.file))
    return Failed(error, "removing the resume file");
  if (int error = RemoveIfPresent(fs, location.staging))
    return Failed(error, "removing the staging file");
  int error = SyncFolder(location.folder);
  if (error && error != ENOENT) return Failed(error, "syncing the resume folder");
  return {};
}

uint64_t StampOfNamedFile(const std::string& partPath, int64_t fileSize) {
  constexpr std::string_view kPartSuffix = ".tmp";
  if (partPath.size() <= kPartSuffix.size() ||
      partPath.compare(partPath.size() - kPartSuffix.size(), kPartSuffix.size(), kPartSuffix) != 0)
    return 0;
  const std::string target = partPath.substr(0, partPath.size() - kPartSuffix.size());
  // Read only, and never through a link: the file is the user's now.
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  uint64_t stamp = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == fileSize)
    stamp = ReadCreationStamp(fd);
  ::close(fd);
  return stamp;
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CurrentFileSystem().Close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) CurrentFileSystem().Close(fd_);
}

ResumeReadResult ReadResumeFile(const ResumeLocation& location,
                                std::u16string_view title,
                                const std::vector<std::u16string>& downloadNames,
                                std::u16string_view currentFolder,
                                const PartFilePathFn& partPath) {
  FileSystem& fs = CurrentFileSystem();
  ResumeReadResult result;
  RemoveIfPresent(fs, location.staging);

  std::string text;
  if (ReadWholeFile(location.file, kResumeFileLimit, &text) != 0) return result;
  ResumeDocument doc = ParseResumeText(text);
  if (doc.guid != title || !doc.complete) return result;
  result.belongs = true;
  if (doc.folder != u"NULL" && !doc.folder.empty()) result.folder = doc.folder;
  std::u16string folder(result.folder ? *result.folder : currentFolder);

  std::set<std::u16string_view> names(downloadNames.begin(), downloadNames.end());
  std::set<std::string> held;
  for (ResumeEntry& e : doc.entries) {
    if (!IsPlausible(e) || names.count(e.fileName) == 0) continue;
    std::string path = partPath(folder, e);
    int fd = -1;
    if (fs.OpenForWrite(path, OpenMode::kExistingOnly, &fd) != 0) {
      // A crash among the final renames: the complete file may be there
      // under its final name already, which is no reason to fetch it again.
      const bool complete = e.currentOffset > e.endOffset;
      if (complete && e.hasStamp && !path.empty() &&
          StampOfNamedFile(path, e.fileSize) == e.stamp) {
        e.state = PART_COMPLETE;
        result.named[path] = e.stamp;
        result.parts.push_back(std::move(e));
      }
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      fs.Close(fd);
      continue;
    }
    uint64_t stamp = ReadCreationStamp(fd);
    bool sameFile = e.hasStamp && stamp != 0 && e.stamp == stamp;
    bool bytesThere = e.currentOffset == e.startOffset ||
                      static_cast<int64_t>(st.st_size) >= e.currentOffset;
    if (sameFile && bytesThere) {
      e.state = SavedState(e.state, e.currentOffset, e.endOffset);
      result.parts.push_back(std::move(e));
    }
    // Several parts of one file share the first descriptor opened for it.
    if (held.insert(path).second) {
      result.heldFiles.emplace_back(fd);
    } else {
      fs.Close(fd);
    }
  }
  return result;
}

}  // namespace vespar
