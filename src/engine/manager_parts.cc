// Reports of the range workers; manager thread only.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/bootstrap/globals.h"
#include "src/engine/download_manager.h"
#include "src/engine/messages.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/platform/code_page.h"
#include "src/platform/file_system.h"

namespace vespar {
namespace {

// Written bytes are sent on to the disk in chunks of this size while a part
// runs, so the flush before its offsets are recorded finds little left.
constexpr int64_t kWriteBackChunk = 8 << 20;
// A part smaller than this is not sent to the disk at its end.
constexpr int64_t kSmallPartBytes = 1 << 20;

// Starts the write-back of [from, to) of an open part file.
void StartWriteBack(int fd, int64_t from, int64_t to) {
  if (fd < 0 || to <= from) return;
  CurrentFileSystem().StartWriteBack(fd, from, to - from);
}

}  // namespace

void CDownloadManager::OnPartDone(CPartWorker* part) {
  CountWorkerEnd();
  part->state = PART_COMPLETE;
  FileInFlight* file = files_.ForPart(*part);
  Notify(DLGN_PART_COMPLETE, 0, reinterpret_cast<intptr_t>(part));
  const int64_t end = part->currentOffset.load();
  if (part->fileHandle >= 0) {
    endedFiles_.push_back({part->fileHandle,
                           std::max(part->startOffset, end / kWriteBackChunk * kWriteBackChunk),
                           end, part->startOffset});
    part->fileHandle = -1;
  }
  // The worker returns right after this report: join it now, so a finished
  // thread does not keep its stack and descriptors until the manager ends.
  if (part->workerThread.joinable()) part->workerThread.join();
  // The address it was fetched from is not needed again (the source URL
  // stays): with many small files it would be memory per file.
  std::u16string().swap(part->connectUrl);
  // Nor are what its connection was made with; every run of a worker sets
  // them again before it connects.
  std::vector<IpAddress>().swap(part->connectAddresses);
  std::string().swap(part->tlsName);
  std::string().swap(part->tunnelTarget);
  part->proxy = ProxyChoice();
  store_->Checkpoint(*this, CheckpointReason::kPartEnded);
  if (file == nullptr) return;
  if (cancelled_) {
    // The cancel crossed this end: nothing starts until a resume, which
    // restarts the stopped parts and takes up what would have come next
    // (a file whose parts have all ended among it).
    if (file->FirstRestartable() == nullptr && file->RangesLeft() && part->downType == 0)
      ++file->heldStarts;
    AnswerCancelWhenStopped();
    return;
  }
  // A stopped part of the same file goes first; another file's stopped part
  // waits for a resume, so that one failing file holds up none of the others.
  if (CPartWorker* stopped = file->FirstRestartable()) {
    RestartPart(stopped);
  } else if (!file->RangesLeft()) {
    if (file->Complete() && !quitting) PostSelf(MGRM_ITEM_DONE, static_cast<uintptr_t>(file->item));
  } else if (part->downType == 0) {
    StartNextRange(*file);
  }
  FillPool();
}

void CDownloadManager::SendEndedFilesToDisk() {
  for (const EndedFile& file : endedFiles_) {
    // A small part's bytes go with the next checkpoint's flush, which
    // writes the files of many such parts together.
    if (file.to - file.partStart >= kSmallPartBytes) StartWriteBack(file.fd, file.from, file.to);
    CurrentFileSystem().Close(file.fd);
  }
  endedFiles_.clear();
}

// A range worker wrote its part file up to record->upTo (and started the
// write-back behind it). Counted as the manager's own writes were: progress,
// then the checkpoint, which flushes the file before the resume file names
// the offset.
void CDownloadManager::OnPartWritten(Message& m) {
  std::unique_ptr<PartWritten> record = TakeRecord<PartWritten>(m);
  if (!record || !record->part) return;
  CPartWorker* part = record->part;
  const uintptr_t self = reinterpret_cast<uintptr_t>(part);
  // Bytes of a run whose file was started over since are not this file's
  // (only a part that had stopped is started over, so never its end).
  if (record->validator != part->validator) {
    if (record->last) {
      part->state = PART_STOPPED;
      PostSelf(MGRM_WORKER_EXITED, 0, static_cast<intptr_t>(self));
    }
    return;
  }
  const int64_t before = part->currentOffset.load();
  const int64_t after = std::min(record->upTo, part->endOffset + 1);
  if (after > before) {
    fileWritten_ += after - before;
    totalWritten_ += after - before;
    part->currentOffset = after;
    part->retryDelayMs = 0;  // bytes flow again
    Notify(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&totalWritten_),
           reinterpret_cast<intptr_t>(part));
  }
  if (!record->last) {
    if (after > before) store_->Checkpoint(*this, CheckpointReason::kProgress);
    return;
  }
  // The worker wrote the part's last byte and ended; the manager posts the
  // part's end behind whatever came meanwhile (a cancel that crosses it, say).
  if (part->currentOffset.load() == part->endOffset + 1) {
    FileInFlight* file = files_.ForPart(*part);
    if (record->hash && file != nullptr) {
      // The part's bytes from the file's start, hashed as they were written.
      file->writtenHash = std::move(record->hash);
      file->writtenHashed = part->endOffset + 1;
    }
    PostSelf(MGRM_PART_DONE, self);
    return;
  }
  part->state = PART_DISCONNECTED;
  PostSelf(MGRM_PART_FAILED, self, kErrorWriteFailed);
  PostSelf(MGRM_WORKER_EXITED, 0, static_cast<intptr_t>(self));
}

