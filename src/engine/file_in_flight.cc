/*
 * Answers FileInFlight's questions from its part records and keeps FlightList, the ordered files
 * in flight, searched linearly by URL, item or part. count_ is refreshed after each add, removal
 * or clear, so other threads read a current count.
 */
#include "src/engine/file_in_flight.h"

#include <algorithm>

#include "src/engine/file_naming.h"

namespace vespar {

bool FileInFlight::Complete() const {
  if (RangesLeft()) return false;
  for (const CPartWorker* part : parts) {
    // A "peer" part never runs: once taken up it counts as done.
    if (part->downType != 0 && !IsRestartable(part->state)) continue;
    // Every other part must have reached PART_COMPLETE. The loop runs only once no range is left
    // to start.
    if (part->state != PART_COMPLETE) return false;
  }
  return true;
}

CPartWorker* FileInFlight::FirstRestartable() const {
  for (CPartWorker* part : parts)
    if (IsRestartable(part->state)) return part;
  return nullptr;
}

// Each part adds currentOffset minus startOffset; for example, a part starting at 4 MiB and now at
// 5 MiB adds 1 MiB.
int64_t FileInFlight::Written() const {
  int64_t written = 0;
  for (const CPartWorker* part : parts) written += part->currentOffset.load() - part->startOffset;
  return written;
}

// A file already in flight is returned untouched, so taking it again resets nothing. A new file
// goes last, as the youngest, with its item left at -1 for the caller to set. The reference stays
// valid as the vector grows, because each file lives behind its own unique_ptr.
FileInFlight& FlightList::Take(const std::u16string& url) {
  if (FileInFlight* file = ForUrl(url)) return *file;
  files_.push_back(std::make_unique<FileInFlight>());
  files_.back()->url = url;
  files_.back()->name = FileNameFromUrl(url);
  count_ = static_cast<int32_t>(files_.size());
  return *files_.back();
}

FileInFlight* FlightList::ForUrl(const std::u16string& url) const {
  for (const auto& file : files_)
    if (file->url == url) return file.get();
  return nullptr;
}

FileInFlight* FlightList::ForItem(int32_t item) const {
  for (const auto& file : files_)
    if (file->item == item) return file.get();
  // Searching for -1 can find a file whose item was never set.
  return nullptr;
}

bool FlightList::Remove(const FileInFlight* file) {
  // Tested before the erase. Removing the only file, or a file that is not in the list, returns
  // false.
  const bool oldest = !files_.empty() && files_.front().get() == file;
  files_.erase(std::remove_if(files_.begin(), files_.end(),
                              [&](const auto& f) { return f.get() == file; }),
               files_.end());
  count_ = static_cast<int32_t>(files_.size());
  return oldest && !files_.empty();
}

bool FlightList::AnyComplete() const {
  // Each file's Complete walks its parts, so the cost grows with files times parts.
  return std::any_of(files_.begin(), files_.end(), [](const auto& f) { return f->Complete(); });
}

}  // namespace vespar
