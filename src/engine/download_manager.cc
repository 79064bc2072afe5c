#include "src/engine/download_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "src/bootstrap/globals.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/net/connection.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"
#include "src/platform/thread_start.h"
#include "src/platform/paths.h"

namespace vespar {

int64_t ManagerState::FindItem(std::u16string_view url) const {
  auto [first, last] = itemIndex.equal_range(std::hash<std::u16string_view>{}(url));
  for (auto it = first; it != last; ++it)
    if (itemUrls[it->second] == url) return static_cast<int64_t>(it->second);
  return -1;
}

void ManagerState::IndexLastItem() {
  itemIndex.emplace(std::hash<std::u16string_view>{}(itemUrls.back()), itemUrls.size() - 1);
}

std::vector<size_t> ManagerState::SavedPartsOf(std::u16string_view url) const {
  const std::hash<std::u16string_view> hash;
  if (savedIndexData_ != savedParts.data() || savedIndexSize_ != savedParts.size()) {
    savedIndex_.clear();
    savedIndex_.reserve(savedParts.size());
    for (size_t i = 0; i < savedParts.size(); ++i)
      savedIndex_.emplace(hash(savedParts[i].sourceUrl), i);
    savedIndexData_ = savedParts.data();
    savedIndexSize_ = savedParts.size();
  }
  std::vector<size_t> found;
  auto [first, last] = savedIndex_.equal_range(hash(url));
  for (auto it = first; it != last; ++it)
    if (savedParts[it->second].sourceUrl == url) found.push_back(it->second);
  std::sort(found.begin(), found.end());
  return found;
}

CDownloadManager::CDownloadManager() = default;

CDownloadManager::~CDownloadManager() {
  Quit();
  workers.clear();  // joins every thread that has not been joined yet
  retired_.clear();
}

bool CDownloadManager::Start(void* app, bool wait, PartCounts counts) {
  (void)app;  // the front end object; the engine never calls it
  if (thread_.joinable()) return true;
  IgnoreSigpipe();
  if (counts.partsAtOnce != 0) {
    // Outside 1 to 5 nothing would ever start: keep to the valid range.
    if (counts.partsAtOnce < 1 || counts.partsAtOnce > 5)
      LogPrintf("parts at once %d is outside 1 to 5", counts.partsAtOnce);
    partsAtOnce = static_cast<int16_t>(std::clamp(counts.partsAtOnce, 1, 5));
  }
  if (counts.extraParts > 0)
    extraParts = static_cast<int16_t>(std::min(counts.extraParts, 255));
  if (downloadFolder_.empty()) {
    // Without a saved folder or a choice, the desktop's download folder.
    SetDownloadFolder(FromUtf8(DownloadsFolder()));
  }
  if (!store_) store_ = &noStore_;
  readyEvent_.Reset();
  auto queueReady = std::make_shared<ManualResetEvent>();
  try {
    thread_ = std::thread(&CDownloadManager::ThreadMain, this, queueReady);
  } catch (const std::system_error& e) {
    LogPrintf("the manager thread cannot be started: %s", e.what());
    return false;
  }
  // Posts need the thread's queue: wait for it in any case.
  queueReady->Wait();
  if (wait) {
    readyEvent_.Wait();
    readyEvent_.Reset();
  }
  return true;
}

void CDownloadManager::Quit() {
  if (!thread_.joinable()) return;
  if (PostThreadMessage(threadId_.load(), MGRM_QUIT, 0, 0)) readyEvent_.Wait();
  thread_.join();
}

void CDownloadManager::ThreadMain(std::shared_ptr<ManualResetEvent> queueReady) {
  RunThreadStartHook();
  ThreadQueue queue;
  ownerThread_ = std::this_thread::get_id();
  queue_ = &queue;
  threadId_ = queue.id();
  PostThreadMessage(queue.id(), MGRM_INIT, 0, 0);
  queueReady->Set();
  while (!leave_) {
    if (queue.Wait(NextDueTimeoutMs()) == WaitResult::kTimeout) {
      RunDueRestarts();
      store_->Checkpoint(*this, CheckpointReason::kDue);
      continue;
    }
    // Drain the queue; the leave condition is acted on once it is empty.
    Message m;
    while (queue.Peek(&m)) {
      Dispatch(m);
      m.Free();
      RunDueRestarts();
    }
    SendEndedFilesToDisk();
  }
  // Every part has reported its end; wait for the threads to return so no
  // record is touched while the state is saved.
  for (auto& part : workers) {
    if (part->workerThread.joinable()) part->workerThread.join();
  }
  SendEndedFilesToDisk();
  // A state never read is never overwritten.
  if (savedStateRead_) store_->WriteResumeFile(*this);
  for (int fd : heldFiles) CurrentFileSystem().Close(fd);
  heldFiles.clear();
  folderLock_.Release();
  threadId_ = 0;
  ownerThread_ = std::thread::id();
  queue_ = nullptr;
  readyEvent_.Set();
}

void CDownloadManager::CheckOwner() const {
  const std::thread::id owner = ownerThread_.load();
  if (owner == std::thread::id() || owner == std::this_thread::get_id()) return;
  LogPrintf("the manager's state was touched from another thread while the manager runs");
  std::fputs("vespar: the download manager's state was touched from another thread\n", stderr);
  std::abort();
}

ManagerState& CDownloadManager::Owned() {
  CheckOwner();
  return *this;
}

const ManagerState& CDownloadManager::Owned() const {
  CheckOwner();
  return *this;
}

void CDownloadManager::SetDownloadFolder(std::u16string_view folder) {
  CheckOwner();
  std::lock_guard<std::mutex> lock(folderMutex_);
  downloadFolder_ = NormaliseFolder(folder);
}

void CDownloadManager::SetSavedFolder(std::u16string_view folder) {
  CheckOwner();
  std::lock_guard<std::mutex> lock(folderMutex_);
  savedFolder_ = NormaliseFolder(folder);
}

void CDownloadManager::SetRelativeFolder(std::u16string folder) {
  std::lock_guard<std::mutex> lock(folderMutex_);
  relativeFolder_ = std::move(folder);
}

std::u16string CDownloadManager::DownloadFolder() const {
  std::lock_guard<std::mutex> lock(folderMutex_);
  return downloadFolder_;
}

std::u16string CDownloadManager::SavedFolder() const {
  std::lock_guard<std::mutex> lock(folderMutex_);
  return savedFolder_;
}

std::u16string CDownloadManager::RelativeFolder() const {
  std::lock_guard<std::mutex> lock(folderMutex_);
  return relativeFolder_;
}

void CDownloadManager::Dispatch(Message& m) {
  auto part = [](uintptr_t value) { return reinterpret_cast<CPartWorker*>(value); };
  switch (m.message) {
    case MGRM_ADD_ITEM: case MGRM_START: case MGRM_RESUME: case MGRM_CANCEL_ALL:
    case MGRM_DISCARD_SAVED: case MGRM_RESTORE_SAVED: case MGRM_SET_FOLDER:
      // The front end posts these only once its download list is final.
      ReadSavedState();
      break;
    default:
      break;
  }
  switch (m.message) {
    case MGRM_INIT: OnInit(); break;
    case MGRM_QUIT: OnQuit(); break;
    case MGRM_WORKER_EXITED: OnWorkerExited(); break;
    case MGRM_CANCEL_ALL: OnCancelAll(); break;
    case MGRM_PART_CANCELLED: OnPartCancelled(part(m.lParam)); break;
    case MGRM_RESUME: OnResume(); break;
    case MGRM_ADD_ITEM: OnAddItem(m); break;
    case MGRM_START: OnStart(); break;
    case MGRM_NEXT_ITEM: OnNextItem(false); break;
    case MGRM_PART_DONE: OnPartDone(part(m.wParam)); break;
    case MGRM_ADVANCE_ITEM: OnNextItem(true); break;
    case MGRM_ITEM_DONE: OnItemDone(static_cast<int32_t>(m.wParam)); break;
    case MGRM_PART_WRITTEN: OnPartWritten(m); break;
    case MGRM_DISCARD_SAVED: OnDiscardSaved(false); break;
    case MGRM_RESTORE_SAVED: OnDiscardSaved(true); break;
    case MGRM_SET_FOLDER: OnSetFolder(m); break;
    case MGRM_PART_TIMEOUT: OnPartTimeout(part(m.lParam)); break;
    case MGRM_PART_FAILED: OnPartFailed(part(m.wParam), static_cast<int>(m.lParam)); break;
    case MGRM_PART_SOCKET_ERROR:
      OnPartSocketError(part(m.wParam), static_cast<int>(m.lParam));
      break;
    default: break;  // unknown numbers are dropped
  }
}

void CDownloadManager::Notify(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (window_) window_->Post(msg, wParam, lParam, nullptr);
}

void CDownloadManager::NotifyPartRow(CPartWorker* part, int16_t state,
                                     int64_t totalWrittenShown) {
  auto row = std::make_unique<PartRowRecord>();
  row->part = part;
  row->start = part->startOffset;
  row->current = part->currentOffset;
  row->end = part->endOffset;
  row->fileSize = part->fileSize;
  row->state = state;
  row->totalWritten = totalWrittenShown;
  row->fileName.Set(part->fileName);
  row->source.Set(part->downType != 0 ? std::u16string_view(u"peer")
                                      : std::u16string_view(part->connectUrl));
  const int64_t item = FindItem(part->sourceUrl);
  NotifyRecord(DLGN_PART_STARTED, static_cast<uintptr_t>(item + 1), std::move(row));
}

void CDownloadManager::NotifyItemComplete(int64_t item, const std::u16string& name) {
  NotifyRecord(DLGN_ITEM_COMPLETE, static_cast<uintptr_t>(item + 1),
               std::make_unique<std::u16string>(name));
}

void CDownloadManager::PostSelf(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  PostThreadMessage(threadId_.load(), msg, wParam, lParam);
}

int32_t CDownloadManager::CountWorkerEnd() {
  int32_t left = --activeWorkerCount_;
  if (left == 0 && quitting) leave_ = true;
  return left;
}

void CDownloadManager::OnInit() {
  readyEvent_.Set();
  // The resume file names the files it keeps by the download list, which
  // start-up may still be extending; then it is read with the first request
  // of the front end instead.
  if (DownloadListFinished().IsSet()) ReadSavedState();
}

void CDownloadManager::ReadSavedState() {
  if (savedStateRead_) return;
  savedStateRead_ = true;
  store_->ReadResumeFile(*this);
}

void CDownloadManager::OnQuit() {
  quitting = true;
  // Restarts still waiting for their time are dropped: the part stays
  // stopped and is saved as such.
  for (CPartWorker* part : restarts_.Take(RestartSchedule::Which::kAll)) {
    part->state = PART_STOPPED;
    --activeWorkerCount_;
  }
  for (auto& part : workers) {
    part->stopRequested = true;
    // Wake a worker wherever it waits; a post to an ended thread fails.
    if (ThreadId id = part->workerThreadId.load()) PostThreadMessage(id, WKRM_WAKE, 0, 0);
  }
  if (activeWorkerCount_.load() == 0) leave_ = true;
}

void CDownloadManager::OnWorkerExited() {
  int32_t left = CountWorkerEnd();
  store_->Checkpoint(*this, CheckpointReason::kPartEnded);
  if (left == 0 && !quitting && !AnswerCancelWhenStopped()) Notify(DLGN_IDLE);
}

void CDownloadManager::OnCancelAll() {
  cancelled_ = true;
  cancelUnanswered_ = true;
  for (auto& part : workers) {
    if (ThreadId id = part->workerThreadId.load()) PostThreadMessage(id, WKRM_STOP, 0, 0);
  }
  // A restart waiting for its time answers at once, as a worker would.
  for (CPartWorker* part : restarts_.Take(RestartSchedule::Which::kAll)) OnPartCancelled(part);
  // With no part running (between two items, say) the answer comes at once.
  AnswerCancelWhenStopped();
}

void CDownloadManager::OnPartCancelled(CPartWorker* part) {
  part->state = PART_FAILED;
  int32_t left = CountWorkerEnd();
  store_->Checkpoint(*this, CheckpointReason::kPartEnded);
  if (left == 0) {
    cancelUnanswered_ = false;
    Notify(DLGN_CANCELLED);
  }
}

bool CDownloadManager::AnswerCancelWhenStopped() {
  if (!cancelUnanswered_ || quitting || activeWorkerCount_.load() != 0) return false;
  cancelUnanswered_ = false;
  Notify(DLGN_CANCELLED);
  return true;
}

int CDownloadManager::RunHeldSteps() {
  int taken = 0;
  for (const auto& file : files_) {
    for (; file->heldStarts > 0; --file->heldStarts) {
      if (file->RangesLeft() && StartNextRange(*file) == 0) ++taken;
    }
    // A file whose parts all ended across the cancel takes its end now.
    if (file->Complete()) {
      PostSelf(MGRM_ITEM_DONE, static_cast<uintptr_t>(file->item));
      ++taken;
    }
  }
  if (heldStep_ != 0) {
    PostSelf(heldStep_);
    ++taken;
  }
  heldStep_ = 0;
  return taken;
}

void CDownloadManager::OnResume() {
  cancelled_ = false;
  madeFolder_.clear();  // the player may have moved folders while it stood
  cancelUnanswered_ = false;
  if (!HoldFolderLock()) return;
  int taken = RestartStoppedParts();
  taken += RunHeldSteps();
  FillPool();
  // Nothing to restart: say so, or the front end waits for a report that
  // never comes.
  if (taken == 0 && !quitting && activeWorkerCount_.load() == 0) Notify(DLGN_IDLE);
}

void CDownloadManager::OnStart() {
  cancelled_ = false;
  madeFolder_.clear();  // the player may have moved folders while it stood
  cancelUnanswered_ = false;
  for (int fd : heldFiles) CurrentFileSystem().Close(fd);
  heldFiles.clear();
  if (!HoldFolderLock()) return;
  // A start takes the next item itself when nothing else goes on.
  if (heldStep_ == MGRM_NEXT_ITEM) heldStep_ = 0;
  int taken = ResumeParts();
  taken += RunHeldSteps();
  if (taken == 0) {
    PostSelf(MGRM_NEXT_ITEM);
  } else {
    Notify(DLGN_STARTED);
    FillPool();
  }
}

void CDownloadManager::OnDiscardSaved(bool restore) {
  // Records are discarded only while none of them runs.
  if (activeWorkerCount_.load() != 0) {
    LogPrintf("discarding the saved state refused: %d parts are running",
              activeWorkerCount_.load());
    return;
  }
  // Their threads have ended; notifications naming them may still wait in
  // the front end's queue, so they are kept (and their addresses stay
  // taken) until the manager goes.
  for (auto& part : workers) {
    if (part->workerThread.joinable()) part->workerThread.join();
    part->ClosePartFile();
    retired_.push_back(std::move(part));
  }
  workers.clear();
  files_.clear();
  savedParts.clear();
  SavedPartsChanged();
  itemUrls.clear();
  itemIndex.clear();
  itemSizes.clear();
  itemChecks.clear();
  itemValidators.clear();
  itemPaths.clear();
  totalSize_ = 0;
  totalWritten_ = 0;
  // Everything that points into the list starts afresh with it: the list is
  // probed anew, its first item is the next one to take, and the saved
  // parts (when restored) go to the items they name as those are probed.
  currentItem = -1;
  fileWritten_ = 0;
  // The list is probed anew: an earlier failed probe no longer counts, and
  // nothing a cancel held back belongs to the new list.
  probeFailed = false;
  heldStep_ = 0;
  if (restore) savedParts = savedPartsCopy;
  SavedPartsChanged();
}

void CDownloadManager::OnSetFolder(Message& m) {
  std::unique_ptr<FolderChangeRecord> change = TakeRecord<FolderChangeRecord>(m);
  if (!change || change->folder.empty()) return;
  const std::u16string before = downloadFolder_;
  SetDownloadFolder(change->folder);
  if (change->resetCurrentItem) currentItem = -1;
  if (ManifestInUse && downloadFolder_ != before) JudgeItemsInPlace();
}

int CDownloadManager::NextDueTimeoutMs() const {
  const int checkpoint = store_->CheckpointDueInMs();
  const int restart = restarts_.DueInMs();
  if (restart < 0 || checkpoint < 0) return std::max(restart, checkpoint);
  return std::min(restart, checkpoint);
}

void CDownloadManager::RunDueRestarts() {
  for (CPartWorker* part : restarts_.Take(RestartSchedule::Which::kDue)) {
    // The waiting restart held one count; RestartPart takes its own.
    --activeWorkerCount_;
    part->state = PART_STOPPED;
    RestartPart(part);
  }
}

bool CDownloadManager::LaunchPath(std::string* path) const {
  std::u16string launch;
  if (!LaunchFilePath(DownloadFolder(), RelativeFolder(), LaunchFileName, &launch))
    return false;
  *path = ToUtf8(launch);
  return true;
}

}  // namespace vespar
