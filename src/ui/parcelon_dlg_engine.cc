// The window's side of the engine protocol: what each notification does to
// the texts, the bars and the details list, and the one-second refresh.

#include <QMessageBox>
#include <QRandomGenerator>
#include <QTimerEvent>
#include <atomic>

#include "resources/resources.h"
#include "src/app/display_format.h"
#include "src/app/error_texts.h"
#include "src/bootstrap/globals.h"
#include "src/engine/completion.h"
#include "src/engine/download_manager.h"
#include "src/engine/messages.h"
#include "src/engine/part_record.h"
#include "src/engine/records.h"
#include "src/log/log.h"
#include "src/platform/clock.h"
#include "src/platform/code_page.h"
#include "src/platform/paths.h"
#include "src/platform/safe_names.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/display_texts.h"
#include "src/ui/parcelon_dlg.h"
#include "src/ui/skin_resources.h"

namespace vespar {
namespace {

QString String(int id) { return QString::fromStdU16String(ResourceString(id)); }
QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString SizeText(int64_t bytes) { return Q(FormatByteSize(bytes)); }

// The list's columns.
enum Column { kColKey, kColState, kColName, kColSize, kColReceived, kColSpeed, kColSource };

// Bytes received over the stripes of a progress cell.
int64_t StripesReceived(const cXenProgressCell& cell) {
  int64_t sum = 0;
  for (const cXenCellSegment& s : cell.segments) sum += s.position - s.start;
  return sum;
}

std::unique_ptr<cXenRow> NewRow(int16_t state, const QString& name, int64_t size,
                                bool file_row, const QString& source) {
  auto row = std::make_unique<cXenRow>();
  auto* key = row->AddCell(std::make_unique<cXenCell>());
  key->numeric = true;
  auto* state_cell = row->AddCell(std::make_unique<cXenCell>());
  state_cell->numeric = true;
  state_cell->numeric_value = state;
  state_cell->text = String(10002 + state);
  // A name wider than its column ends in an ellipsis.
  auto* name_cell = row->AddCell(std::make_unique<cXenCell>());
  name_cell->text = name;
  name_cell->format = kDtVCenter | kDtSingleLine | kDtEndEllipsis;
  auto* size_cell = row->AddCell(std::make_unique<cXenCell>());
  size_cell->numeric = true;
  if (file_row) {
    size_cell->numeric_value = size;
    size_cell->text = SizeText(size);
  }
  auto* progress = row->AddCell(std::make_unique<cXenProgressCell>());
  progress->total = size;
  progress->numeric = true;
  progress->text = PercentText(0, size, state);
  row->AddCell(std::make_unique<cXenCell>())->text = QStringLiteral("0KB");
  row->AddCell(std::make_unique<cXenCell>())->text = source;
  return row;
}

// Enables or disables a button, keeping a hover look it already has.
void EnableButton(cXenButton* button, bool enable) {
  if (button == nullptr) return;
  if (!enable) {
    button->SetSkinState(cXenButton::kDisabled);
  } else if (button->skinState() == cXenButton::kDisabled) {
    button->SetSkinState(cXenButton::kNormal);
  }
}

}  // namespace

bool CParcelonDlg::listFilled() const {
  return details_ != nullptr && config_.table.record(kRecList).present();
}

void CParcelonDlg::SetTextAndInvalidate(DialogText which, const QString& text) {
  if (texts_[which].SetText(text)) texts_[which].Invalidate(this);
}

void CParcelonDlg::SetRowState(cXenRow* row, int16_t state) {
  if (row == nullptr || state < 0 || state > 8) return;
  cXenCell* cell = row->Cell(kColState);
  if (cell == nullptr) return;
  cell->numeric_value = state;
  cell->text = String(10002 + state);
}

void CParcelonDlg::RepaintRow(cXenRow* row) {
  if (row == nullptr || details_ == nullptr) return;
  const int index = details_->FindRow(row);
  if (index >= 0) details_->RefreshCell(index, 0, true);
}

int CParcelonDlg::FindFileRow(const QString& name, uintptr_t itemTag) const {
  if (itemTag > 0 && itemTag <= files_.size()) {
    const FileRow& tagged = files_[itemTag - 1];
    if (!tagged.complete && tagged.name == name) return static_cast<int>(itemTag - 1);
  }
  if (currentFile_ >= 0 && !files_[static_cast<size_t>(currentFile_)].complete &&
      files_[static_cast<size_t>(currentFile_)].name == name) {
    return currentFile_;
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].complete && files_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void CParcelonDlg::HandleNotification(const Message& m) {
  // The window is going; what the engine still reports changes nothing.
  if (quitting_) return;
  switch (m.message) {
    case DLGN_CANCELLED:  // the answer to the window's pause
      // Start waits for the answer, so a resume never crosses it.
      cancelAnswered_ = true;
      OnStopped();
      break;
    case DLGN_IDLE:  // no part runs any more
      // While a pause waits for its answer this is not it: an IDLE queued
      // before the engine saw the pause (every part failed, a resume that
      // found nothing) must not make Start available before the answer.
      if (cancelAnswered_) OnStopped();
      break;
    case DLGN_ITEM_ADDED: OnItemAdded(m); break;
    case DLGN_STARTED:
      if (!timer_.isActive()) timer_.start(1000, this);
      break;
    case DLGN_ITEM_COMPLETE:
      OnItemComplete(*reinterpret_cast<const std::u16string*>(m.lParam), m.wParam);
      break;
    case DLGN_ITEM_DUPLICATE:
      OnDuplicate(*reinterpret_cast<const std::u16string*>(m.lParam));
      break;
    case DLGN_VERIFY_FAILED:
      OnVerifyFailed(static_cast<int>(m.wParam), *reinterpret_cast<const std::u16string*>(m.lParam));
      break;
    case DLGN_ITEM_RESTARTED:
      // Its rows start again from 0 with the parts the engine plans anew.
      LogPrintf("%s changed on the server: downloaded again from the start",
                ToUtf8(*reinterpret_cast<const std::u16string*>(m.lParam)).c_str());
      break;
    case DLGN_ALL_COMPLETE: OnAllComplete(); break;
    case DLGN_ITEM_PROBED: OnItemProbed(m.lParam != 0); break;
    case DLGN_PART_TIMEOUT: OnPartState(static_cast<uintptr_t>(m.lParam), PART_TIMEOUT); break;
    case DLGN_ITEM_BEGIN: OnItemBegin(m); break;
    case DLGN_PART_STARTED: OnPartStarted(m); break;
    case DLGN_PROGRESS: OnProgress(m); break;
    case DLGN_PART_COMPLETE: OnPartState(static_cast<uintptr_t>(m.lParam), PART_COMPLETE); break;
    case DLGN_ERROR: OnError(m.wParam, static_cast<int>(m.lParam)); break;
    case DLGN_SOCKET_ERROR: OnSocketError(m.wParam, static_cast<int>(m.lParam)); break;
    default: break;
  }
}

void CParcelonDlg::OnItemAdded(const Message& m) {
  const auto& info = *reinterpret_cast<const ItemInfoRecord*>(m.lParam);
  FileRow file;
  file.name = Q(info.fileName.view());
  file.size = info.size;
  if (listFilled()) {
    auto row = NewRow(PART_WAITING, file.name, info.size, true, QString());
    file.row = row.get();
    // A key of its own: a file of the same name from another folder is a
    // second file row, never a child of the first.
    const std::string key = "file:" + std::to_string(files_.size());
    details_->AddRow(std::move(row), &key);
  }
  files_.push_back(file);
  bars_[1].total = info.total;
  SetTextAndInvalidate(kTextBar2Right, SizeText(info.total));
  if (texts_[kTextBar2Left].text().isEmpty()) SetTextAndInvalidate(kTextBar2Left, SizeText(0));
}

void CParcelonDlg::OnItemBegin(const Message& m) {
  const auto& plan = *reinterpret_cast<const ItemPlanRecord*>(m.lParam);
  bars_[0].total = plan.fileSize;
  SetTextAndInvalidate(kTextBar1Right, SizeText(plan.fileSize));
  bars_[1].total = plan.totalSize;
  SetTextAndInvalidate(kTextBar2Right, SizeText(plan.totalSize));
  SetTextAndInvalidate(kTextBar1Left, SizeText(plan.fileWritten));
  SetTextAndInvalidate(kTextBar2Left, SizeText(plan.totalWritten));
  const QString name = Q(plan.fileName.view());
  SetTextAndInvalidate(kTextFileValue, name);
  std::u16string folder(plan.folder.view());
  if (folder.empty()) folder = FromUtf8(DocumentsFolder()) + u"/";
  SetTextAndInvalidate(kTextFolderValue, Q(CompactPath(folder, config_.table.pathLength())));
  ShowSpeed(QStringLiteral("0KB/sec"));
  bars_[0].ClearSegments();
  currentFile_ = FindFileRow(name, m.wParam);
  // With several files in flight the oldest becomes current when the one
  // before it ends: the parts it has running already show on its bar.
  for (const auto& [key, part] : parts_) {
    if (currentFile_ < 0 || part.file != currentFile_) continue;
    const auto* record = reinterpret_cast<const CPartWorker*>(key);
    bars_[0].AddSegment(key, record->startOffset, record->endOffset,
                        record->currentOffset.load() - record->startOffset, part.colour);
  }
  bars_[0].Invalidate(this);
}

void CParcelonDlg::OnPartStarted(const Message& m) {
  const auto& r = *reinterpret_cast<const PartRowRecord*>(m.lParam);
  const auto key = reinterpret_cast<uintptr_t>(r.part);
  const uint32_t now = TickCount();
  auto found = parts_.find(key);
  const bool known = found != parts_.end();
  PartView& part = parts_[key];
  if (!known) {
    part.colour = static_cast<int16_t>(QRandomGenerator::global()->bounded(4) + 3);
    part.file = FindFileRow(Q(r.fileName.view()), m.wParam);
  }
  part.startTick = now;
  part.startReceived = r.current - r.start;
  // The bar of the current file shows its parts only, not those of the
  // other files in flight.
  if (currentFile_ < 0 || part.file < 0 || part.file == currentFile_) {
    bars_[0].AddSegment(key, r.start, r.end, r.current - r.start, part.colour);
    bars_[0].Invalidate(this);
  }
  if (r.totalWritten > 0) {
    if (ProgressSegment* all = bars_[1].FindSegment(0)) all->done = r.totalWritten;
    receivedAtStart_ = r.totalWritten;
    SetTextAndInvalidate(kTextBar2Left, SizeText(r.totalWritten));
    SetTextAndInvalidate(kTextBar1Left, SizeText(bars_[0].SumOfDone()));
    bars_[1].Invalidate(this);
    texts_[kTextLargePercent].Invalidate(this);
  }
  if (!listFilled() || part.file < 0) return;
  FileRow& file = files_[static_cast<size_t>(part.file)];
  if (part.row == nullptr && file.row != nullptr) {
    auto row = NewRow(PART_TRANSFERRING, Q(r.fileName.view()), r.fileSize, false,
                      Q(r.source.view()));
    row->part_key = key;
    part.row = row.get();
    details_->AddRow(std::move(row), &file.row->key_text);
  }
  if (part.row == nullptr) return;
  SetRowState(part.row, r.state >= 0 ? r.state : int16_t{PART_TRANSFERRING});
  if (cXenProgressCell* cell = part.row->ProgressCell(kColReceived)) {
    cell->AddSegment(r.start, r.end, r.current, key, part.colour);
    cell->UpdateSegment(key, r.current, -1);
    cell->text = PercentText(r.current - r.start, cell->total, PART_TRANSFERRING);
  }
  if (r.state != PART_TRANSFERRING && r.state != PART_COMPLETE && r.totalWritten == 0) {
    SetRowState(file.row, PART_TRANSFERRING);
    RepaintRow(file.row);
    allComplete_ = false;
  } else if (file.row->Cell(kColState)->numeric_value == PART_DISCONNECTED) {
    // A part of a file stopped by a pause runs again.
    SetRowState(file.row, PART_TRANSFERRING);
  }
  if (cXenProgressCell* cell = file.row->ProgressCell(kColReceived)) {
    cell->AddSegment(r.start, r.end, r.current, key, part.colour);
    cell->UpdateSegment(key, r.current, -1);
    cell->text = PercentText(StripesReceived(*cell), cell->total, PART_TRANSFERRING);
    // The file row's speed counts from here: what its parts hold now, the
    // bytes a restored part brings along included, is not new.
    file.receivedAtStart = StripesReceived(*cell);
  }
  file.startTick = now;
  RepaintRow(part.row);
}

void CParcelonDlg::OnProgress(const Message& m) {
  const auto key = static_cast<uintptr_t>(m.lParam);
  auto found = parts_.find(key);
  if (found == parts_.end()) return;
  const auto* part = reinterpret_cast<const CPartWorker*>(m.lParam);
  const int64_t current = part->currentOffset.load();
  if (ProgressSegment* s = bars_[0].FindSegment(key)) s->done = current - part->startOffset;
  if (ProgressSegment* all = bars_[1].FindSegment(0)) {
    all->done = reinterpret_cast<const std::atomic<int64_t>*>(m.wParam)->load();
  }
  PartView& view = found->second;
  if (view.row == nullptr) return;
  if (cXenProgressCell* cell = view.row->ProgressCell(kColReceived)) {
    cell->UpdateSegment(key, current, -1);
  }
  if (view.file >= 0) {
    cXenRow* file = files_[static_cast<size_t>(view.file)].row;
    if (cXenProgressCell* cell = file ? file->ProgressCell(kColReceived) : nullptr) {
      cell->UpdateSegment(key, current, -1);
    }
  }
}

void CParcelonDlg::OnPartState(uintptr_t key, int16_t state) {
  auto found = parts_.find(key);
  if (found == parts_.end() || found->second.row == nullptr) return;
  cXenRow* row = found->second.row;
  SetRowState(row, state);
  if (state == PART_COMPLETE) {
    const auto* part = reinterpret_cast<const CPartWorker*>(key);
    if (cXenProgressCell* cell = row->ProgressCell(kColReceived)) {
      cell->UpdateSegment(key, part->currentOffset.load(), -1);
      cell->text =
          PercentText(part->currentOffset.load() - part->startOffset, cell->total, PART_COMPLETE);
    }
  }
  RepaintRow(row);
}

void CParcelonDlg::OnItemComplete(const std::u16string& name, uintptr_t itemTag) {
  const int index = FindFileRow(Q(name), itemTag);
  if (index < 0) return;
  FileRow& file = files_[static_cast<size_t>(index)];
  file.complete = true;
  if (file.row == nullptr) return;
  SetRowState(file.row, PART_COMPLETE);
  if (cXenCell* cell = file.row->Cell(kColReceived)) cell->text = QStringLiteral("100.00%");
  RepaintRow(file.row);
}

void CParcelonDlg::OnItemProbed(bool failed) {
  ++itemsProbed_;
  if (failed) roundFailed_ = true;
  if (static_cast<size_t>(itemsProbed_) == DownloadNames.size()) {
    roundOpen_ = false;
    UpdateButtons();
  }
}

void CParcelonDlg::OnDuplicate(const std::u16string& url) {
  // The list names one local file twice: the round cannot be trusted. The
  // entry gets no probe answer of its own; it counts as a failed one.
  const QString text = QStringLiteral("The download list names a file twice: ") + Q(url);
  LogPrintf("%s", text.toUtf8().constData());
  SetTextAndInvalidate(kTextRemainValue, text);
  ShowNotice(text, Q(ApplicationTitle));
  OnItemProbed(true);
  UpdateButtons();
}

void CParcelonDlg::OnVerifyFailed(int code, const std::u16string& file) {
  // A file the manifest does not vouch for: nothing is named or launched.
  // Refused at its probe, it gets no probe answer of its own.
  const QString text = Q(EngineErrorText(code)) + QStringLiteral(": ") + Q(PrintableName(file));
  LogPrintf("%s", text.toUtf8().constData());
  SetTextAndInvalidate(kTextRemainValue, text);
  // The file's row shows that it failed.
  const int index = FindFileRow(Q(file.substr(file.rfind(u'/') + 1)));
  if (index >= 0 && files_[static_cast<size_t>(index)].row != nullptr) {
    cXenRow* row = files_[static_cast<size_t>(index)].row;
    SetRowState(row, PART_FAILED);
    RepaintRow(row);
  }
  ShowNotice(text, Q(ApplicationTitle));
  if (code == kErrorNotInManifest) {
    OnItemProbed(true);
  } else {
    completionFailed_ = true;
  }
  emit failed(text);
  UpdateButtons();
}

void CParcelonDlg::OnError(uintptr_t part, int code) {
  int writeError = 0;
  if ((code == kErrorWriteFailed || code == kErrorOpenPartFile) && parts_.count(part) != 0) {
    writeError = reinterpret_cast<const CPartWorker*>(part)->writeError.load();
  }
  // The file the failure is about: a known part's, else the entry probed.
  const FailureSubject subject = FailureSubjectOf(
      parts_.count(part) != 0 ? reinterpret_cast<const CPartWorker*>(part) : nullptr,
      static_cast<size_t>(itemsProbed_));
  QString text;
  if (code == 404 || code == kErrorResolve || code < 21 || code > kErrorSameLocalPath) {
    text = Q(EngineErrorText(code, writeError, subject));
  } else {
    // The engine's own codes: the number, and the cause in words.
    text = QStringLiteral("Network Error Code Number : %1\n").arg(code) +
           Q(EngineErrorText(code, writeError, subject));
  }
  LogPrintf("error %d: %s", code, text.toUtf8().constData());
  MarkFailedRow(part, subject);
  if (!started_) roundFailed_ = true;
  if (code == kErrorFinalName) completionFailed_ = true;
  SetTextAndInvalidate(kTextRemainValue, text.section(QLatin1Char('\n'), 0, 0));
  ShowNotice(text, Q(ApplicationTitle));
  emit failed(text);
  UpdateButtons();
}

// The row of the file a failure is about reads 실패: the part's row when a
// part failed; when a probe failed, the file gets a row of its own (a file
// that did not answer has none yet), named with its URL as its source.
void CParcelonDlg::MarkFailedRow(uintptr_t part, const FailureSubject& subject) {
  if (!listFilled()) return;
  if (auto found = parts_.find(part); found != parts_.end()) {
    SetRowState(found->second.row, PART_FAILED);
    RepaintRow(found->second.row);
    return;
  }
  if (started_ || subject.file.empty()) return;
  const std::string key = "failed:" + ToUtf8(subject.file);
  details_->AddRow(NewRow(PART_FAILED, Q(subject.file), 0, false, Q(subject.url)), &key);
}

void CParcelonDlg::OnSocketError(uintptr_t part, int code) {
  if (code == 0) return;
  if (code == 10054) {
    auto found = parts_.find(part);
    if (found != parts_.end() && found->second.row != nullptr) {
      SetRowState(found->second.row, PART_DISCONNECTED);
      RepaintRow(found->second.row);
    }
    return;
  }
  const QString text = QStringLiteral("Last Error Code Number : %1").arg(code);
  LogPrintf("%s", text.toUtf8().constData());
  UpdateButtons();
  ShowNotice(text, Q(ApplicationTitle));
  emit failed(text);
}

void CParcelonDlg::OnStopped() {
  emit transferRunning(false);
  stopped_ = true;
  SetTextAndInvalidate(kTextRemainValue, String(10009));
  // Nothing moves until the parts run again (their start marks them again).
  ShowSpeed(SizeText(0) + QStringLiteral("/sec"));
  // The received share shows what arrived up to the stop, as the bars do.
  auto stop = [this](cXenRow* row, bool partRow) {
    if (row == nullptr || row->Cell(kColState)->numeric_value != PART_TRANSFERRING) return;
    SetRowState(row, PART_DISCONNECTED);
    row->Cell(kColSpeed)->text = SizeText(0);
    if (cXenProgressCell* cell = row->ProgressCell(kColReceived)) {
      if (!partRow || !cell->segments.empty()) {
        const int64_t got = partRow ? cell->segments.front().position - cell->segments.front().start
                                    : StripesReceived(*cell);
        cell->numeric_value = got;
        cell->text = PercentText(got, cell->total, PART_DISCONNECTED);
      }
    }
    RepaintRow(row);
  };
  for (auto& [key, part] : parts_) stop(part.row, true);
  for (FileRow& file : files_) stop(file.row, false);
  UpdateButtons();
}

void CParcelonDlg::OnAllComplete() {
  SetTextAndInvalidate(kTextRemainValue, String(10004));
  allComplete_ = true;
  emit transferRunning(false);
  emit completed();
  completionFailed_ = false;
  // The one question about existing files is asked again in a later round.
  ResetCompletionQuestion();
  if (questionsOpen_ > 0) {
    // A question is open in its own event loop: the window closes once it
    // has been answered.
    closeDeferred_ = true;
    return;
  }
  BeginQuit(true);
}

void CParcelonDlg::UpdateButtons() {
  const bool ready = !roundOpen_ && !roundFailed_ && scriptResult_ == 0 && manager_ != nullptr;
  const bool transferring = started_ && !stopped_;
  const bool partsRunning = manager_ != nullptr && manager_->ActiveWorkerCount() != 0;
  const bool canStart =
      !quitting_ && ready && cancelAnswered_ && (!transferring || completionFailed_);
  const bool canChoose = !quitting_ && !roundOpen_ && scriptResult_ == 0 && manager_ != nullptr &&
                         !transferring && !partsRunning && cancelAnswered_;
  cXenButton* start = button(kCmdStart);
  cXenButton* pause = button(kCmdPause);
  if (start != nullptr) {
    start->setVisible(!transferring || completionFailed_);
    EnableButton(start, canStart);
  }
  if (pause != nullptr) {
    pause->setVisible(transferring && !completionFailed_);
    EnableButton(pause, transferring && !completionFailed_ && !quitting_);
  }
  if (cXenButton* choose = button(kCmdChooseFolder)) EnableButton(choose, canChoose);
}

// The one-second refresh.

void CParcelonDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_.timerId()) {
    Tick(TickCount());
    return;
  }
  CBaseDialog::timerEvent(event);
}

