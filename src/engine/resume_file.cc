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
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "src/engine/part_record.h"
#include "src/engine/resume_stamp.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {
namespace {

// How much of the resume file's text is written at a time.
constexpr size_t kResumeWritePiece = 256 * 1024;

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

// Files flushed one by one at a checkpoint; more are flushed together.
constexpr size_t kFlushOneByOneMax = 16;

// Opens the part file of each entry once, flushes its data and reads its
// stamp. An entry keeps a stamp it already has (a saved part of an earlier
// run keeps the one it was validated with).
//
// The entries of one part file are those of one URL and name; they are
// grouped by views of the entries' own text and each group's path is made
// only while it is looked at: a checkpoint of a long list runs while every
// completed item is still listed, so whatever it holds per entry counts at
// the peak of the run.
void StampEntries(std::u16string_view folder, std::vector<ResumeEntry>* entries,
                  const PartFilePathFn& partPath, FlushedPartFiles* flushed) {
  FileSystem& fs = CurrentFileSystem();
  const size_t count = entries->size();
  // first[g] .. first[g + 1]: the entries of group g in `members`, in entry
  // order.
  std::vector<uint32_t> first;
  std::vector<uint32_t> members(count);
  {
    using Key = std::pair<std::u16string_view, std::u16string_view>;
    struct KeyHash {
      size_t operator()(const Key& k) const {
        const std::hash<std::u16string_view> hash;
        return hash(k.first) * 31 + hash(k.second);
      }
    };
    std::unordered_map<Key, uint32_t, KeyHash> groupOf;
    groupOf.reserve(count);
    std::vector<uint32_t> groupOfEntry(count);
    for (size_t i = 0; i < count; ++i) {
      const ResumeEntry& e = (*entries)[i];
      auto added = groupOf.try_emplace(Key{e.content, e.fileName},
                                       static_cast<uint32_t>(groupOf.size()));
      groupOfEntry[i] = added.first->second;
    }
    first.assign(groupOf.size() + 1, 0);
    for (uint32_t g : groupOfEntry) ++first[g + 1];
    for (size_t g = 1; g < first.size(); ++g) first[g] += first[g - 1];
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < count; ++i) members[next[groupOfEntry[i]]++] = static_cast<uint32_t>(i);
  }

  std::vector<int64_t> offsets;  // every offset recorded for the group's file
  auto offsetsOf = [&](size_t g) {
    offsets.clear();
    for (uint32_t m = first[g]; m < first[g + 1]; ++m) {
      const ResumeEntry& e = (*entries)[members[m]];
      offsets.insert(offsets.end(), {e.partIndex, e.startOffset, e.currentOffset, e.endOffset});
    }
  };
  auto setStamps = [&](size_t g, uint64_t stamp, uint64_t named) {
    for (uint32_t m = first[g]; m < first[g + 1]; ++m) {
      ResumeEntry& e = (*entries)[members[m]];
      if (named != 0) {
        // Only a complete part is in a file that has its final name.
        e.hasStamp = e.currentOffset > e.endOffset;
        e.stamp = e.hasStamp ? named : 0;
      } else if (stamp == 0) {
        e.hasStamp = false;
      } else if (!e.hasStamp) {
        e.hasStamp = true;
        e.stamp = stamp;
      }
    }
  };
  // The groups whose part file has to be flushed before its offsets are
  // recorded, with each one's flush and stamp once known.
  std::vector<uint32_t> toFlush;
  for (size_t g = 0; g + 1 < first.size(); ++g) {
    offsetsOf(g);
    const ResumeEntry& head = (*entries)[members[first[g]]];
    const std::string path = partPath(folder, head);
    uint64_t stamp = flushed ? flushed->StampIfUnchanged(path, offsets) : 0;
    uint64_t named = 0;  // gone under its final name with this stamp
    if (stamp == 0 && fs.Exists(path)) {
      toFlush.push_back(static_cast<uint32_t>(g));
      continue;
    }
    if (stamp == 0 && flushed && flushed->NamedStamp(path) != 0) {
      // The file took its final name in an earlier run; still the same?
      const uint64_t before = flushed->NamedStamp(path);
      if (StampOfNamedFile(path, head.fileSize) == before) named = before;
    }
    setStamps(g, stamp, named);
  }
  // Many files (the small files that ended since the last checkpoint) are
  // flushed with one call for their whole file system, which writes them
  // together; a few, or a file on another file system, one by one.
  bool triedAll = toFlush.size() <= kFlushOneByOneMax;
  bool syncedAll = false;
  uint64_t syncedDevice = 0;
  for (uint32_t g : toFlush) {
    const std::string path = partPath(folder, (*entries)[members[first[g]]]);
    uint64_t stamp = 0;
    int fd = -1;
    if (fs.OpenForWrite(path, OpenMode::kExistingOnly, &fd) == 0) {
      if (!triedAll) {
        triedAll = true;
        syncedAll = fs.SyncFileSystemOf(fd, &syncedDevice) == 0;
      }
      uint64_t device = 0;
      const bool synced = syncedAll && fs.DeviceOf(fd, &device) == 0 && device == syncedDevice;
      // Flushed before the offsets that point into it are recorded.
      if (synced || fs.SyncData(fd) == 0) stamp = ReadCreationStamp(fd);
      fs.Close(fd);
      if (flushed && stamp != 0) {
        offsetsOf(g);
        flushed->Remember(path, offsets, stamp);
      }
    }
    setStamps(g, stamp, 0);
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
    std::vector<ResumeEntry> savedParts) {
  std::vector<ResumeEntry> entries;
  entries.reserve(runRecords.size() + savedParts.size());
  for (const CPartRecord* record : runRecords) entries.push_back(EntryFromRecord(*record));
  if (savedParts.empty()) return entries;
  // The items of this run, looked up by the records' own URLs (no copies).
  std::unordered_set<std::u16string_view> runItems;
  runItems.reserve(runRecords.size());
  for (const CPartRecord* record : runRecords) runItems.insert(record->sourceUrl);
  for (ResumeEntry& saved : savedParts) {
    if (runItems.count(saved.content) == 0) entries.push_back(std::move(saved));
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

  int fd = -1;
  if (int error = fs.OpenForWrite(location.staging, OpenMode::kCreateOrKeep, &fd))
    return Failed(error, "creating the staging file");
  const char* step = nullptr;
  int error = fs.Truncate(fd, 0);
  if (error) step = "emptying the staging file";
  if (!error) {
    // Written in pieces: the text of a long list is never held whole.
    int64_t offset = 0;
    error = FormatResumeTextInPieces(
        title, folder, entries, kResumeWritePiece, [&](std::string_view piece) {
          size_t written = 0;
          int result = fs.WriteAt(fd, piece.data(), piece.size(), offset, &written);
          offset += static_cast<int64_t>(piece.size());
          return result;
        });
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
