#pragma once

// The download manager: one thread that owns every piece of engine state,
// takes requests as posted thread messages (messages.h) from the front end,
// from the range workers and from itself, and reports to the front end
// through a WindowSink.
//
// Who touches what:
// - The state in ManagerState belongs to the manager thread. The engine's
//   own helpers that the manager calls on its thread (the resume store,
//   completion) reach it through Owned(), which also serves before Start and
//   after Quit; from any other thread while the manager runs it aborts.
// - A front end reads what it shows: TotalSize, TotalWritten, FileWritten
//   and the offsets of parts whose pointers came with a notification
//   (atomics), the folders (copies taken under a lock), ActiveWorkerCount.
// - A front end changes nothing directly: the folder travels as
//   MGRM_SET_FOLDER, the saved state is discarded or restored with
//   MGRM_DISCARD_SAVED / MGRM_RESTORE_SAVED, and the part counts of the
//   layout table are handed over to Start.
// - Part records travel by address in notifications and a front end may
//   read them late: every record stays alive until the manager is destroyed
//   (a discarded one is retired, never freed early), and no two records
//   share an address.
//
// A front end drives it so: SetWindow, SetResumeStore (FileResumeStore),
// Start(app, true, counts); PostDownloadList; after the last
// DLGN_ITEM_PROBED with lParam 0, MGRM_START; MGRM_CANCEL_ALL to pause
// (always answered with DLGN_CANCELLED) and MGRM_RESUME to go on (answered
// with DLGN_IDLE when it finds nothing to restart); on DLGN_ALL_COMPLETE,
// LaunchPath and ResetCompletionQuestion; Quit at the end. For DLGN_ERROR 22
// the part's writeError names the cause.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/engine/checkpoint_store.h"
#include "src/engine/divide_file.h"
#include "src/engine/file_hash.h"
#include "src/engine/file_in_flight.h"
#include "src/engine/folder_lock.h"
#include "src/engine/part_record.h"
#include "src/engine/rate_limit.h"
#include "src/engine/restart_schedule.h"
#include "src/engine/window_sink.h"
#include "src/platform/event.h"
#include "src/platform/message_queue.h"

namespace vespar {

class QueueWatch;

// Time limits of the engine; tests shorten them.
struct EngineTimings {
  int connectMs = 5000;    // connecting to a server
  int headMs = 60000;      // reading a response head (item probe and range GET)
  int receiveMs = 60000;   // a running part without any data or message
  int retryFirstMs = 1000; // first pause before restarting a failed part
  int retryMaxMs = 30000;  // the pause doubles up to this
};

// How many parts of a file run at once (1 to 5) and how many more a large
// file is divided into: the layout table's header bytes 3 and 4, handed over
// by the front end. 0 keeps the default (1 and 0).
struct PartCounts {
  int partsAtOnce = 0;
  int extraParts = 0;
};

// The state the manager thread owns (see the comment at the top).
struct ManagerState {
  bool allDone = false;
  bool probeFailed = false;
  // The last item taken; the files in flight are this one and some before it.
  int32_t currentItem = -1;
  std::vector<int> heldFiles;  // part files kept open by the resume reader
  bool quitting = false;
  int16_t partsAtOnce = 1;   // set by Start, read by the front end too
  int16_t extraParts = 0;    // set by Start, read by the front end too
  uint32_t maxPartSize = 0x10000000;
  // The parts the resume file handed over; they stay after their items take
  // them (a checkpoint writes those whose item has no part of this run). A
  // part the manager dropped (its file changed) stays with an empty sourceUrl.
  std::vector<CPartRecord> savedParts;
  std::vector<CPartRecord> savedPartsCopy;
  // The indexes in savedParts of the parts saved for `url`, in their order
  // there. Looked up by the hash of the URL, so a long resumed list finds
  // each item's parts without walking every saved part.
  std::vector<size_t> SavedPartsOf(std::u16string_view url) const;
  // Called after the manager changes savedParts; a change through Owned()
  // that moves or resizes the vector is noticed without it.
  void SavedPartsChanged() { savedIndexSize_ = SIZE_MAX; }
  std::vector<std::u16string> itemUrls;
  std::vector<int64_t> itemSizes;
  // The validator each item's probe saw (kept with itemSizes).
  std::vector<FileValidator> itemValidators;
  // The local path of each item below the download folder (relative folder
  // and name) and its index in itemUrls.
  std::unordered_map<std::u16string, size_t> itemPaths;
  // The hash of each item URL and its index in itemUrls; kept with
  // itemUrls, so a long list is searched without walking it (and without a
  // second copy of every URL).
  std::unordered_multimap<size_t, size_t> itemIndex;
  // How the manifest judged each item, kept with itemUrls (item_check.h).
  std::vector<uint8_t> itemChecks;
  // The file a check before naming found damaged (DLGN_VERIFY_FAILED).
  std::u16string unverifiedFile;
  // The index of `url` in itemUrls, or -1.
  int64_t FindItem(std::u16string_view url) const;
  // Indexes the last URL of itemUrls.
  void IndexLastItem();
  // The part records of the current state, in creation order (a stable
  // order); the resume file saves these.
  std::vector<std::unique_ptr<CPartWorker>> workers;
  CPartConnection probe;

