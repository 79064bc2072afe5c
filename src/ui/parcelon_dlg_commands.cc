// The window's commands: start or resume, pause, choosing and opening the
// download folder, and the exit, which quits the manager without blocking
// the event loop.

#include <QCloseEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <cstring>
#include <memory>

#include "resources/resources.h"
#include "src/app/display_format.h"
#include "src/app/error_texts.h"
#include "src/app/folder_check.h"
#include "src/app/launch_target.h"
#include "src/app/start_command.h"
#include "src/bootstrap/globals.h"
#include "src/engine/download_list_poster.h"
#include "src/engine/download_manager.h"
#include "src/engine/local_path.h"
#include "src/engine/messages.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/platform/clock.h"
#include "src/platform/code_page.h"
#include "src/platform/launcher.h"
#include "src/platform/message_queue.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"

namespace vespar {
namespace {

QString String(int id) { return QString::fromStdU16String(ResourceString(id)); }
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

void CParcelonDlg::AttachEngine(CDownloadManager* manager, int scriptResult) {
  manager_ = manager;
  scriptResult_ = scriptResult;
  if (manager_ != nullptr) manager_->SetRateLimit(rateLimit_);
  auto* list = new cXenListCTR(this, 5011);
  list->SetFonts(&config_.normalFont, &config_.normalFont);
  QStringList titles;
  for (int id = 10051; id <= 10056; ++id) titles << String(id);
  list->ApplyDetailsConfiguration(images_.picture(kPicPalette), titles);
  SetListWidget(list);
  details_ = list;
  if (manager_ != nullptr) {
    SetTextAndInvalidate(kTextFolderValue,
                         Q(CompactPath(manager_->DownloadFolder(), config_.table.pathLength())));
  }
  if (scriptResult_ != 0) {
    // The script's failure stands in the window; nothing is probed, so
    // Start never becomes available.
    SetTextAndInvalidate(kTextRemainValue, Q(ScriptErrorText));
    UpdateButtons();
    return;
  }
  if (DownloadNames.empty()) {
    roundFailed_ = true;
    SetTextAndInvalidate(kTextRemainValue, QStringLiteral("The download list is empty."));
    UpdateButtons();
    return;
  }
  roundOpen_ = true;
  if (manager_ == nullptr || PostDownloadList(manager_->threadId()) != 0) {
    roundOpen_ = false;
    roundFailed_ = true;
    ShowNotice(QStringLiteral("Send Message Error"), QStringLiteral("error"));
  }
  UpdateButtons();
}

bool CParcelonDlg::Post(uint32_t message) {
  if (manager_ != nullptr && PostThreadMessage(manager_->threadId(), message, 0, 0)) return true;
  ShowNotice(QStringLiteral("Send Message Error"), QStringLiteral("error"));
  return false;
}

void CParcelonDlg::StartOrResume() {
  // A resume never crosses the answer to a pause.
  if (quitting_ || manager_ == nullptr || !cancelAnswered_) return;
  if (completionFailed_) {
    // The files are all here; only their final names are missing: the
    // completion is tried again.
    completionFailed_ = false;
    stopped_ = false;
    Post(MGRM_START);
  } else if (!started_) {
    int error = 0;
    const std::u16string folder = manager_->DownloadFolder();
    if (int refused = CheckDownloadFolder(ToUtf8(folder))) {
      ShowNotice(Q(FolderRefusedText(folder, refused)), Q(ApplicationTitle));
      return;
    }
    switch (CheckSpace(ToUtf8(folder), manager_->TotalSize(), manager_->TotalWritten(), &error)) {
      case SpaceCheck::kEnough: break;
      case SpaceCheck::kNotEnough:
        ShowNotice(QStringLiteral("Not enough disk space!"), Q(ApplicationTitle));
        return;
      case SpaceCheck::kUnknown:
        ShowNotice(QStringLiteral("The free space of %1 cannot be read: %2")
                       .arg(Q(folder), QString::fromUtf8(std::strerror(error))),
                   Q(ApplicationTitle));
        return;
    }
    if (!Post(MGRM_START)) return;
    started_ = true;
  } else if (stopped_) {
    stopped_ = false;
    Post(MGRM_RESUME);
  }
  startTick_ = TickCount();
  const ProgressSegment* all = bars_[1].FindSegment(0);
  receivedAtStart_ = all != nullptr ? all->done : 0;
  UpdateButtons();
  emit transferRunning(true);
}

void CParcelonDlg::Pause() {
  if (stopped_ || !started_ || quitting_) return;
  stopped_ = true;
  cancelAnswered_ = false;
  Post(MGRM_CANCEL_ALL);
  UpdateButtons();
  emit transferRunning(false);
}

void CParcelonDlg::OpenFolder() {
  if (manager_ == nullptr) return;
  const std::string folder = ToUtf8(manager_->DownloadFolder());
  if (int error = vespar::OpenFolder(folder); error != 0) {
    LogPrintf("the download folder %s cannot be opened: %s", folder.c_str(), std::strerror(error));
  }
}

void CParcelonDlg::ChooseFolder() {
  if (manager_ == nullptr || quitting_) return;
  ++questionsOpen_;
  const QString chosen = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Select Download Folder"), Q(manager_->DownloadFolder()));
  --questionsOpen_;
  ChooseFolderAnswered(chosen);
}

void CParcelonDlg::ChooseFolderAnswered(const QString& chosen) {
  if (!quitting_ && !chosen.isEmpty() && manager_ != nullptr) {
    const std::u16string folder = NormaliseFolder(chosen.toStdU16String());
    // A folder that cannot take the download is refused before anything changes.
    if (int refused = CheckDownloadFolder(ToUtf8(folder))) {
      ShowNotice(Q(FolderRefusedText(folder, refused)), Q(ApplicationTitle));
      if (closeDeferred_ && questionsOpen_ == 0 && !quitting_) BeginQuit(true);
      return;
    }
    const ProgressSegment* all = bars_[1].FindSegment(0);
    const int64_t received = all != nullptr ? all->done : 0;
    const FolderChoice choice = vespar::ChooseFolder(folder, manager_->SavedFolder(), received);
    const bool same = folder == manager_->DownloadFolder();
    // After a failed round the current folder is a second try: the list is
    // probed again, and nothing was received, so nothing is asked.
    bool change = !same || roundFailed_;
    if (!same && choice.saved != FolderChoice::Saved::kRestore) {
      ++questionsOpen_;
      QMessageBox box(QMessageBox::NoIcon, Q(ApplicationTitle), String(10301),
                      QMessageBox::Yes | QMessageBox::No, this);
      // The resume file keeps one download: say whose a Yes gives up.
      if (choice.saved == FolderChoice::Saved::kDiscard) {
        const std::u16string saved = manager_->SavedFolder();
        box.setInformativeText(QStringLiteral("%1 폴더에 받은 다운로드는 더 이상 이어받을 수 "
                                              "없게 됩니다.")
                                   .arg(Q(saved.empty() ? manager_->DownloadFolder() : saved)));
      }
      const bool yes = box.exec() == QMessageBox::Yes;
      --questionsOpen_;
      change = yes && !quitting_;
    }
    if (change) {
      auto record = std::make_unique<FolderChangeRecord>();
      record->folder = folder;
      record->resetCurrentItem = choice.resetCurrentItem;
      uint32_t again = 0;
      if (choice.saved == FolderChoice::Saved::kDiscard) again = MGRM_DISCARD_SAVED;
      if (choice.saved == FolderChoice::Saved::kRestore) again = MGRM_RESTORE_SAVED;
      // After a failed round the list is probed anew for the new folder (the
      // engine forgets the old round's entries first).
      if (again == 0 && roundFailed_) again = MGRM_DISCARD_SAVED;
      if (again != 0) {
        // What the engine held is gone from the window; the new round
        // fills it again.
        ResetRound();
        if (!PostThreadMessage(manager_->threadId(), again, 0, 0)) {
          ShowNotice(QStringLiteral("Send Message Error"), QStringLiteral("error"));
        }
      }
      if (manager_ == nullptr || !PostThreadRecord(manager_->threadId(), MGRM_SET_FOLDER, 0, record)) {
        ShowNotice(QStringLiteral("Send Message Error"), QStringLiteral("error"));
      }
      if (again != 0 && PostDownloadList(manager_->threadId()) != 0) {
        roundOpen_ = false;
        roundFailed_ = true;
        ShowNotice(QStringLiteral("Send Message Error"), QStringLiteral("error"));
      }
      SetTextAndInvalidate(kTextFolderValue, Q(CompactPath(folder, config_.table.pathLength())));
      UpdateButtons();
    }
  }
  if (closeDeferred_ && questionsOpen_ == 0 && !quitting_) BeginQuit(true);
}

void CParcelonDlg::ResetRound() {
  if (ProgressSegment* all = bars_[1].FindSegment(0)) all->done = 0;
  if (details_ != nullptr) details_->DeleteAllRows();
  bars_[0].ClearSegments();
  SetTextAndInvalidate(kTextBar1Left, QStringLiteral("0"));
  SetTextAndInvalidate(kTextBar2Left, QStringLiteral("0"));
  bars_[0].Invalidate(this);
  bars_[1].Invalidate(this);
  texts_[kTextLargePercent].Invalidate(this);
  files_.clear();
  parts_.clear();
  currentFile_ = -1;
  itemsProbed_ = 0;
  roundFailed_ = false;
  roundOpen_ = true;
  started_ = false;
  stopped_ = false;
  allComplete_ = false;
  completionFailed_ = false;
  timer_.stop();
}

// The exit.

void CParcelonDlg::Exit(ExitQuestion question) {
  if (quitting_ || closing_) return;
  if (question == ExitQuestion::kAsk) {
    // One question at a time; the window manager's close while one is open
    // is not a second exit.
    if (questionsOpen_ > 0) return;
    ++questionsOpen_;
    QMessageBox box(QMessageBox::NoIcon, Q(ApplicationTitle), String(10101),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("exitQuestion"));
    const bool ok = box.exec() == QMessageBox::Ok;
    --questionsOpen_;
    if (quitting_ || closing_) return;  // a stop signal came meanwhile
    if (!ok) {
      if (closeDeferred_) BeginQuit(true);
      return;
    }
  }
  BeginQuit(closeDeferred_);
}

void CParcelonDlg::BeginQuit(bool complete) {
  if (quitting_) return;
  quitting_ = true;
  completing_ = complete;
  closeDeferred_ = false;
  timer_.stop();
  emit quitStarted();
  emit transferRunning(false);
  // Nothing the player does changes anything now.
  for (cXenButton* b : buttons_) {
    if (b != nullptr) b->setEnabled(false);
  }
  if (details_ != nullptr) details_->setEnabled(false);
  if (manager_ == nullptr) {
    QMetaObject::invokeMethod(this, [this] { OnManagerEnded(); }, Qt::QueuedConnection);
    return;
  }
  // The manager stops its parts and writes its saved state; the event loop
  // goes on meanwhile, and hears of the end through a queued call.
  CDownloadManager* manager = manager_;
  quitter_ = std::thread([this, manager] {
    manager->Quit();
    QMetaObject::invokeMethod(this, [this] { OnManagerEnded(); }, Qt::QueuedConnection);
  });
}

void CParcelonDlg::OnManagerEnded() {
  if (quitter_.joinable()) quitter_.join();
  if (completing_) FinishCompletion();
  CloseNow();
}

void CParcelonDlg::FinishCompletion() {
  if (manager_ == nullptr) return;
  const LaunchTarget target = LaunchTargetOf(*manager_);
  if (!target.named) {
    vespar::OpenFolder(target.folder);
    return;
  }
  if (!target.inside) {
    QMessageBox box(QMessageBox::NoIcon, Q(ApplicationTitle),
                    Q(EngineErrorText(kErrorLaunchOutside)), QMessageBox::Ok, this);
    box.exec();
    vespar::OpenFolder(target.folder);
    return;
  }
  int error = 0;
  switch (LaunchOrOpenFolder(target.path, target.folder, &error)) {
    case LaunchOutcome::kRan: LogPrintf("started %s", target.path.c_str()); break;
    case LaunchOutcome::kOpenedFolder:
      LogPrintf("could not start %s (%s); opened the download folder", target.path.c_str(),
                std::strerror(error));
      break;
    case LaunchOutcome::kFailed:
      LogPrintf("could not start %s nor open the download folder (%s)", target.path.c_str(),
                std::strerror(error));
      break;
  }
}

void CParcelonDlg::CloseNow() {
  closing_ = true;
  close();
  emit ended();
}

void CParcelonDlg::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The window manager's close (or Alt+F4) is the exit command.
  event->ignore();
  Exit(ExitQuestion::kAsk);
}

}  // namespace vespar