void CParcelonDlg::Tick(uint32_t now) {
  const int64_t fileReceived = bars_[0].SumOfDone();
  const ProgressSegment* all = bars_[1].FindSegment(0);
  const int64_t received = all != nullptr ? all->done : 0;
  bars_[0].Invalidate(this);
  bars_[1].Invalidate(this);
  texts_[kTextLargePercent].Invalidate(this);
  SetTextAndInvalidate(kTextBar1Left, SizeText(fileReceived));
  SetTextAndInvalidate(kTextBar2Left, SizeText(received));
  if (allComplete_) {
    if (!stopped_) timer_.stop();
  } else if (!stopped_ && now != startTick_) {
    const RateFigures rate = ComputeRate(received, receivedAtStart_, now, startTick_, bars_[1].total);
    if (rate.hasRemaining) SetTextAndInvalidate(kTextRemainValue, DurationText(rate.remaining));
    ++elapsedSeconds_;
    SetTextAndInvalidate(kTextElapsedValue, DurationText(elapsedSeconds_));
    ShowSpeed(SizeText(rate.rate) + QStringLiteral("/sec"));
    if (bars_[1].total > 0) {
      emit progressed(static_cast<double>(received) / static_cast<double>(bars_[1].total));
    }
  }
  if (listFilled() && !stopped_) {
    for (auto& [key, part] : parts_) {
      if (part.row == nullptr || part.row->Cell(kColState)->numeric_value != PART_TRANSFERRING) {
        continue;
      }
      cXenProgressCell* cell = part.row->ProgressCell(kColReceived);
      if (cell == nullptr || cell->segments.empty()) continue;
      const int64_t got = cell->segments.front().position - cell->segments.front().start;
      cell->numeric_value = got;
      cell->text = PercentText(got, cell->total, PART_TRANSFERRING);
      part.row->Cell(kColKey)->numeric_value = got;
      // A part's own speed: what it received since it started, over its
      // own running time.
      part.row->Cell(kColSpeed)->text =
          SizeText(RowSpeed(got - part.startReceived, now, part.startTick));
      RepaintRow(part.row);
    }
    for (FileRow& file : files_) {
      if (file.row == nullptr || file.row->Cell(kColState)->numeric_value != PART_TRANSFERRING) {
        continue;
      }
      cXenProgressCell* cell = file.row->ProgressCell(kColReceived);
      if (cell == nullptr) continue;
      const int64_t got = StripesReceived(*cell);
      cell->numeric_value = got;
      cell->text = PercentText(got, cell->total, PART_TRANSFERRING);
      // Only what arrived since the newest part started, in 64 bits.
      file.row->Cell(kColSpeed)->text =
          SizeText(RowSpeed(got - file.receivedAtStart, now, file.startTick));
      RepaintRow(file.row);
    }
  }
}

void CParcelonDlg::ShowNotice(const QString& text, const QString& caption) {
  if (openNotices_.contains(text)) return;
  openNotices_.insert(text);
  auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("notice"));
  connect(box, &QDialog::finished, this, [this, text] { openNotices_.remove(text); });
  box->open();
}

CParcelonDlg::EngineView CParcelonDlg::engineView() const {
  EngineView v;
  v.itemsProbed = itemsProbed_;
  v.roundFailed = roundFailed_;
  v.started = started_;
  v.stopped = stopped_;
  v.allComplete = allComplete_;
  v.timerRunning = timer_.isActive();
  v.receivedAtStart = receivedAtStart_;
  v.startTick = startTick_;
  v.elapsedSeconds = elapsedSeconds_;
  return v;
}

}  // namespace vespar