 private:
  // SavedPartsOf's index: URL hash to index in savedParts, for the vector
  // as it was when built (its data and size).
  mutable std::unordered_multimap<size_t, size_t> savedIndex_;
  mutable const CPartRecord* savedIndexData_ = nullptr;
  mutable size_t savedIndexSize_ = SIZE_MAX;
};

class CDownloadManager : private ManagerState {
 public:
  CDownloadManager();
  // Quits a running manager thread first, then destroys every part record.
  ~CDownloadManager();
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  // --- Set up before Start; not changed afterwards. ---
  void SetWindow(WindowSink* window) { window_ = window; }  // borrowed
  void SetResumeStore(ResumeStore* store) { store_ = store; }  // borrowed
  void SetMaxPartSize(uint32_t bytes) { Owned().maxPartSize = bytes; }
  void SetTimings(const EngineTimings& timings) { timings_ = timings; }
  // Before Start, or on the manager thread (the resume reader); a front end
  // changes the folder with MGRM_SET_FOLDER.
  void SetDownloadFolder(std::u16string_view folder);
  void SetSavedFolder(std::u16string_view folder);
  // Makes every worker thread creation fail, as when the system has no
  // threads left. Any thread.
  void SetThreadStartFailureForTesting(bool fail) { failThreadStart_ = fail; }

  // The speed limit of the whole download in bytes per second (0: none).
  // Any thread, at any time: the range workers draw from it.
  void SetRateLimit(int64_t bytesPerSecond) { rateLimit_.Set(bytesPerSecond); }
  int64_t RateLimitValue() const { return rateLimit_.limit(); }
  RateLimit& rateLimit() { return rateLimit_; }

  // Starts the manager thread with the layout table's part counts. With
  // `wait`, returns once the thread is ready (it then reads the resume file
  // before it handles anything else). False when the thread cannot be
  // started.
  bool Start(void* app, bool wait, PartCounts counts = {});
  // Posts MGRM_QUIT and waits until the thread has stopped its parts, saved
  // its state and ended. Returns at once when no thread runs.
  void Quit();

