// Part planning and (re)starting of part workers; manager thread only.

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "src/engine/download_manager.h"
#include "src/engine/file_naming.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/engine/range_worker.h"
#include "src/engine/records.h"
#include "src/engine/source_rotation.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"
#include "src/platform/queue_watch.h"

namespace vespar {

FileDivision CDownloadManager::DivisionOf(int64_t size) const {
  return DivideFile(size, partsAtOnce, extraParts, maxPartSize);
}

FileValidator CDownloadManager::ItemValidator(const std::u16string& url) const {
  const int64_t found = FindItem(url);
  return found >= 0 && static_cast<size_t>(found) < itemValidators.size()
             ? itemValidators[static_cast<size_t>(found)]
             : FileValidator();
}

void CDownloadManager::NotifyFileChanged(const std::u16string& url, const std::string& why) {
  LogPrintf("%s changed on the server since its part file was written (%s): "
            "its part file is discarded and the file fetched from the start",
            ToUtf8(url).c_str(), why.c_str());
  NotifyRecord(DLGN_ITEM_RESTARTED, 0, std::make_unique<std::u16string>(FileNameFromUrl(url)));
}

void CDownloadManager::DiscardPartFile(const std::u16string& partPath) {
  if (!HoldFolderLock()) return;
  int fd = -1;
  FileSystem& fs = CurrentFileSystem();
  if (fs.OpenForWrite(ToUtf8(partPath), OpenMode::kExistingOnly, &fd) != 0) return;
  fs.Truncate(fd, 0);
  fs.Close(fd);
}

bool CDownloadManager::HoldFolderLock() {
  if (folderLock_.Hold(downloadFolder_)) return true;
  Notify(DLGN_ERROR, 0, kErrorFolderInUse);
  Notify(DLGN_IDLE);
  return false;
}

void CDownloadManager::MakeItemFolder(const std::string& folder) {
  // Below the download folder every folder is a real one; the download
  // folder itself is the player's choice and may be reached through links.
  if (folder == madeFolder_) return;
  const std::string base = ToUtf8(downloadFolder_);
  FileSystem& fs = CurrentFileSystem();
  const bool below = folder.size() > base.size() && folder.compare(0, base.size(), base) == 0;
  const int error = below ? fs.MakeFoldersBelow(base, folder) : fs.MakeFolders(folder);
  madeFolder_ = error == 0 ? folder : std::string();
  if (error == ELOOP)
    LogPrintf("%s holds a symbolic link where a folder belongs: nothing is written there",
              folder.c_str());
}

std::u16string CDownloadManager::PrepareLocalPath(const std::u16string& url,
                                                  const std::u16string& name) {
  // The item passed these checks when it was probed.
  std::u16string relative;
  if (!RelativeFolderOf(url, &relative)) relative.clear();
  std::u16string folder = JoinLocalPath(downloadFolder_, relative, u"");
  // A folder that cannot be made (or a link planted where one belongs)
  // shows as the part file failing to open (9).
  MakeItemFolder(ToUtf8(folder));
  std::u16string path = JoinLocalPath(downloadFolder_, relative, name);
  SetRelativeFolder(std::move(relative));
  return path;
}

// A file planned from its beginning: whatever a part file of that name holds
// beyond the file's size is not ours, so cut it to the size. Bytes inside the
// size are overwritten by the parts.
void CDownloadManager::PrepareFreshPartFile(const std::u16string& localPath, int64_t size) {
  // Another run's part file is not cut; this run's start fails instead.
  if (!HoldFolderLock()) return;
  int fd = -1;
  FileSystem& fs = CurrentFileSystem();
  if (fs.OpenForWrite(ToUtf8(localPath + u".tmp"), OpenMode::kExistingOnly, &fd) != 0)
    return;
  fs.Truncate(fd, size);
  fs.Close(fd);
}

FileInFlight* CDownloadManager::PlanItem(const std::u16string& url, bool start) {
  if (partsAtOnce < 1 || partsAtOnce > 5) return nullptr;
  if (files_.empty()) fileWritten_ = 0;
  FileInFlight* file = &files_.Take(url);
  // Planned anew: whatever parts it had were retired with their bytes.
  file->parts.clear();
  file->partsStarted = 0;
  file->writtenHash.reset();
  file->heldStarts = 0;
  const int64_t found = FindItem(url);
  file->item = static_cast<int32_t>(found);
  if (found >= 0) file->size = itemSizes[static_cast<size_t>(found)];
  file->division = DivisionOf(file->size);
  // The front ends show the oldest file in flight.
  if (&files_.front() == file) NotifyItemBegin(*file);
  if (start) StartPlannedParts(*file);
  return file;
}

void CDownloadManager::NotifyItemBegin(const FileInFlight& file) {
  auto plan = std::make_unique<ItemPlanRecord>();
  plan->totalSize = totalSize_;
  plan->fileSize = file.size;
  plan->totalWritten = totalWritten_;
  plan->fileWritten = file.Written();
  plan->folder.Set(downloadFolder_);
  plan->fileName.Set(file.name);
  plan->url.Set(file.url);
  NotifyRecord(DLGN_ITEM_BEGIN, static_cast<uintptr_t>(file.item + 1), std::move(plan));
}

void CDownloadManager::EndFlight(FileInFlight* file) {
  if (files_.Remove(file)) NotifyItemBegin(files_.front());
}

bool CDownloadManager::PoolHasRoom() const {
  if (files_.empty()) return true;
  return partsAtOnce > 1 && !cancelled_ && !quitting && !files_.back().RangesLeft() &&
         activeWorkerCount_.load() < partsAtOnce;
}

void CDownloadManager::FillPool() {
  if (files_.empty() || partsAtOnce <= 1) return;
  // Ranges of the files in flight first, oldest first; a file with a stopped
  // part waits for that part instead.
  for (const auto& file : files_) {
    while (file->RangesLeft() && file->FirstRestartable() == nullptr && !cancelled_ &&
           !quitting && activeWorkerCount_.load() < partsAtOnce) {
      if (StartNextRange(*file) != 0) return;
    }
  }
  if (PoolHasRoom()) TakeNextItems(false);
}

void CDownloadManager::StartPlannedParts(FileInFlight& file) {
  PrepareFreshPartFile(PrepareLocalPath(file.url, file.name), file.size);
  if (file.division.count == 1) {
    StartPart(file, 0, file.size - 1, 0);
    return;
  }
  // Beside other files in flight, only what the pool has room for; the
  // rest follows as parts end.
  int64_t first = std::min<int64_t>(partsAtOnce, file.division.count);
  if (files_.size() > 1)
    first = std::clamp<int64_t>(partsAtOnce - activeWorkerCount_.load(), 1, first);
  // Highest range first; part numbers follow the order of starting.
  for (int64_t k = first - 1; k >= 0; --k) {
    StartPart(file, file.division.StartOf(k), file.division.EndOf(k), file.division.StartOf(k));
  }
}

int CDownloadManager::StartNextRange(FileInFlight& file) {
  const int64_t k = file.partsStarted;
  return StartPart(file, file.division.StartOf(k), file.division.EndOf(k),
                   file.division.StartOf(k));
}

bool CDownloadManager::HasSavedParts(const std::u16string& url) const {
  return !SavedPartsOf(url).empty();
}

CDownloadManager::ItemStart CDownloadManager::TakeItem(const std::u16string& url) {
  if (!HasSavedParts(url)) return PlanItem(url, true) ? ItemStart::kStarted : ItemStart::kNone;
  FileInFlight* file = PlanItem(url, false);
  if (file == nullptr) return ItemStart::kNone;
  const size_t first = workers.size();
  switch (RestoreSavedParts(*file)) {
    case RestoreOutcome::kFileComplete:
      NotifyItemComplete(file->item, file->name);
      EndFlight(file);
      return ItemStart::kComplete;
    case RestoreOutcome::kRestored: {
      // As a start does with parts restored while probing: the stopped ones
      // go on from their offsets, else the ranges never started follow.
      int started = 0;
      for (size_t i = first; i < workers.size(); ++i) {
        if (IsRestartable(workers[i]->state)) started += RestartPart(workers[i].get()) == 0;
      }
      if (started == 0) StartRemainingParts(*file);
      return ItemStart::kStarted;
    }
    case RestoreOutcome::kNothingSaved:  // the saved parts do not fit the file now
      StartPlannedParts(*file);
      return ItemStart::kStarted;
    case RestoreOutcome::kQuitting:
      break;
  }
  return ItemStart::kNone;
}

int CDownloadManager::StartPart(FileInFlight& file, int64_t start, int64_t end,
                                int64_t current) {
  if (quitting) return 1;
  const std::u16string& url = file.url;
  std::u16string localPath = PrepareLocalPath(url, file.name);
  ++activeWorkerCount_;
  ++file.partsStarted;
  workers.push_back(std::make_unique<CPartWorker>());
  CPartWorker* part = workers.back().get();
  file.parts.push_back(part);
  part->partIndex = file.partsStarted - 1;
  part->fileSize = file.size;
  part->fileName = file.name;
  part->sourceUrl = url;
  part->fetchUrl = RedirectedTo(url);
  part->connectUrl = part->FetchUrl();
  if (refetched_.count(url) != 0) {
    // Fetched once more after a mismatch: another server of the host first.
    QueueWatch watch(queue_, {MGRM_QUIT});
    part->connectUrl = AnotherSource(part->FetchUrl(), watch.interrupt());
  }
  part->localPath = localPath;
  part->folderLength = static_cast<uint32_t>(NormaliseFolder(downloadFolder_).size());
  part->validator = ItemValidator(url);
  part->startOffset = start;
  part->endOffset = end;
  part->currentOffset = current;
  NotifyPartRow(part, -1, 0);
  StartPartWorker(part);
  return 0;
}

void CDownloadManager::StartPartWorker(CPartWorker* part) {
  // The previous run has reported its end; let its thread return first.
  if (part->workerThread.joinable()) part->workerThread.join();
  part->downType = 0;
  part->manager = this;
  part->writeError = 0;
  // The run's queue is made here, so a cancel reaches the part as soon as
  // this returns; it is the run's from then on and ends with it.
  auto queue = std::make_shared<ThreadQueue>();
  part->workerThreadId = queue->id();
  bool created = !failThreadStart_.load();
  if (created) {
    created = workerPool_->Submit([part, queue] { RunRangeWorker(part, *queue); },
                                  &part->workerThread);
    if (!created) LogPrintf("a worker thread cannot be started");
  }
  if (!created) {
    // Report as a worker that failed at once would, so the count stays true.
    part->workerThreadId = 0;
    part->state = PART_DISCONNECTED;
    PostSelf(MGRM_PART_FAILED, reinterpret_cast<uintptr_t>(part), kErrorThreadStart);
    PostSelf(MGRM_WORKER_EXITED);
  }
}

int CDownloadManager::RestartPart(CPartWorker* part) {
  if (quitting) return 1;
  if (part->workerThread.joinable()) part->workerThread.join();
  // A part with every byte on disk (an empty file among them) runs too: its
  // worker asks the server nothing, makes sure the part file exists and
  // reports the part's end, which moves the download on.
  // A part that was complete gave up its address with its end: it fetches
  // from its file's host again.
  if (part->connectUrl.empty()) part->connectUrl = part->FetchUrl();
  ++activeWorkerCount_;
  NotifyPartRow(part, -1, 0);
  part->state = PART_TRANSFERRING;
  if (part->downType == 0) {
    // The folder may not have been made when the part was planned (a
    // read-only or missing disk since mended): make it again.
    const std::string path = ToUtf8(part->localPath);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) MakeItemFolder(path.substr(0, slash));
    StartPartWorker(part);
  } else {
    --activeWorkerCount_;  // a "peer" part never runs
  }
  return 0;
}

