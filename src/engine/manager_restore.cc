// Turning parts read from the resume file back into part records; manager
// thread only.


#include "src/engine/download_manager.h"
#include "src/engine/local_path.h"
#include "src/engine/records.h"
#include "src/engine/resume_format.h"
#include "src/engine/resume_restore.h"
#include "src/engine/size_sum.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"

namespace vespar {

CDownloadManager::RestoreOutcome CDownloadManager::RestoreSavedParts(FileInFlight& file) {
  if (quitting) return RestoreOutcome::kQuitting;
  const std::u16string& url = file.url;
  const std::u16string& fileName = file.name;
  const int64_t fileSize = file.size;
  const std::vector<size_t> indexes = SavedPartsOf(url);
  std::vector<const CPartRecord*> mine;
  std::vector<ResumeEntry> saved;
  for (size_t i : indexes) {
    mine.push_back(&savedParts[i]);
    saved.push_back(EntryFromRecord(savedParts[i]));
  }
  if (mine.empty()) return RestoreOutcome::kNothingSaved;
  auto forget = [&] {
    // Emptied in place rather than erased: an erase moves every saved part
    // after these, which for a long list whose files changed on the server
    // is a walk of the list per file.
    for (size_t i : indexes) savedParts[i].sourceUrl.clear();
  };
  // A file's saved parts are used together or not at all, and only when the
  // planner can go on from them with the file the server has now; anything
  // else would splice old bytes onto a new file or leave a range that
  // nobody fetches.
  if (!IsRestorableFile(saved, fileSize, file.division)) {
    LogPrintf("saved parts of %s do not fit the file as it is now; fetching it anew",
              ToUtf8(url).c_str());
    forget();
    // Whatever the old part file holds past the new size is not this file.
    PrepareFreshPartFile(PrepareLocalPath(url, fileName), fileSize);
    if (saved.front().fileSize != fileSize) {
      NotifyFileChanged(url, "its size is " + std::to_string(fileSize) + " bytes, not " +
                                 std::to_string(saved.front().fileSize));
    }
    return RestoreOutcome::kNothingSaved;
  }
  // The same size is not the same file: the validator the part file was
  // written under must still be the server's. Without one on either side
  // the parts are trusted, as ever.
  const std::u16string partPath = PrepareLocalPath(url, fileName) + u".tmp";
  const FileValidator remembered = RememberedValidator(ToUtf8(partPath));
  const FileValidator now = ItemValidator(url);
  if (CompareValidators(remembered, now) == ValidatorMatch::kChanged) {
    forget();
    DiscardPartFile(partPath);
    NotifyFileChanged(url, "it was " + remembered.Describe() + ", now " + now.Describe());
    return RestoreOutcome::kNothingSaved;
  }

  RestoreOutcome result = RestoreOutcome::kNothingSaved;
  int64_t restored = 0;
  for (const CPartRecord* s : mine) {
    std::u16string localPath = PrepareLocalPath(url, fileName);
    int64_t onDisk = s->currentOffset - s->startOffset;
    restored = AddSizes(restored, onDisk);
    totalWritten_ = AddSizes(totalWritten_.load(), onDisk);
    result = RestoreOutcome::kRestored;
    ++file.partsStarted;
    workers.push_back(std::make_unique<CPartWorker>());
    CPartWorker* part = workers.back().get();
    file.parts.push_back(part);
    part->downType = s->downType;
    part->partIndex = s->partIndex;
    part->fileSize = s->fileSize;
    part->fileName = s->fileName;
    part->sourceUrl = s->sourceUrl;
    part->fetchUrl = RedirectedTo(s->sourceUrl);  // probed again in this run
    part->connectUrl = part->FetchUrl();
    part->startOffset = s->startOffset;
    part->currentOffset = s->currentOffset.load();
    part->endOffset = s->endOffset;
    part->localPath = localPath;
    part->folderLength = static_cast<uint32_t>(NormaliseFolder(downloadFolder_).size());
    part->validator = now;
    // A part with every byte on disk is complete whatever state was saved;
    // any other part is restarted from where it stopped.
    int16_t state = s->state;
    if (part->currentOffset > part->endOffset) {
      state = PART_COMPLETE;
    } else if (!IsRestartable(state)) {
      state = PART_STOPPED;
    }
    part->state = state;
    NotifyPartRow(part, state, totalWritten_);
    if (restored == s->fileSize) result = RestoreOutcome::kFileComplete;
  }
  return result;
}

}  // namespace vespar
