/*
 * Builds and runs the skinned main window from a borrowed frame config and image set. The
 * constructor sizes and centres the window from the layout table, then creates the buttons, sets
 * their fonts, skins every control and places it, in that order. Without a loaded table, or when
 * the window record has no positive size, it falls back to a plain framed window with no buttons.
 * Painting goes through DrawSkin: frame, title band and background pictures, then the record
 * texts, both bars with their three-part rows, and the large percent. Button clicks reach
 * OnCommand, the details button grows the window to show the list widget, and presses in the top
 * rows drag the window.
 */
#include "src/ui/parcelon_dlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "resources/resources.h"
#include "src/log/log.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_button.h"
#include "src/ui/skin_resources.h"

namespace vespar {
namespace {

// Looks up a resource string by id and turns its UTF-16 text into a QString.
QString String(int id) { return QString::fromStdU16String(ResourceString(id)); }

// Text areas taken straight from a record, in drawing order.
constexpr struct {
  DialogText text;
  // The layout record whose rectangle, colour and presence the text takes.
  int record;
} kRecordTexts[] = {
    {kTextFileLabel, kRecFileLabel},       {kTextFileValue, kRecFileValue},
    {kTextSpeedLabel, kRecSpeedLabel},     {kTextSpeedValue, kRecSpeedValue},
    {kTextRemainLabel, kRecRemainLabel},   {kTextRemainValue, kRecRemainValue},
    {kTextElapsedLabel, kRecElapsedLabel}, {kTextElapsedValue, kRecElapsedValue},
    {kTextFolderLabel, kRecFolderLabel},   {kTextFolderValue, kRecFolderValue},
};

// Buttons in creation order with their record, image strip and caption.
constexpr struct {
  int id;
  int record;
  // Index of the image strip in the skin images that the button draws from.
  int strip;
  // Resource string id of the caption. 0 gives the close button its fixed accessible name and
  // never a drawn caption. Pause shares the start record, so both get the same rectangle.
  int caption;
} kButtons[] = {
    {kCmdClose, kRecClose, kStripClose, 0},
    {kCmdChooseFolder, kRecChooseFolder, kStripChooseFolder, 10031},
    {kCmdOpenFolder, kRecOpenFolder, kStripOpenFolder, 10035},
    {kCmdStart, kRecStart, kStripStart, 10032},
    {kCmdPause, kRecStart, kStripPause, 10032},
    {kCmdDetails, kRecDetails, kStripDetails, 10033},
    {kCmdCancel, kRecCancel, kStripCancel, 10034},
};

// The first text of a bar's row: left, separator, right follow it.
DialogText BarTexts(int bar) { return bar == 0 ? kTextBar1Left : kTextBar2Left; }

}  // namespace

// The steps after CreateButtons look buttons up by command id, so creation must come first. Each
// later step skips buttons whose record was absent.
CParcelonDlg::CParcelonDlg(const CFrameConfig& config, const CSkinImages& images, QWidget* parent)
    : CBaseDialog(parent), config_(config), images_(images) {
  const FrameConfigTable& table = config_.table;
  setWindowTitle(String(10001));
  setWindowIcon(images_.applicationIcon);

  // The list area exists whatever the table says; a placeholder until the
  // list is given.
  auto* placeholder = new QWidget(this);
  // The window does not erase the list area itself, so the placeholder fills it with white.
  placeholder->setAutoFillBackground(true);
  QPalette palette = placeholder->palette();
  palette.setColor(QPalette::Window, Qt::white);
  placeholder->setPalette(palette);
  placeholder->hide();
  // list_ is a QPointer, so it becomes null if this widget is deleted elsewhere.
  list_ = placeholder;

  if (!config_.tableLoaded) {
    SetUpWithoutTable();
    return;
  }

  // Size and centre.
  width_ = table.record(kRecWindow).n3;
  height_ = table.record(kRecWindow).n4;
  // A window record without a positive size is logged and handled as if there were no table.
  if (width_ <= 0 || height_ <= 0) {
    LogPrintf("skin: the window record gives %dx%d", width_, height_);
    SetUpWithoutTable();
    return;
  }
  setFixedSize(width_, height_);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desk = screen->geometry();
    // Centres on the primary screen. For example, a 1920x1080 desk at 0,0 and a 400x300 window put
    // the window at 760,390.
    move(desk.x() + desk.width() / 2 - width_ / 2, desk.y() + desk.height() / 2 - height_ / 2);
  }