int CDownloadManager::ResumeParts() {
  if (quitting) return 1;
  // One pass: a part whose restart fails at once (its thread cannot be
  // started) is restartable again and waits for the next resume.
  std::vector<CPartWorker*> stopped = RestartableParts();
  const int n = static_cast<int>(stopped.size());
  FileInFlight* planned = files_.empty() ? nullptr : &files_.back();
  const std::u16string firstUrl = n > 0 ? stopped.front()->sourceUrl
                                  : planned  ? planned->url
                                             : std::u16string();
  for (CPartWorker* part : stopped) {
    part->state = PART_TRANSFERRING;
    RestartPart(part);
  }
  // Parts restored at probe time belong to the item after the current one;
  // parts of the current item (a second start) do not move it on.
  bool nextItem = currentItem + 1 < static_cast<int32_t>(itemUrls.size()) &&
                  itemUrls[currentItem + 1] == firstUrl;
  if (n > 0) {
    if (nextItem) ++currentItem;
    return n;
  }
  // Restored parts that were all complete, of a file with ranges never
  // started: go on with those ranges instead of planning the file anew.
  if (nextItem && planned && planned->partsStarted > 0 && planned->RangesLeft()) {
    ++currentItem;
    return StartRemainingParts(*planned);
  }
  return 0;
}

