#include "src/ui/controls/xen_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "src/ui/controls/image_strip.h"
#include "src/ui/controls/skin_painter.h"

namespace vespar {

namespace {
constexpr unsigned kCaptionFlags = kTextCenter | kTextVCenter | kTextSingleLine;
}  // namespace

cXenButton::cXenButton(int command_id, QWidget* parent, Kind kind)
    : QAbstractButton(parent), commandId_(command_id), kind_(kind) {
  // paintEvent fills the whole rectangle before drawing the frame, so no background needs painting
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With Qt's hover attribute off and mouse tracking on, hover is driven only by the enter and
  // move handlers below.
  setAttribute(Qt::WA_Hover, false);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  // The command goes out once per click: Qt's button sends clicked() only on
  // a release over the button after a press on it.
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Toggle buttons emit from mousePressEvent instead, so this handler sends only for push
    // buttons.
    if (kind_ == kPush) emit command(commandId_);
  });
}

void cXenButton::MoveTo(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
}

void cXenButton::SetImageList(const ImageStrip* strip, int base) {
  strip_ = strip;
  base_ = base;
  update();
}

void cXenButton::SetSkinState(State state) {
  // setEnabled runs changeEvent first, which may already move the state to kDisabled or kNormal.
  // For example, SetSkinState(kNormal) on a disabled button sets kNormal there, and the SetState
  // call that follows changes nothing.
  setEnabled(state != kDisabled);
  SetState(state);
}

void cXenButton::SetSkinFont(const QFont* font) {
  font_ = font;
  update();
}

void cXenButton::SetCaption(const QString& caption) {
  // An unchanged caption skips setting the text, the accessible name and the repaint.
  if (caption == caption_) return;
  caption_ = caption;
  setText(caption);
  setAccessibleName(caption);
  update();
}

void cXenButton::SetAccessibleCaption(const QString& caption) { setAccessibleName(caption); }

void cXenButton::SetState(State state) {
  if (state == state_) return;
  state_ = state;
  update();
}

// Toggle buttons show their state number as the frame. A push button left in kPressed after the
// held mouse was dragged off shows frame 1, because isDown is then false.
int cXenButton::FaceFrame() const {
  if (state_ == kDisabled) return 0;
  if (kind_ != kPush) return state_;
  if (isDown()) return 3;  // the mouse is held down over the button
  return state_ == kHover ? 2 : 1;
}

void cXenButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SkinPainter painter(p);
  const QRect client = rect();
  painter.FillSolid(client, faceColor);
  // The frame index is base_ plus the face frame. An index outside the strip draws nothing,
  // leaving only the face colour.
  if (strip_ != nullptr) strip_->Draw(painter, QPoint(0, 0), base_ + FaceFrame());
  if (!caption_.isEmpty()) {
    QRect text = client;
    // While held, the caption moves one pixel right and down.
    if (kind_ == kPush && isDown()) text.translate(1, 1);
    painter.DrawText(text, caption_, kCaptionFlags, font_ ? *font_ : font(),
                     state_ == kDisabled ? grayTextColor : captionColor);
  }
}

void cXenButton::OnHover() {
  // A push button in kPressed stays pressed while the mouse moves. A toggle button's hover frame
  // depends on its checked flag.
  if (state_ == kHover || state_ == kCheckedHover || state_ == kDisabled) return;
  if (kind_ == kPush) {
    if (state_ != kPressed) SetState(kHover);
    return;
  }
  SetState(checked_ ? kCheckedHover : kHover);
}

void cXenButton::mouseMoveEvent(QMouseEvent* event) {
  OnHover();
  QAbstractButton::mouseMoveEvent(event);
  // isDown changes as the held mouse crosses the edge even when the state does not, so the button
  // repaints on every move.
  update();  // the pressed look follows whether the held mouse is over the button
}

void cXenButton::enterEvent(QEnterEvent* event) {
  OnHover();
  QAbstractButton::enterEvent(event);
}

void cXenButton::leaveEvent(QEvent* event) {
  if (state_ == kHover || state_ == kCheckedHover) {
    // A checked toggle button goes back to kPressed, everything else to normal. A pressed push
    // button is not hovering, so it keeps kPressed.
    SetState(kind_ != kPush && checked_ ? kPressed : kNormal);
  }
  QAbstractButton::leaveEvent(event);
}

void cXenButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractButton::mousePressEvent(event);
    return;
  }
  if (kind_ == kToggle) {
    // The press never reaches QAbstractButton, so clicked is not sent and the command goes out
    // once, here.
    checked_ = !checked_;
    SetState(checked_ ? kPressed : kNormal);
    emit command(commandId_);
    return;
  }
  SetState(kPressed);
  QAbstractButton::mousePressEvent(event);
}

void cXenButton::mouseReleaseEvent(QMouseEvent* event) {
  // The state returns to normal before the base class sends clicked, and so before the command
  // signal.
  if (event->button() == Qt::LeftButton && kind_ == kPush) SetState(kNormal);
  QAbstractButton::mouseReleaseEvent(event);
}

void cXenButton::changeEvent(QEvent* event) {
  // Disabling from outside shows the disabled frame; enabling brings the normal one.
  if (event->type() == QEvent::EnabledChange) {
    if (!isEnabled()) {
      SetState(kDisabled);
    } else if (state_ == kDisabled) {
      SetState(kNormal);
    }
  }
  QAbstractButton::changeEvent(event);
}

}  // namespace vespar
