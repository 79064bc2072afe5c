#pragma once

// The main window's skin: sizing and centring by the layout table, the text
// areas, both progress bars, the buttons, painting, dragging by the top rows
// and the details area that grows the window to show the file list.

#include <QBasicTimer>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "src/ui/base_dialog.h"
#include "src/ui/skin_progress_bar.h"
#include "src/ui/skin_text.h"

namespace vespar {

class CDownloadManager;
class CFrameConfig;
class CSkinImages;
class cXenButton;
class cXenListCTR;
class cXenRow;
struct Message;
struct FailureSubject;

// Whether the exit command asks first (the buttons, the window manager's
// close) or not (a stop signal: a logout, a kill).
enum class ExitQuestion { kAsk, kNone };

// Command ids of the buttons.
enum DialogCommand : int {
  kCmdClose = 5001, kCmdChooseFolder = 5002, kCmdCancel = 5003, kCmdDetails = 5004,
  kCmdStart = 5005, kCmdOpenFolder = 5006, kCmdPause = 5007,
};

// The text areas, by role.
enum DialogText : int {
  kTextFileLabel, kTextFileValue, kTextSpeedLabel, kTextSpeedValue, kTextRemainLabel,
  kTextRemainValue, kTextFolderLabel, kTextFolderValue, kTextElapsedLabel, kTextElapsedValue,
  kTextBar1Left, kTextBar1Separator, kTextBar1Right,
  kTextBar2Left, kTextBar2Separator, kTextBar2Right,
  kTextLargePercent, kTextPercentSign,
  kDialogTextCount,
};

// Rows from the top that drag the window: the corner's height plus the title band's.
inline constexpr int kDragRows = 3 + 47;

class CParcelonDlg : public CBaseDialog {
  Q_OBJECT

 public:
  // `config` and `images` are borrowed and must outlive the window.
  CParcelonDlg(const CFrameConfig& config, const CSkinImages& images, QWidget* parent = nullptr);
  ~CParcelonDlg() override;

  // Command 5004: shows or hides the details area; nothing when record 16's
  // flag is 0. The top-left corner stays where it is.
  void ToggleDetails();
  bool detailsShown() const { return detailsShown_; }

  CSkinText& text(DialogText which) { return texts_[which]; }
  // Bar 1 (current file) is 0, bar 2 (all files) is 1.
  CSkinProgressBar& bar(int index) { return bars_[static_cast<size_t>(index)]; }
  // The button with a command id, or null when its record did not create it.
  cXenButton* button(int command_id) const;
  // The widget in the details area (the list, or a placeholder until it exists).
  QWidget* listWidget() const { return list_; }
  // Replaces the widget in the details area; the window owns `list`.
  void SetListWidget(QWidget* list);

  // --- The engine ---------------------------------------------------------

  // Ends the set-up; call once, before the window is shown. `manager` is
  // borrowed (started, its window sink posting to this window) and may be
  // null (no manager thread: every post fails). A `scriptResult` other than
  // 0 shows the contents script's error text and posts nothing; otherwise
  // the download list goes to the manager.
  void AttachEngine(CDownloadManager* manager, int scriptResult);
  // One engine notification, on the UI thread, in the order posted. The
  // record stays the caller's (freed after this returns).
  void HandleNotification(const Message& m);
  // The exit command. The manager is quit without blocking the event loop,
  // the window's input is disabled meanwhile; once the manager thread has
  // ended the window closes and `ended` is emitted.
  void Exit(ExitQuestion question);
  // True from the moment the manager is being quit.
  bool quitting() const { return quitting_; }

  // What the commands and notifications have made of the window, for tests.
  struct EngineView {
    int itemsProbed = 0;
    bool roundFailed = false;   // a probe of this round failed
    bool started = false;       // MGRM_START posted
    bool stopped = false;       // paused or stopped
    bool allComplete = false;
    bool timerRunning = false;  // the one-second refresh
    int64_t receivedAtStart = 0;
    uint32_t startTick = 0;
    int64_t elapsedSeconds = 0;
  };
  EngineView engineView() const;
  // The real details list (null until AttachEngine, or in preview).
  cXenListCTR* detailsList() const { return details_; }
  // One tick of the one-second refresh, at `now` (a TickCount value).
  void Tick(uint32_t now);
  // Runs the choose-folder command with `folder` as the folder dialog's
  // answer (empty: cancelled).
  void ChooseFolderAnswered(const QString& folder);

  // The speed limit of the whole download in bytes per second (0: none):
  // what the menu and the input box set. Applied to the manager at once,
  // shown with the speed and kept in the settings file when there is one.
  void SetRateLimit(int64_t bytesPerSecond);
  int64_t rateLimit() const { return rateLimit_; }
  // The settings file that keeps the limit for the next start; reading it
  // applies the limit it holds. Empty (the default): nothing is kept.
  void SetSettingsPath(const QString& path);
  // The speed limit's menu at a screen point.
  void ShowRateLimitMenu(QPoint globalPos);

  // Whether a press at client point `p` drags the window.
  static bool IsDragPoint(QPoint p) { return p.y() <= kDragRows; }