int CDownloadManager::StartRemainingParts(FileInFlight& file) {
  int started = 0;
  while (started < partsAtOnce && file.RangesLeft()) {
    if (StartNextRange(file) != 0) break;
    ++started;
  }
  return started;
}

std::vector<CPartWorker*> CDownloadManager::RestartableParts() const {
  std::vector<CPartWorker*> stopped;
  for (const auto& part : workers) {
    if (IsRestartable(part->state)) stopped.push_back(part.get());
  }
  return stopped;
}

int CDownloadManager::RestartStoppedParts() {
  int restarted = 0;
  for (CPartWorker* part : RestartableParts()) restarted += RestartPart(part) == 0;
  return restarted;
}

void CDownloadManager::ScheduleRestart(CPartWorker* part) {
  if (quitting) return;
  if (cancelled_) {
    part->state = PART_FAILED;  // stays stopped, as if the cancel had reached it
    return;
  }
  {
    // A quit or a cancel gives the look-up up: the part keeps its address,
    // and the message that came takes the waiting restart back at once.
    QueueWatch watch(queue_, {MGRM_QUIT, MGRM_CANCEL_ALL});
    part->connectUrl = ResolveSource(part->FetchUrl(), watch.interrupt());
  }
  part->retryDelayMs = part->retryDelayMs == 0
                           ? timings_.retryFirstMs
                           : std::min(part->retryDelayMs * 2, timings_.retryMaxMs);
  // Waiting counts as running: no idle report, no leave, no second restart.
  part->state = PART_WAITING;
  ++activeWorkerCount_;
  restarts_.Add(part, std::chrono::milliseconds(part->retryDelayMs));
}

}  // namespace vespar