void CDownloadManager::OnPartTimeout(CPartWorker* part) {
  int32_t left = CountWorkerEnd();
  part->state = PART_TIMEOUT;
  Notify(DLGN_PART_TIMEOUT, 0, reinterpret_cast<intptr_t>(part));
  store_->Checkpoint(*this, CheckpointReason::kPartEnded);
  if (left == 0) {
    if (!quitting) {
      store_->WriteResumeFile(*this);
      if (!AnswerCancelWhenStopped()) Notify(DLGN_IDLE);
    }
    return;
  }
  ScheduleRestart(part);
}

void CDownloadManager::OnPartFailed(CPartWorker* part, int code) {
  part->ClosePartFile();
  if (code == kErrorFileChanged) {
    StartFileOver(part);
    return;
  }
  if (code == kErrorConnect || code == kErrorServerClosed) {
    // Nothing to show: the first stopped part of its file tries again, on
    // the next address of its host, after a pause.
    FileInFlight* file = files_.ForPart(*part);
    CPartWorker* stopped = file ? file->FirstRestartable() : nullptr;
    if (stopped == nullptr && IsRestartable(part->state)) stopped = part;
    if (stopped) ScheduleRestart(stopped);
    return;
  }
  Notify(DLGN_ERROR, reinterpret_cast<uintptr_t>(part), code);
}

void CDownloadManager::StartFileOver(CPartWorker* changed) {
  const std::u16string url = changed->sourceUrl;
  const FileValidator now = changed->changedTo;
  if (int64_t found = FindItem(url); found >= 0 && static_cast<size_t>(found) < itemValidators.size()) {
    FileValidator& known = itemValidators[static_cast<size_t>(found)];
    if (known != now) {
      NotifyFileChanged(url, known.Describe() + ", now " + now.Describe());
      known = now;
    }
  }
  // What its first part hashed was the old file's.
  if (FileInFlight* file = files_.ForUrl(url)) file->writtenHash.reset();
  // Every byte written for this file so far may be the old file's: each of
  // its parts that is not running starts again from its first byte, under
  // the new validator. The part that found out restarts now; its run's end
  // is still to be counted, as after a failed connect.
  for (auto& part : workers) {
    if (part->sourceUrl != url || part->downType != 0) continue;
    const bool running = part.get() != changed && part->state == PART_TRANSFERRING;
    if (running) continue;
    const int64_t dropped = part->currentOffset.load() - part->startOffset;
    totalWritten_ -= dropped;
    fileWritten_ -= dropped;
    part->currentOffset = part->startOffset;
    part->validator = now;
    part->retryDelayMs = 0;
    const bool wasComplete = part->state == PART_COMPLETE;
    if (wasComplete) part->state = PART_STOPPED;
    Notify(DLGN_PROGRESS, reinterpret_cast<uintptr_t>(&totalWritten_),
           reinterpret_cast<intptr_t>(part.get()));
    if (!cancelled_ && !quitting && (part.get() == changed || wasComplete)) RestartPart(part.get());
  }
}

void CDownloadManager::OnPartSocketError(CPartWorker* part, int error) {
  part->ClosePartFile();
  Notify(DLGN_SOCKET_ERROR, reinterpret_cast<uintptr_t>(part), error);
}

}  // namespace vespar