  // --- Read access; any thread. ---
  ThreadId threadId() const { return threadId_.load(); }
  int32_t ActiveWorkerCount() const { return activeWorkerCount_.load(); }
  int32_t FilesInFlight() const { return files_.Count(); }
  const EngineTimings& timings() const { return timings_; }
  int16_t PartsAtOnce() const { return partsAtOnce; }
  int16_t ExtraParts() const { return extraParts; }
  // Range-worker threads made so far: parts that run one after the other
  // share one.
  size_t WorkerThreadCount() const { return workerPool_->ThreadCount(); }
  int64_t TotalSize() const { return totalSize_.load(); }
  int64_t TotalWritten() const { return totalWritten_.load(); }
  int64_t FileWritten() const { return fileWritten_.load(); }
  // Copies, taken under a lock: the download folder (ends with "/"), the
  // folder recorded in the resume file, and the relative folder of the file
  // whose part was started last.
  std::u16string DownloadFolder() const;
  std::u16string SavedFolder() const;
  std::u16string RelativeFolder() const;

  // The launch file's path (download folder, relative folder of the last
  // file, LaunchFileName) in UTF-8; false (error 24) when the name would
  // leave the download folder. Call after DLGN_ALL_COMPLETE.
  bool LaunchPath(std::string* path) const;

  // The manager thread's state, for the code the manager calls on its own
  // thread (the resume store, completion) and for tests. Aborts when called
  // on another thread while the manager thread runs.
  ManagerState& Owned();
  const ManagerState& Owned() const;

 private:
  void ThreadMain(std::shared_ptr<ManualResetEvent> queueReady);
  void Dispatch(Message& m);
  int NextDueTimeoutMs() const;
  void RunDueRestarts();

