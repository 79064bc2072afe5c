#include "src/console/console_window.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "src/app/console_text.h"
#include "src/app/display_format.h"
#include "src/bootstrap/globals.h"
#include "src/app/error_texts.h"
#include "src/app/folder_check.h"
#include "src/console/launch_step.h"
#include "src/app/start_command.h"
#include "src/app/stop_signals.h"
#include "src/engine/completion.h"
#include "src/engine/download_list_poster.h"
#include "src/engine/download_manager.h"
#include "src/engine/messages.h"
#include "src/platform/safe_names.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/platform/clock.h"
#include "src/platform/code_page.h"
#include "src/platform/prompt.h"

namespace vespar {
namespace {

constexpr auto kTickPeriod = std::chrono::seconds(1);

size_t TerminalColumns() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

ConsoleWindow::ConsoleWindow(CDownloadManager& manager, ThreadQueue& queue, ConsoleOutput& out,
                             StopSignals& stop, ConsoleSettings settings)
    : manager_(manager),
      queue_(queue),
      out_(out),
      stop_(stop),
      settings_(std::move(settings)),
      policy_(ResumePolicy::Limits{.retries = settings_.retries,
                                   .noDataLimit = settings_.noDataLimit}) {}

int ConsoleWindow::Run() {
  while (!exit_) {
    pollfd fds[2] = {{queue_.fd(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(fds, 2, TimeoutMs()) < 0 && errno != EINTR) {
      std::fprintf(stderr, "vespar-console: %s\n",
                   Fill(Tr("waiting for the engine failed: {}"), {std::strerror(errno)}).c_str());
      Finish(kExitFailed);
      break;
    }
    if (int signo = stop_.received()) {
      out_.ClearLive();
      std::fprintf(stderr, "vespar-console: %s\n",
                   Fill(Tr("stopped by signal {}; the parts received so far are kept"),
                        {std::to_string(signo)})
                       .c_str());
      Finish(128 + signo);
      break;
    }
    Message m;
    while (!exit_ && queue_.Peek(&m)) {
      Handle(m);
      m.Free();
    }
    if (exit_) break;
    const Clock::time_point now = Clock::now();
    if (policy_.ResumeDue(now)) FireResume();
    if (started_ && !exit_ && now >= nextTick_) {
      Tick();
      nextTick_ = std::max(nextTick_ + kTickPeriod, now);
    }
  }
  return *exit_;
}

int ConsoleWindow::TimeoutMs() const {
  std::optional<Clock::time_point> due = policy_.resumeAt();
  if (started_) due = due ? std::min(*due, nextTick_) : nextTick_;
  if (!due) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now());
  // Rounded up, so the wake-up never comes a little early and spins.
  return static_cast<int>(std::max<int64_t>(0, left.count() + 1));
}

void ConsoleWindow::Handle(Message& m) {
  switch (m.message) {
    case DLGN_ITEM_ADDED:
      progress_.OnItemAdded(*reinterpret_cast<const ItemInfoRecord*>(m.lParam));
      break;
    case DLGN_ITEM_BEGIN:
      progress_.OnItemBegin(*reinterpret_cast<const ItemPlanRecord*>(m.lParam));
      break;
    case DLGN_PART_STARTED:
      progress_.OnPartStarted(*reinterpret_cast<const PartRowRecord*>(m.lParam));
      policy_.OnPartStarted();
      break;
    case DLGN_PROGRESS: {
      const auto* part = reinterpret_cast<const CPartWorker*>(m.lParam);
      const auto* total = reinterpret_cast<const std::atomic<int64_t>*>(m.wParam);
      progress_.OnProgress(part, part->currentOffset.load() - part->startOffset, total->load());
      policy_.OnData(Clock::now());
      break;
    }
    case DLGN_ITEM_COMPLETE:
      progress_.OnItemComplete();
      out_.Line(Fill(Tr("complete: {}"), {ToUtf8(*reinterpret_cast<const std::u16string*>(m.lParam))}));
      break;
    case DLGN_ITEM_RESTARTED:
      out_.Line("changed on the server: " +
                ToUtf8(*reinterpret_cast<const std::u16string*>(m.lParam)) +
                " is downloaded again from the start");
      break;
    case DLGN_STARTED:
      if (!announced_) {
        announced_ = true;
        std::u16string folder =
            settings_.folder.empty() ? manager_.DownloadFolder() : settings_.folder;
        out_.Line(Fill(TrN("downloading {} file ({}) into {}", "downloading {} files ({}) into {}",
                           settings_.entries),
                       {std::to_string(settings_.entries),
                        ToUtf8(FormatByteSize(progress_.totalSize())), ToUtf8(folder)}));
      }
      break;
    case DLGN_ITEM_PROBED: OnProbed(m.lParam != 0); break;
    case DLGN_ITEM_DUPLICATE:
      Show(FromUtf8(Fill(Tr("The download list names a file twice: {}"),
                         {ToUtf8(*reinterpret_cast<const std::u16string*>(m.lParam))})));
      if (!started_) Finish(kExitFailed);
      break;
    case DLGN_ERROR: OnError(m.wParam, static_cast<int>(m.lParam)); break;
    case DLGN_VERIFY_FAILED: {
      // Nothing is named or launched after it; a resume cannot mend it.
      FailureSubject subject;
      subject.file = PrintableName(*reinterpret_cast<const std::u16string*>(m.lParam));
      Show(EngineErrorText(static_cast<int>(m.wParam), 0, subject, Voice::kConsole));
      Finish(kExitFailed);
      break;
    }
    case DLGN_SOCKET_ERROR: OnSocketError(m.wParam, static_cast<int>(m.lParam)); break;
    case DLGN_IDLE:
      if (started_) OnStopped(Tr("every part has stopped"));
      break;
    case DLGN_CANCELLED:
      // The console cancels only for want of data, and has then scheduled
      // its resume already; whoever else did, the transfer goes on.
      if (started_) OnStopped(Tr("the transfer was cancelled"));
      break;
    case DLGN_ALL_COMPLETE: OnAllComplete(); break;
    default: break;  // part rows and time-outs change nothing here
  }
}

void ConsoleWindow::OnProbed(bool failed) {
  ++probed_;
  if (started_) return;
  if (failed) {
    // Every failure is reported before its probe answer; this one was not.
    Show(FromUtf8(Tr("A file of the download list could not be probed.")));
    Finish(kExitFailed);
    return;
  }
  if (probed_ == settings_.entries) OnProbeRoundDone();
}

void ConsoleWindow::OnProbeRoundDone() {
  if (!folderTaken_ && !settings_.folder.empty()) {
    folderTaken_ = true;
    if (TakeFolderChoice()) return;  // the list is being probed again
  }
  if (!exit_) PressStart();
}

bool ConsoleWindow::TakeFolderChoice() {
  // The folder was handed to the manager before it started and no saved
  // state replaced it: the round just probed was that folder's already.
  if (manager_.DownloadFolder() == settings_.folder) return false;
  const FolderChoice choice =
      ChooseFolder(settings_.folder, manager_.SavedFolder(), manager_.TotalWritten());
  // The saved folder chosen again: the manager read the saved state for that
  // very folder before this round, so restoring it and probing the list once
  // more would change nothing.
  if (choice.saved == FolderChoice::Saved::kRestore) return false;
  const ThreadId manager = manager_.threadId();
  bool posted = true;
  if (choice.saved == FolderChoice::Saved::kDiscard) {
    posted = PostThreadMessage(manager, MGRM_DISCARD_SAVED, 0, 0);
  } else if (choice.saved == FolderChoice::Saved::kRestore) {
    posted = PostThreadMessage(manager, MGRM_RESTORE_SAVED, 0, 0);
  }
  auto change = std::make_unique<FolderChangeRecord>();
  change->folder = settings_.folder;
  change->resetCurrentItem = choice.resetCurrentItem;
  posted = PostThreadRecord(manager, MGRM_SET_FOLDER, 0, change) && posted;
  if (choice.saved != FolderChoice::Saved::kKeep) {
    // The manager probes every entry anew, now for the chosen folder.
    probed_ = 0;
    progress_ = ProgressDisplay();
    posted = PostDownloadList(manager) == 0 && posted;
  }
  if (!posted) {
    out_.ClearLive();
    ShowMessage(u"Send Message Error", u"error");
    Finish(kExitFailed);
    return true;
  }
  return choice.saved != FolderChoice::Saved::kKeep;
}

void ConsoleWindow::PressStart() {
  const std::u16string folder =
      settings_.folder.empty() ? manager_.DownloadFolder() : settings_.folder;
  // The engine's own folder (the saved one or the desktop's) is checked
  // here, before any part file; a chosen one was checked at the start.
  if (int refused = CheckDownloadFolder(ToUtf8(folder))) {
    Show(FolderRefusedText(folder, refused, Voice::kConsole));
    Finish(kExitFailed);
    return;
  }
  int error = 0;
  switch (CheckSpace(ToUtf8(folder), manager_.TotalSize(), manager_.TotalWritten(),
                     &error)) {
    case SpaceCheck::kEnough: break;
    case SpaceCheck::kNotEnough:
      Show(FromUtf8(Fill(Tr("Not enough disk space in {}."), {ToUtf8(folder)})));
      Finish(kExitFailed);
      return;
    case SpaceCheck::kUnknown:
      Show(FromUtf8(Fill(Tr("The free space of {} cannot be read: {}"),
                         {ToUtf8(folder), std::strerror(error)})));
      Finish(kExitFailed);
      return;
  }
  if (!PostThreadMessage(manager_.threadId(), MGRM_START, 0, 0)) {
    out_.ClearLive();
    ShowMessage(u"Send Message Error", u"error");
    Finish(kExitFailed);
    return;
  }
  started_ = true;
  policy_.OnStarted(Clock::now());
  progress_.StartOrResume(TickCount());
  nextTick_ = Clock::now() + kTickPeriod;
}

void ConsoleWindow::OnStopped(const std::string& why) {
  progress_.Stop();
  ScheduleResume(lastFailure_.empty() ? why : lastFailure_);
}

void ConsoleWindow::ScheduleResume(const std::string& why) {
  const ResumePolicy::StopDecision decision = policy_.OnStopped(Clock::now());
  switch (decision.action) {
    case ResumePolicy::StopAction::kNone: return;
    case ResumePolicy::StopAction::kGiveUp:
      Show(FromUtf8(Fill(TrN("Giving up after {} attempt to resume: {}",
                             "Giving up after {} attempts to resume: {}", decision.attempt),
                         {std::to_string(decision.attempt), why})));
      Finish(kExitFailed);
      return;
    case ResumePolicy::StopAction::kResume:
      out_.Line(Fill(Tr("resuming in {} s (attempt {} of {} without new data)"),
                     {std::to_string(decision.delay.count() / 1000),
                      std::to_string(decision.attempt), std::to_string(settings_.retries)}));
      return;
  }
}

void ConsoleWindow::FireResume() {
  policy_.OnResumed(Clock::now());
  lastFailure_.clear();
  if (!PostThreadMessage(manager_.threadId(), MGRM_RESUME, 0, 0)) {
    out_.ClearLive();
    ShowMessage(u"Send Message Error", u"error");
    Finish(kExitFailed);
    return;
  }
  progress_.StartOrResume(TickCount());
}

void ConsoleWindow::OnError(uintptr_t part, int code) {
  const auto* worker = reinterpret_cast<const CPartWorker*>(part);
  const int writeError =
      worker != nullptr && (code == kErrorWriteFailed || code == kErrorOpenPartFile)
          ? worker->writeError.load()
          : 0;
  const std::u16string text =
      EngineErrorText(code, writeError, FailureSubjectOf(worker, probed_), Voice::kConsole);
  LogPrintf("error %d: %s", code, ToUtf8(text).c_str());
  Show(text);
  // Before the start a failure ends the run: a partial list is never
  // started. After it, only what a resume cannot mend does.
  if (!started_ || code == kErrorFinalName || code == kErrorNoItems ||
      code == kErrorFolderInUse) {
    Finish(kExitFailed);
    return;
  }
  lastFailure_ = ToUtf8(text);
  ScheduleResume(lastFailure_);
}

void ConsoleWindow::OnSocketError(uintptr_t from, int code) {
  // The manager itself reports for the probe of the entry in hand.
  const auto* worker = from == reinterpret_cast<uintptr_t>(&manager_)
                           ? nullptr
                           : reinterpret_cast<const CPartWorker*>(from);
  const std::u16string text =
      SocketErrorText(code, FailureSubjectOf(worker, probed_), Voice::kConsole);
  if (text.empty()) return;
  LogPrintf("%s", ToUtf8(text).c_str());
  Show(text);
}

void ConsoleWindow::OnAllComplete() {
  // The one question about existing files is asked again in a later round.
  ResetCompletionQuestion();
  progress_.Complete();
  ProgressFigures figures = progress_.Tick(TickCount());
  out_.Line(Fill(Tr("all files complete: {} in {}"),
                 {ToUtf8(FormatByteSize(figures.totalSize)),
                  FormatConsoleDuration(progress_.elapsedSeconds())}));
  // The engine ends and removes its saved state before anything is started.
  manager_.Quit();
  RunLaunchStep(LaunchTargetOf(manager_),
                settings_.launch ? LaunchChoice::kRun : LaunchChoice::kPrintOnly, out_);
  exit_ = kExitComplete;
}

void ConsoleWindow::Tick() {
  progress_.SetFilesInFlight(manager_.FilesInFlight());
  ProgressFigures figures = progress_.Tick(TickCount());
  if (out_.live()) out_.Live(FormatProgressLine(figures, TerminalColumns()));
  switch (policy_.Check(Clock::now(), manager_.ActiveWorkerCount() != 0)) {
    case ResumePolicy::Stall::kNone: break;
    case ResumePolicy::Stall::kResumeRestartedNothing:
      // No part runs and none will report: a stop of its own.
      OnStopped(Tr("the resume restarted nothing"));
      break;
    case ResumePolicy::Stall::kNoData: {
      // Parts that keep failing to connect are restarted by the engine
      // without end and never report a stop: stop them here.
      const std::string why = Fill(Tr("no data for {} s"),
                                   {std::to_string(settings_.noDataLimit.count() / 1000)});
      PostThreadMessage(manager_.threadId(), MGRM_CANCEL_ALL, 0, 0);
      if (lastFailure_.empty()) lastFailure_ = why;
      OnStopped(why);
      break;
    }
  }
}

void ConsoleWindow::Show(const std::u16string& text) {
  out_.ClearLive();
  ShowMessage(text, ApplicationTitle);
}

void ConsoleWindow::Finish(int status) {
  out_.ClearLive();
  manager_.Quit();
  exit_ = status;
}

}  // namespace vespar