 signals:
  // Commands the window does not handle itself yet (start, pause, folders).
  void commandIssued(int id);
  // The manager is being quit: questions the engine asks from now on are
  // answered No (keep the existing files).
  void quitStarted();
  // The manager thread has ended and the window has closed (completion or
  // exit); the program may end.
  void ended();
  // A transfer was started or resumed (true); it stopped: pause, a stop of
  // the engine's own, completion or exit (false).
  void transferRunning(bool running);
  // Each second of a running transfer: the share of all files received.
  void progressed(double fraction);
  // The transfer or the probe round stopped on an error with this text.
  void failed(const QString& text);
  // Every file is complete; the launch file is started next.
  void completed();

 protected:
  int DrawSkin(SkinPainter& painter) override;
  int ApplySkinFonts() override;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateButtons();
  void SkinControls();
  void PlaceControls();
  void DrawBackground(SkinPainter& painter);
  void OnCommand(int id);
  void SetUpWithoutTable();

  // A file row of the list, in the order the files were added.
  struct FileRow {
    cXenRow* row = nullptr;  // null when the list is not filled
    QString name;
    int64_t size = 0;
    bool complete = false;
    uint32_t startTick = 0;       // when its newest part started
    int64_t receivedAtStart = 0;  // its received bytes at that moment
  };
  // A part the window has a row or a segment for.
  struct PartView {
    cXenRow* row = nullptr;  // null when the list is not filled
    int file = -1;           // index into files_
    uint32_t startTick = 0;  // when it started
    int64_t startReceived = 0;  // its received bytes then
    int16_t colour = 3;
  };

  // Notifications (parcelon_dlg_engine.cc).
  void OnItemAdded(const Message& m);
  void OnItemBegin(const Message& m);
  void OnPartStarted(const Message& m);
  void OnProgress(const Message& m);
  void OnPartState(uintptr_t part, int16_t state);
  void OnItemComplete(const std::u16string& name, uintptr_t itemTag);
  void OnItemProbed(bool failed);
  void OnDuplicate(const std::u16string& url);
  void OnVerifyFailed(int code, const std::u16string& file);
  void OnError(uintptr_t part, int code);
  void MarkFailedRow(uintptr_t part, const FailureSubject& subject);
  void OnSocketError(uintptr_t part, int code);
  void OnStopped();
  void OnAllComplete();
  bool listFilled() const;
  // The unfinished file row named `name`, or -1: the one `itemTag` (the
  // engine's item index plus one, 0 when unknown) points at, which tells
  // files of the same name in other folders apart while several are in
  // flight; else the current file's, else the first.
  int FindFileRow(const QString& name, uintptr_t itemTag = 0) const;
  void SetRowState(cXenRow* row, int16_t state);
  void RepaintRow(cXenRow* row);
  void SetTextAndInvalidate(DialogText which, const QString& text);
  // The speed value, with the limit when one is set.
  void ShowSpeed(const QString& speed);
  void AskRateLimit();
  // A box that does not block: never two with the same text at once.
  void ShowNotice(const QString& text, const QString& caption);
  void UpdateButtons();

  // Commands (parcelon_dlg_commands.cc).
  void StartOrResume();
  void Pause();
  void ChooseFolder();
  void OpenFolder();
  // Clears the received amounts, the list and bar 1, posts `message` and
  // the download list again; false when that cannot be posted.
  void RepostList(uint32_t message);
  void ResetRound();
  bool Post(uint32_t message);
  void BeginQuit(bool complete);
  void OnManagerEnded();
  void FinishCompletion();
  void CloseNow();

  const CFrameConfig& config_;
  const CSkinImages& images_;
  std::array<CSkinText, kDialogTextCount> texts_;
  std::array<CSkinProgressBar, 2> bars_;
  std::array<cXenButton*, 7> buttons_{};  // by command id - 5001
  QPointer<QWidget> list_;
  bool detailsShown_ = false;
  int width_ = 0;   // record 0's width and height: the collapsed window
  int height_ = 0;
  // Moving by hand where the window system offers no move of its own.
  bool manualDrag_ = false;
  QPoint dragOffset_;
  bool quitting_ = false;

  // Engine state.
  CDownloadManager* manager_ = nullptr;
  cXenListCTR* details_ = nullptr;  // the list in the details area, or null
  int scriptResult_ = 0;
  int64_t receivedAtStart_ = 0;
  int itemsProbed_ = 0;
  bool roundFailed_ = false;
  bool roundOpen_ = false;          // a probe round is going on
  bool completionFailed_ = false;   // error 23: Start tries the completion again
  uint32_t startTick_ = 0;
  bool allComplete_ = false;
  bool stopped_ = false;
  bool started_ = false;
  bool cancelAnswered_ = true;      // no MGRM_CANCEL_ALL waits for its answer
  int64_t elapsedSeconds_ = 0;
  int64_t rateLimit_ = 0;           // bytes per second; 0: none
  QString shownSpeed_ = QStringLiteral("0KB/sec");  // shown last, without the limit
  QString settingsPath_;
  QBasicTimer timer_;               // timer 1, the one-second refresh
  std::vector<FileRow> files_;
  int currentFile_ = -1;
  std::unordered_map<uintptr_t, PartView> parts_;
  QSet<QString> openNotices_;
  int questionsOpen_ = 0;           // questions in their own event loop
  bool closeDeferred_ = false;      // completion waits for a question to end
  bool completing_ = false;         // the quit comes from completion
  bool closing_ = false;            // the window closes itself
  std::thread quitter_;             // quits the manager off the UI thread
};

}  // namespace vespar