  // Initial texts.
  texts_[kTextFileLabel].SetText(String(10011));
  // Both bar rows use the same separator string.
  texts_[kTextBar1Separator].SetText(String(10012));
  texts_[kTextBar2Separator].SetText(String(10012));
  texts_[kTextFolderLabel].SetText(String(10013));
  texts_[kTextSpeedLabel].SetText(String(10014));
  texts_[kTextRemainLabel].SetText(String(10015));
  texts_[kTextElapsedLabel].SetText(String(10016));
  // The remain and elapsed values start with the same placeholder string.
  texts_[kTextRemainValue].SetText(String(10002));
  texts_[kTextElapsedValue].SetText(String(10002));
  texts_[kTextPercentSign].SetText(QStringLiteral("%"));

  CreateButtons();
  ApplySkinFonts();
  SkinControls();
  PlaceControls();
  OnSkinLayoutDone();
}

CParcelonDlg::~CParcelonDlg() {
  // The quit under way ends before the window goes.
  if (quitter_.joinable()) quitter_.join();
}

void CParcelonDlg::SetUpWithoutTable() {
  // Nothing of the skin can be placed. The window still opens, with the
  // window system's frame so that it can be closed, and shows nothing.
  setWindowFlags(Qt::Window);
  width_ = 0;
  height_ = 0;
  // width_ and height_ stay 0, which later makes ToggleDetails do nothing.
  resize(360, 120);
}

