/*
 * Connects the resume file on disk to the download manager's state. ReadResumeFile waits for the
 * download list to become final, loads the saved parts into the manager, hands over the part files
 * it opened, and keeps each read part with its validated stamp. Checkpoint and WriteResumeFile
 * both write through Write, which combines the running workers with the saved parts and reuses a
 * read stamp for any saved part that is still unchanged. readSkipped_, pending_ and nextWrite_
 * carry over between calls and decide whether and when a write happens.
 */
#include "src/engine/resume_store.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/local_path.h"
#include "src/engine/resume_location.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/event.h"
#include "src/platform/file_system.h"

namespace vespar {
namespace {

// Compares offsets, sizes, URL and name. It leaves out state, hasStamp and stamp, so a part
// matches its read copy whatever stamp either one carries.
bool SamePart(const ResumeEntry& a, const ResumeEntry& b) {
  return a.partIndex == b.partIndex && a.startOffset == b.startOffset &&
         a.endOffset == b.endOffset && a.currentOffset == b.currentOffset &&
         a.fileSize == b.fileSize && a.content == b.content && a.fileName == b.fileName;
}

// Called first in every read and write, so part files held from an earlier read are closed before
// any new ones are taken over.
void CloseHeldFiles(CDownloadManager& manager) {
  std::vector<int>& held = manager.Owned().heldFiles;
  for (int fd : held) CurrentFileSystem().Close(fd);
  held.clear();
}

}  // namespace

// Returns empty when the file name fails IsSafeFileName or no relative folder can be derived from
// the URL. Otherwise it returns the joined path with ".tmp" appended.
std::string ResumePartFilePath(std::u16string_view folder, const ResumeEntry& entry) {
  std::u16string relative;
  if (!IsSafeFileName(entry.fileName) || !RelativeFolderOf(entry.content, &relative))
    return {};
  return ToUtf8(JoinLocalPath(folder, relative, entry.fileName) + u".tmp");
}

FileResumeStore::FileResumeStore() : FileResumeStore(Options{}) {}

FileResumeStore::FileResumeStore(Options options) : options_(std::move(options)) {
  // The default clock is set here; Checkpoint and CheckpointDueInMs call options_.now without
  // checking it.
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
  location_ = options_.location;
}

const ResumeLocation& FileResumeStore::Location() {
  if (!location_) location_ = DefaultResumeLocation();
  return *location_;
}

int FileResumeStore::ReadResumeFile(CDownloadManager& manager) {
  CloseHeldFiles(manager);
  // DownloadNames may still grow on the main thread (the contents script)
  // until start-up marks the list final.
  const ManualResetEvent& listFinished =
      options_.listFinished ? *options_.listFinished : DownloadListFinished();
  // When the wait times out, readSkipped_ makes every later WriteResumeFile and Checkpoint leave
  // the existing file alone. The one exception is the removal done once allDone is set.
  if (!listFinished.Wait(options_.listWaitMs)) {
    LogPrintf("the download list was not final after %d ms: nothing is resumed, and "
              "the resume file is kept as it is",
              options_.listWaitMs);
    readSkipped_ = true;
    return 1;
  }

  ResumeReadResult result = vespar::ReadResumeFile(
      Location(), ApplicationTitle, DownloadNames, manager.DownloadFolder(), ResumePartFilePath);
  // A file that is missing, damaged or from another title leaves the manager untouched.
  if (!result.belongs) return 1;
  if (result.folder) {
    manager.SetDownloadFolder(*result.folder);
    manager.SetSavedFolder(*result.folder);
  }
  CurrentFileSystem().MakeFolders(ToUtf8(manager.DownloadFolder()));
  ManagerState& state = manager.Owned();
  for (const ResumeEntry& entry : result.parts) {
    CPartRecord record;
    FillRecord(entry, &record);
    state.savedParts.push_back(record);
    // Each part goes into both lists; the test restores savedParts from savedPartsCopy after
    // savedParts has been emptied.
    state.savedPartsCopy.push_back(record);
  }
  state.SavedPartsChanged();
  read_ = std::move(result.parts);
  readIndex_.clear();
  readIndex_.reserve(read_.size());
  for (size_t i = 0; i < read_.size(); ++i)
    readIndex_.emplace(std::hash<std::u16string_view>{}(read_[i].content), i);
  for (const auto& [path, stamp] : result.named) flushed_.RememberNamed(path, stamp);
  // Ownership of the descriptors passes to the manager; CloseHeldFiles closes them at the next
  // read or write.
  for (HeldFile& held : result.heldFiles) state.heldFiles.push_back(held.Release());
  return 0;
}

int FileResumeStore::WriteResumeFile(CDownloadManager& manager) {
  CloseHeldFiles(manager);
  // Checked before readSkipped_, so a completed run removes the file even after a skipped read.
  if (manager.Owned().allDone) {
    ResumeWriteStatus status = RemoveResumeFile(Location());
    Report(status);
    return status.ok() ? 0 : 1;
  }
  if (readSkipped_) return 0;
  int result = Write(manager);
  // pending_ stays set after a failure, so a later Checkpoint tries again.
  if (result == 0) pending_ = false;
  return result;
}

void FileResumeStore::Checkpoint(CDownloadManager& manager, CheckpointReason reason) {
  // After completion the final write removes the file; a skipped read keeps
  // it untouched.
  if (manager.Owned().allDone || readSkipped_) {
    pending_ = false;
    return;
  }
  // kDue only wakes the store for a change already pending; every other reason marks a new change.
  if (reason != CheckpointReason::kDue) pending_ = true;
  if (!pending_) return;
  const auto now = options_.now();
  // nextWrite_ starts at the clock's epoch, so the first pending change is written at once.
  if (now < nextWrite_) return;
  // Set before writing, so a failed write also waits a full interval before it is tried again.
  nextWrite_ = now + options_.interval;
  // A failed write stays pending and is tried again after the interval.
  if (Write(manager) == 0) pending_ = false;
}

int FileResumeStore::CheckpointDueInMs() const {
  if (!pending_) return -1;
  // Example: a write at time t and a change at t+1000 ms leave 4000 ms, and 4001 is returned. A
  // time already past gives a negative count, which is clamped to 0.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextWrite_ - options_.now());
  // Rounded up, so the wake-up never comes a little early and spins.
  return static_cast<int>(std::max<int64_t>(0, left.count() + 1));
}

std::vector<ResumeEntry> FileResumeStore::SavedEntries(const CDownloadManager& manager) const {
  const std::vector<CPartRecord>& savedParts = manager.Owned().savedParts;
  std::vector<ResumeEntry> entries;
  entries.reserve(savedParts.size());
  for (const CPartRecord& record : savedParts) {
    // A record whose sourceUrl was cleared is left out of the file.
    if (record.sourceUrl.empty()) continue;  // dropped by the manager
    ResumeEntry entry = EntryFromRecord(record);
    // A part read from the file keeps the stamp it was checked against; any
    // other takes its part file's stamp when written.
    // The first such part in the file, as the file may repeat one.
    size_t same = read_.size();
    auto [first, last] = readIndex_.equal_range(std::hash<std::u16string_view>{}(entry.content));
    for (auto it = first; it != last; ++it) {
      if (it->second < same && SamePart(read_[it->second], entry)) same = it->second;
    }
    if (same < read_.size()) {
      entry.hasStamp = read_[same].hasStamp;
      entry.stamp = read_[same].stamp;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

int FileResumeStore::Write(CDownloadManager& manager) {
  const std::vector<std::unique_ptr<CPartWorker>>& workers = manager.Owned().workers;
  std::vector<const CPartRecord*> run;
  run.reserve(workers.size());
  // Each worker is passed as the CPartRecord it derives from. CheckpointEntries merges these with
  // the saved entries.
  for (const auto& part : workers) run.push_back(part.get());
  ResumeWriteStatus status = vespar::WriteResumeFile(
      Location(), ApplicationTitle, manager.DownloadFolder(),
      CheckpointEntries(run, SavedEntries(manager)), ResumePartFilePath,
      options_.beforeRename, &flushed_);
  Report(status);
  return status.ok() ? 0 : 1;
}

void FileResumeStore::Report(const ResumeWriteStatus& status) {
  // One line when saving starts failing (or fails differently) and one when
  // it works again, not one per checkpoint.
  if (status.error != lastError_) {
    if (status.ok()) {
      LogPrintf("the resume file is saved again");
    } else {
      LogPrintf("the resume file %s is not saved: %s: %s", Location().file.c_str(),
                status.what.c_str(), strerror(status.error));
    }
    lastError_ = status.error;
  }
  if (options_.onWritten) options_.onWritten(status);
}

}  // namespace vespar