  // Window notifications.
  void Notify(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  template <typename T>
  void NotifyRecord(uint32_t msg, uintptr_t wParam, std::unique_ptr<T> record) {
    if (window_) PostWindowRecord(*window_, msg, wParam, std::move(record));
  }
  void NotifyPartRow(CPartWorker* part, int16_t state, int64_t totalWrittenShown);
  // DLGN_ITEM_COMPLETE for the item at `item` of the list, named `name`.
  void NotifyItemComplete(int64_t item, const std::u16string& name);
  void PostSelf(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);

  // Handlers (download_manager.cc, manager_items.cc, manager_parts.cc).
  void OnInit();
  void ReadSavedState();
  void OnQuit();
  void OnWorkerExited();
  void OnCancelAll();
  void OnResume();
  // Answers an unanswered cancel once no part runs; true when it did.
  bool AnswerCancelWhenStopped();
  // Takes up what a cancel held back; the number of parts started and steps
  // posted.
  int RunHeldSteps();
  void OnPartCancelled(CPartWorker* part);
  void OnAddItem(Message& m);
  void OnStart();
  void OnNextItem(bool advance);
  void OnPartDone(CPartWorker* part);
  void OnItemDone(int32_t item);
  void OnPartWritten(Message& m);
  void OnDiscardSaved(bool restore);
  void OnSetFolder(Message& m);
  void OnPartTimeout(CPartWorker* part);
  void OnPartFailed(CPartWorker* part, int code);
  void OnPartSocketError(CPartWorker* part, int error);
  // Counts one end report; sets the leave condition when quitting and none
  // is left. Returns the new count.
  int32_t CountWorkerEnd();
  void CompleteAll();

  // Item preparation and planning (manager_items.cc, manager_planning.cc).
  // *earlierUrl names the earlier item for kErrorSameLocalPath.
  struct PendingProbe;
  struct ProbeBatch;
  std::unique_ptr<PendingProbe> PrepareProbe(std::u16string url, const QueueWatch& quit,
                                             ProbeBatch& batch);
  // The checks an item passes before its server is asked: 0 or the error.
  int CheckItem(PendingProbe& item, const ProbeBatch& batch) const;
  // Takes an item's answer, in list order; `behind` are the items taken
  // after it, whose first HEADs are in flight.
  void AnswerProbe(PendingProbe& pending, const QueueWatch& quit,
                   const std::deque<std::unique_ptr<PendingProbe>>& behind);
  // The questions to the item's server: 0 (the item added), kProbeInterrupted
  // or the error.
  int ProbeItem(PendingProbe& pending, const QueueWatch& quit,
                const std::deque<std::unique_ptr<PendingProbe>>& behind);
  void AddProbedItem(PendingProbe& pending, int64_t size);
  // Puts `url` in flight (a file already in flight is planned anew) and,
  // with `start`, starts its parts from its beginning. Null when the part
  // counts are not valid.
  FileInFlight* PlanItem(const std::u16string& url, bool start);
  void StartPlannedParts(FileInFlight& file);
  // Takes `file` out of flight; the next oldest becomes the front ends'
  // current file.
  void EndFlight(FileInFlight* file);
  void NotifyItemBegin(const FileInFlight& file);
  // Several files in flight: with more than one part at once, the pool takes
  // parts of the next items while the newest file in flight has started all
  // its ranges and fewer parts run than the pool holds.
  bool PoolHasRoom() const;
  // Takes the items after the current one while the pool has room (one at
  // least when nothing is in flight). False when it stopped at an item it
  // could not start.
  bool TakeNextItems(bool notifyStart);
  void FillPool();
  bool HasSavedParts(const std::u16string& url) const;
  enum class ItemStart {
    kStarted,   // parts started (or restarted from their saved offsets)
    kComplete,  // every byte is on disk from an earlier run: passed over
    kNone,      // nothing started (quitting, or no valid part counts)
  };
  // Makes `url` the current file (PlanItem) and starts it: from its saved
  // parts when the resume file kept any for it, else from its beginning. The
  // saved parts of items after the first one to fetch are used so: a file
  // whose part file was lost starts over alone.
  ItemStart TakeItem(const std::u16string& url);
  int StartPart(FileInFlight& file, int64_t start, int64_t end, int64_t current);
  // Starts the first range of `file` not yet started.
  int StartNextRange(FileInFlight& file);
  void StartPartWorker(CPartWorker* part);
  enum class RestoreOutcome {
    kNothingSaved,  // no saved part for the URL (or none that fits the file)
    kRestored,      // parts restored; the rest of the file is still to fetch
    kFileComplete,  // parts restored and every byte of the file is on disk
    kQuitting,      // nothing done
  };
  RestoreOutcome RestoreSavedParts(FileInFlight& file);
  int RestartPart(CPartWorker* part);
  int ResumeParts();
  // Restarts every restartable part once; the number restarted.
  int RestartStoppedParts();
  std::vector<CPartWorker*> RestartableParts() const;
  int StartRemainingParts(FileInFlight& file);
  void ScheduleRestart(CPartWorker* part);
  // Starts the write-back of the files of ended parts and closes them.
  void SendEndedFilesToDisk();
  FileDivision DivisionOf(int64_t size) const;
  // Makes `folder` (UTF-8); its part below the download folder only of real
  // folders, never through a symbolic link.
  void MakeItemFolder(const std::string& folder);
  // Sets relativeFolder and returns the local path (without ".tmp") of the
  // current file; creates its folder.
  std::u16string PrepareLocalPath(const std::u16string& url, const std::u16string& name);
  void PrepareFreshPartFile(const std::u16string& localPath, int64_t size);
  // The validator the probe of the item `url` saw; empty when none.
  FileValidator ItemValidator(const std::u16string& url) const;
  // Tells the front end that the file `name` is fetched again from its start
  // because the server's file changed (`why`, for the log).
  void NotifyFileChanged(const std::u16string& url, const std::string& why);
  // Cuts the part file at `partPath` to nothing: none of its bytes is the
  // file's any more.
  void DiscardPartFile(const std::u16string& partPath);
  // A range of `changed` was answered with the whole of a changed file:
  // the file's parts start again from their first bytes.
  void StartFileOver(CPartWorker* changed);
  // Holds the lock of the download folder while this manager writes there.
  // False, with the error reported, when another run holds it.
  bool HoldFolderLock();

  // Verification against the manifest (manager_verify.cc).
  // At the end of a file in flight: true when it may take its turn to be
  // named; false when it is fetched again or the download stops.
  bool VerifyItem(FileInFlight& file);
  // At probe time: 0, kErrorNotInManifest, or 0 with item.inPlace set when
  // its final-named file already matches.
  int CheckAgainstManifest(PendingProbe& item);
  // After a change of folder: the items still to come are judged in place
  // or not against the files of the new folder.
  void JudgeItemsInPlace();

  void CheckOwner() const;
  void SetRelativeFolder(std::u16string folder);

  // Written by the manager thread only; read by front ends.
  std::atomic<int64_t> totalSize_{0};
  std::atomic<int64_t> totalWritten_{0};
  std::atomic<int64_t> fileWritten_{0};
  // Written by the manager thread (or before Start) under the lock; read
  // unlocked on the manager thread and under the lock elsewhere.
  mutable std::mutex folderMutex_;
  std::u16string downloadFolder_;  // ends with "/"
  std::u16string savedFolder_;
  std::u16string relativeFolder_;
  DownloadFolderLock folderLock_;  // manager thread only
  // The item folder made last; the next file of the same folder needs no
  // second walk down to it. Manager thread only.
  std::string madeFolder_;
  // Records discarded with the saved state: notifications that name them may
  // still wait in the front end's queue. Freed with the manager.
  std::vector<std::unique_ptr<CPartWorker>> retired_;
  // The manager thread while it runs; no thread otherwise.
  std::atomic<std::thread::id> ownerThread_{};

  WindowSink* window_ = nullptr;
  ResumeStore* store_ = nullptr;
  NoResumeStore noStore_;
  EngineTimings timings_;
  std::atomic<bool> failThreadStart_{false};
  RateLimit rateLimit_;
  // Threads for the range workers; Submit on the manager thread only. Ends
  // after every part record (the destructor clears them first).
  std::unique_ptr<WorkerPool> workerPool_ = std::make_unique<WorkerPool>();

  std::thread thread_;
  std::atomic<ThreadId> threadId_{0};
  // The manager thread's own queue while the thread runs; a probe or a name
  // look-up watches it for a quit (QueueWatch).
  ThreadQueue* queue_ = nullptr;
  ManualResetEvent readyEvent_;
  std::atomic<int32_t> activeWorkerCount_{0};
  bool leave_ = false;
  // Set by MGRM_CANCEL_ALL until the next start or resume: nothing starts
  // meanwhile. A failure that crosses the cancel is not restarted behind
  // the user's back, and a step that a part's end would have taken waits
  // for the resume (heldStarts_, heldStep_).
  bool cancelled_ = false;
  // A cancel not yet answered with DLGN_CANCELLED.
  bool cancelUnanswered_ = false;
  // MGRM_ADVANCE_ITEM or MGRM_NEXT_ITEM held back by a cancel; 0 when none.
  // A file whose parts all ended meanwhile is found again by the resume.
  uint32_t heldStep_ = 0;
  // The files in flight, oldest first.
  FlightList files_;
  bool savedStateRead_ = false;  // the resume file has been read
  RestartSchedule restarts_;
  // Files of parts that have ended, still open: their write-back starts when
  // the manager has nothing else to do, while the next part connects.
  struct EndedFile {
    int fd;
    int64_t from, to;
    int64_t partStart;  // where the part began
  };
  std::vector<EndedFile> endedFiles_;
  // Items fetched once more after a mismatch: a second one stops.
  std::unordered_set<std::u16string> refetched_;
  // Items whose probe was redirected: the item URL and where the probe
  // ended, which their parts fetch from (CPartRecord::fetchUrl).
  std::unordered_map<std::u16string, std::u16string> redirectedTo_;
  // Where the parts of the item `url` fetch from: redirectedTo_'s, else empty.
  std::u16string RedirectedTo(const std::u16string& url) const {
    auto it = redirectedTo_.find(url);
    return it == redirectedTo_.end() ? std::u16string() : it->second;
  }
};

}  // namespace vespar