cXenButton* CParcelonDlg::button(int command_id) const {
  // buttons_ is indexed by command id minus 5001. For example, kCmdPause 5007 gives slot 6, the
  // last one; any id outside 5001..5007 gives null.
  const int index = command_id - kCmdClose;
  if (index < 0 || index >= static_cast<int>(buttons_.size())) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

void CParcelonDlg::CreateButtons() {
  for (const auto& b : kButtons) {
    // A button whose record is absent is never created, so its slot stays null.
    if (!config_.table.record(b.record).present()) continue;
    auto* button = new cXenButton(b.id, this);
    button->SetAccessibleCaption(b.caption != 0 ? String(b.caption)
                                                : QString::fromUtf16(u"닫기"));
    connect(button, &cXenButton::command, this, &CParcelonDlg::OnCommand);
    buttons_[static_cast<size_t>(b.id - kCmdClose)] = button;
  }
}

int CParcelonDlg::ApplySkinFonts() {
  // Every button except close takes the normal font. The skin font is a pointer into config_,
  // which must outlive the window.
  for (int id : {kCmdChooseFolder, kCmdCancel, kCmdDetails, kCmdStart, kCmdPause, kCmdOpenFolder}) {
    if (cXenButton* b = button(id)) {
      b->SetSkinFont(&config_.normalFont);
      b->setFont(config_.normalFont);
    }
  }
  if (list_) list_->setFont(config_.normalFont);
  return 0;
}

void CParcelonDlg::SkinControls() {
  const FrameConfigTable& table = config_.table;
  for (const auto& b : kButtons) {
    if (cXenButton* button = this->button(b.id)) button->SetImageList(&images_.strip(b.strip), 0);
  }
  for (int id : {kCmdStart, kCmdPause}) {
    // Start and pause begin in the disabled skin state.
    if (cXenButton* b = button(id)) b->SetSkinState(cXenButton::kDisabled);
  }
  // Pause sits in the start button's place and begins hidden.
  if (cXenButton* pause = button(kCmdPause)) pause->hide();

  // Formats and colours.
  for (const auto& t : kRecordTexts) {
    const LayoutRecord& r = table.record(t.record);
    texts_[t.text].SetColor(r.red, r.green, r.blue);
  }
  // Each bar's row is three consecutive texts: left, separator, right. Left is right-aligned, the
  // separator is centred, and all three take the bar record's colour.
  for (int bar = 0; bar < 2; ++bar) {
    const LayoutRecord& r = table.record(bar == 0 ? kRecBar1 : kRecBar2);
    const int first = BarTexts(bar);
    texts_[first].SetFormat(kFormatRight);
    texts_[first + 1].SetFormat(kFormatCentre);
    for (int i = 0; i < 3; ++i) texts_[first + i].SetColor(r.red, r.green, r.blue);
  }
  bars_[1].AddSegment(0, 0, 0, 0, 2);
  const LayoutRecord& percent = table.record(kRecPercent);
  // The large percent is linked to bar 2 only when the percent record is present.
  if (percent.present()) bars_[1].linkedText = &texts_[kTextLargePercent];

  for (const auto& b : kButtons) {
    cXenButton* button = this->button(b.id);
    // A caption is drawn only for buttons that have a caption id and whose record sets the caption
    // flag.
    if (button != nullptr && b.caption != 0 && table.record(b.record).captionFlag()) {
      button->SetCaption(String(b.caption));
    }
  }
  texts_[kTextLargePercent].SetFont(&config_.largeFont);
  texts_[kTextLargePercent].SetFormat(kFormatLargeDigits);
  texts_[kTextLargePercent].SetColor(percent.red, percent.green, percent.blue);
  // Error texts keep their number, the folder its last name.
  texts_[kTextRemainValue].SetFit(TextFit::kKeepNumber);
  texts_[kTextFolderValue].SetFit(TextFit::kFolder);
  texts_[kTextPercentSign].SetFormat(kFormatSign);
  texts_[kTextPercentSign].SetColor(percent.red, percent.green, percent.blue);
}

void CParcelonDlg::PlaceControls() {
  const FrameConfigTable& table = config_.table;
  for (const auto& b : kButtons) {
    if (cXenButton* button = this->button(b.id)) {
      const LayoutRecord& r = table.record(b.record);
      button->MoveTo(r.n1, r.n2, r.n3, r.n4);
    }
  }
  for (const auto& t : kRecordTexts) {
    const LayoutRecord& r = table.record(t.record);
    texts_[t.text].SetRect(r.n1, r.n2, r.n3, r.n4);
  }
  for (int bar = 0; bar < 2; ++bar) {
    const LayoutRecord& r = table.record(bar == 0 ? kRecBar1 : kRecBar2);
    // Splits the bar's width around a centred separator. For example, with n1=10, n2=100 and
    // n3=302, half is 150. Left then runs from x 10 to 155, the separator from 156 to 165 and
    // right from 166 to 310, all from y 120 to 140.
    const int x = r.n1, y = r.n2, w = r.n3, half = (r.n3 - 2) / 2;
    const int first = BarTexts(bar);
    texts_[first].SetRect(x, y + 20, x + half - 5, y + 40);
    texts_[first + 1].SetRect(x + half - 4, y + 20, x + half + 5, y + 40);
    texts_[first + 2].SetRect(x + half + 6, y + 20, x + w - 2, y + 40);
    bars_[static_cast<size_t>(bar)].SetRect(r.n1, r.n2, r.n3, r.n4);
  }
  const LayoutRecord& p = table.record(kRecPercent);
  texts_[kTextLargePercent].SetRect(p.n1, p.n2, p.n3, p.n4);
  // Places the sign just right of the large percent, ending 5 above the larger of n2 and n4. For
  // example, n3=200, n2=50 and n4=90 give 200,65 to 220,85.
  const int bottom = std::max(p.n2, p.n4);
  texts_[kTextPercentSign].SetRect(p.n3, bottom - 25, p.n3 + 20, bottom - 5);
  const LayoutRecord& l = table.record(kRecList);
  // setGeometry reads the list record as x, y, width and height.
  if (list_) list_->setGeometry(l.n1, l.n2, l.n3, l.n4);
}

void CParcelonDlg::SetListWidget(QWidget* list) {
  // A null widget or the current widget is ignored.
  if (list == nullptr || list == list_) return;
  // If the widget being replaced is the details list, details_ is cleared before the delete so it
  // does not point at a freed widget.
  if (static_cast<QWidget*>(list_) == reinterpret_cast<QWidget*>(details_)) details_ = nullptr;
  // The old widget, at first the placeholder, is deleted; the window owns the new one from now on.
  delete list_;
  list_ = list;
  list->setParent(this);
  const LayoutRecord& l = config_.table.record(kRecList);
  list->setGeometry(l.n1, l.n2, l.n3, l.n4);
  list->setFont(config_.normalFont);
  // The new widget follows the current details state.
  list->setVisible(detailsShown_);
}

void CParcelonDlg::OnCommand(int id) {
  // Details, close and cancel return without emitting commandIssued. Every other id, unknown ones
  // included, is handled first and then emitted.
  switch (id) {
    case kCmdDetails:
      ToggleDetails();
      return;
    case kCmdClose:
    case kCmdCancel:
      Exit(ExitQuestion::kAsk);
      return;
    case kCmdStart:
      StartOrResume();
      break;
    case kCmdPause:
      Pause();
      break;
    case kCmdChooseFolder:
      ChooseFolder();
      break;
    case kCmdOpenFolder:
      OpenFolder();
      break;
    default:
      break;
  }
  emit commandIssued(id);
}

void CParcelonDlg::ToggleDetails() {
  const LayoutRecord& l = config_.table.record(kRecList);
  // Does nothing without a list record, and in the fallback window, where width_ is 0.
  if (!l.present() || width_ <= 0) return;
  // The position is saved and restored so that resizing does not shift the top-left corner.
  const QPoint corner = pos();
  detailsShown_ = !detailsShown_;
  // For example, a collapsed height of 300 and a list height n4 of 200 give an expanded height of
  // 510.
  const int height = detailsShown_ ? height_ + l.n4 + 10 : height_;
  if (list_) list_->setVisible(detailsShown_);
  setFixedSize(width_, height);
  move(corner);
  // The collapsed window's bottom frame row becomes part of the details
  // area, or the new bottom edge.
  update(QRect(0, height_ - 3, width_, 3));
}

// Painting.

void CParcelonDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SkinPainter painter(p);
  DrawSkin(painter);
  // The icon is drawn only with a title band, at 32x32, over the skin.
  if (config_.table.titleBand()) {
    painter.DrawIcon(QRect(config_.table.iconX(), config_.table.iconY(), 32, 32),
                     images_.applicationIcon);
  }
}

