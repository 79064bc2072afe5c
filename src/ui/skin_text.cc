/*
 * Implements the skinned window's text areas. A format word in DrawText bits is turned into
 * painter flags, Shown cuts the text to the area's width as its fit says, and Draw and Invalidate
 * work only inside the area's rectangle.
 */
#include "src/ui/skin_text.h"

#include <QFontMetrics>
#include <QWidget>

#include "src/ui/controls/skin_painter.h"
#include "src/ui/display_texts.h"
#include "src/ui/frame_config.h"

namespace vespar {

// Starts from kTextLeft, so a format with no alignment bit draws left-aligned; each other known
// bit adds its own flag independently.
unsigned SkinTextFlagsFromFormat(uint32_t format) {
  unsigned flags = kTextLeft;
  if (format & kDtCenter) flags |= kTextCenter;
  if (format & kDtRight) flags |= kTextRight;
  if (format & kDtVCenter) flags |= kTextVCenter;
  if (format & kDtBottom) flags |= kTextBottom;
  if (format & kDtSingleLine) flags |= kTextSingleLine;
  if (format & kDtEndEllipsis) flags |= kTextEndEllipsis;
  return flags;
}

// NormalizeTextRect orders the edges first; with right exclusive, the width is right - left, for
// example 10 and 30 give 20.
void CSkinText::SetRect(int left, int top, int right, int bottom) {
  const TextRect r = NormalizeTextRect(left, top, right, bottom);
  rect_ = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool CSkinText::SetText(const QString& text) {
  if (text == text_) return false;
  text_ = text;
  return true;
}

// Measures with the area's own font when one is set, the same choice Draw makes, so the cut text
// fits the font it is drawn in; kEnd returns the text uncut.
QString CSkinText::Shown(const QFont& bold_font) const {
  const QFontMetrics metrics(font_ ? *font_ : bold_font);
  switch (fit_) {
    case TextFit::kKeepNumber: return FitNumberedText(text_, metrics, rect_.width());
    case TextFit::kFolder: return FitFolderText(text_, metrics, rect_.width());
    case TextFit::kEnd: break;
  }
  return text_;
}

int CSkinText::Draw(SkinPainter& painter, bool visible, const QFont& bold_font) const {
  if (!visible) return 1;
  painter.DrawText(rect_, Shown(bold_font), SkinTextFlagsFromFormat(format_),
                   font_ ? *font_ : bold_font, color_);
  return 0;
}

// No repaint is requested without a window or for an empty rectangle.
void CSkinText::Invalidate(QWidget* window) const {
  if (window != nullptr && !rect_.isEmpty()) window->update(rect_);
}

}  // namespace vespar
