#pragma once

// The main window's skin: sizing and centring by the layout table, the text
// areas, both progress bars, the buttons, painting, dragging by the top rows
// and the details area that grows the window to show the file list.

#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>

#include "src/ui/base_dialog.h"
#include "src/ui/skin_progress_bar.h"
#include "src/ui/skin_text.h"

namespace vespar {

class CDownloadManager;
class CFrameConfig;
class CSkinImages;
class cXenButton;
struct Message;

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

 protected:
  int DrawSkin(SkinPainter& painter) override;
  int ApplySkinFonts() override;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void CreateButtons();
  void SkinControls();
  void PlaceControls();
  void DrawBackground(SkinPainter& painter);
  void OnCommand(int id);
  void SetUpWithoutTable();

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
};

}  // namespace vespar