void CParcelonDlg::DrawBackground(SkinPainter& painter) {
  const FrameConfigTable& table = config_.table;
  // Uses the current size, so the area covers the details when they are shown.
  const int cx = width(), cy = height();
  auto picture = [&](int id) -> const QPixmap& { return images_.picture(id); };
  auto whole = [&](int id) { return QRect(QPoint(0, 0), SkinPictureSize(id)); };
  // f is the frame inset and t the title band height. Each stays 0 when its part is not drawn.
  int f = 0, t = 0;
  if (table.drawFrame()) {
    // Every corner is drawn at the top-left corner picture's size, and the edges stretch between
    // the corners.
    const QSize corner = SkinPictureSize(kPicCornerTopLeft);
    const int cw = corner.width(), ch = corner.height();
    painter.StretchCopy(QRect(0, 0, cw, ch), picture(kPicCornerTopLeft), whole(kPicCornerTopLeft));
    painter.StretchCopy(QRect(cw, 0, cx - 2 * cw, ch), picture(kPicEdgeHorizontal),
                        whole(kPicEdgeHorizontal));
    painter.StretchCopy(QRect(cx - cw, 0, cw, ch), picture(kPicCornerTopRight),
                        whole(kPicCornerTopRight));
    painter.StretchCopy(QRect(0, ch, cw, cy - 2 * ch), picture(kPicEdgeVertical),
                        whole(kPicEdgeVertical));
    painter.StretchCopy(QRect(cx - cw, ch, cw, cy - 2 * ch), picture(kPicEdgeVertical),
                        whole(kPicEdgeVertical));
    painter.StretchCopy(QRect(0, cy - ch, cw, ch), picture(kPicCornerBottomLeft),
                        whole(kPicCornerBottomLeft));
    painter.StretchCopy(QRect(cw, cy - ch, cx - 2 * cw, ch), picture(kPicEdgeHorizontal),
                        whole(kPicEdgeHorizontal));
    painter.StretchCopy(QRect(cx - cw, cy - ch, cw, ch), picture(kPicCornerBottomRight),
                        whole(kPicCornerBottomRight));
    // Later parts are inset by 3 whatever the corner picture's size is.
    f = 3;
  }
  if (table.titleBand()) {
    painter.StretchCopy(QRect(f, f, cx - 2 * f, 47), picture(kPicTitleBand), whole(kPicTitleBand));
    t = 47;
  }
  const QSize bg = SkinPictureSize(kPicBackground);
  // The background is drawn at its own size, just below the title band.
  painter.StretchCopy(QRect(QPoint(f, f + t), bg), picture(kPicBackground), whole(kPicBackground));

  if (detailsShown_) {
    const LayoutRecord& l = table.record(kRecList);
    const QColor colour(l.red, l.green, l.blue);
    // p is the first row below the background picture.
    const int p = f + t + bg.height();
    const int lx = l.n1, ly = l.n2, lw = l.n3, lh = l.n4;
    // (left, top, right, bottom) with right and bottom exclusive.
    auto fill = [&](int left, int top, int right, int bottom) {
      painter.FillSolid(QRect(left, top, right - left, bottom - top), colour);
    };
    // Four fills surround the list rectangle down to the bottom frame edge: above it, below it,
    // left of it and right of it.
    fill(lx, p, lx + lw, ly);
    fill(lx, ly + lh, lx + lw, cy - f);
    fill(f, p, lx, cy - f);
    fill(lx + lw, p, cx - f, cy - f);
  }
}

int CParcelonDlg::DrawSkin(SkinPainter& painter) {
  // A missing picture leaves its element undrawn: black, never stale pixels.
  bool complete = config_.tableLoaded;
  // The skin counts as complete only with a loaded table and every picture loaded.
  for (int i = 0; i < kSkinPictureCount; ++i) complete &= !images_.pictures[static_cast<size_t>(i)].isNull();
  if (!complete) painter.FillSolid(rect(), QColor(0, 0, 0));
  if (!config_.tableLoaded) return 0;

  DrawBackground(painter);
  const FrameConfigTable& table = config_.table;
  const QFont& bold = config_.boldFont;
  // Each record text is drawn only when its record is present, with the bold font passed along.
  for (const auto& t : kRecordTexts) texts_[t.text].Draw(painter, table.record(t.record).present(), bold);
  const QPixmap& palette = images_.picture(kPicPalette);
  for (int bar = 0; bar < 2; ++bar) {
    const bool visible = table.record(bar == 0 ? kRecBar1 : kRecBar2).present();
    bars_[static_cast<size_t>(bar)].Draw(painter, visible, palette, config_.normalFont);
    const int first = BarTexts(bar);
    // The row texts are drawn after the bar so they sit on top of it.
    texts_[first + 2].Draw(painter, visible, bold);
    // The separator stands between two amounts, never alone.
    texts_[first + 1].Draw(painter, visible && !texts_[first + 2].text().isEmpty(), bold);
    texts_[first].Draw(painter, visible, bold);
  }
  const bool percent = table.record(kRecPercent).present();
  texts_[kTextLargePercent].Draw(painter, percent, bold);
  texts_[kTextPercentSign].Draw(painter, percent, bold);
  return 0;
}

// Dragging by the top rows: the window system's own move where it has one,
// else the window follows the mouse by hand (a bare X server, offscreen).

void CParcelonDlg::mousePressEvent(QMouseEvent* event) {
  // Presses other than left, or below the drag rows, go to the base class.
  if (event->button() != Qt::LeftButton || !IsDragPoint(event->position().toPoint())) {
    CBaseDialog::mousePressEvent(event);
    return;
  }
  QWindow* window = windowHandle();
  // When the window system accepts the move, it tracks the mouse itself and no manual drag starts.
  if (window != nullptr && window->startSystemMove()) return;
  manualDrag_ = true;
  // The offset keeps the grabbed point under the cursor while the window moves.
  dragOffset_ = event->globalPosition().toPoint() - pos();
}

void CParcelonDlg::mouseMoveEvent(QMouseEvent* event) {
  if (manualDrag_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    return;
  }
  CBaseDialog::mouseMoveEvent(event);
}

void CParcelonDlg::mouseReleaseEvent(QMouseEvent* event) {
  // Any left release ends a manual drag.
  if (event->button() == Qt::LeftButton) manualDrag_ = false;
  CBaseDialog::mouseReleaseEvent(event);
}

void CParcelonDlg::keyPressEvent(QKeyEvent* event) {
  // Enter and Escape do nothing (the window is not a dialog that they end).
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Accepted so the base class takes no action on these keys.
      event->accept();
      return;
    case Qt::Key_F10:
      // Shift+F10 opens the window's menu as the menu key does.
      if (event->modifiers() == Qt::ShiftModifier) {
        event->accept();
        // The menu opens at the window's centre, mapped to screen coordinates.
        ShowRateLimitMenu(mapToGlobal(rect().center()));
        return;
      }
      break;
  }
  // All other keys, and F10 without exactly Shift, go to the base class.
  CBaseDialog::keyPressEvent(event);
}

}  // namespace vespar
