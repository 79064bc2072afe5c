#pragma once

// A text area of the skinned window: a rectangle, DrawText-style format
// flags, a colour, a font and a string, drawn straight onto the window.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>

#include "src/ui/controls/xen_list_items.h"

class QWidget;

namespace vespar {

class SkinPainter;

// The DrawText format bits (kDtCenter, kDtRight, ...) are the list cells' own
// (CellFormat); the layout rules combine them so:
inline constexpr uint32_t kFormatDefault = 0x8024;    // single line, vcenter, ellipsis, left
inline constexpr uint32_t kFormatCentre = 0x8025;     // the same, centred
inline constexpr uint32_t kFormatRight = 0x8026;      // the same, right-aligned
inline constexpr uint32_t kFormatLargeDigits = 0x802A;  // single line, bottom, right, ellipsis
inline constexpr uint32_t kFormatSign = 0x25;         // single line, vcenter, centred

// The painter's flags for a format (unknown bits are ignored).
unsigned SkinTextFlagsFromFormat(uint32_t format);

// How a text too wide for its area is cut: at its end, keeping the number it
// ends with (error texts), or in the middle keeping the last folder's name.
enum class TextFit { kEnd, kKeepNumber, kFolder };

class CSkinText {
 public:
  // Right and bottom exclusive; the two vertical numbers are an unordered pair.
  void SetRect(int left, int top, int right, int bottom);
  void SetFormat(uint32_t format) { format_ = format; }
  void SetColor(uint8_t red, uint8_t green, uint8_t blue) { color_ = QColor(red, green, blue); }
  // Borrowed; must outlive this text area. Null: the bold font given to Draw.
  void SetFont(const QFont* font) { font_ = font; }
  void SetFit(TextFit fit) { fit_ = fit; }
  // Returns whether the text changed (the owner then invalidates).
  bool SetText(const QString& text);

  // Draws nothing and returns 1 when `visible` is false, else draws and returns 0.
  int Draw(SkinPainter& painter, bool visible, const QFont& bold_font) const;
  // The text as drawn with `bold_font` (or the area's own font): cut to the
  // area's width as its fit says.
  QString Shown(const QFont& bold_font) const;
  // Repaints the text area's rectangle of `window` (the window paints the
  // background under it first).
  void Invalidate(QWidget* window) const;

  QRect rect() const { return rect_; }
  uint32_t format() const { return format_; }
  QColor color() const { return color_; }
  const QFont* font() const { return font_; }
  const QString& text() const { return text_; }

 private:
  QRect rect_;
  const QFont* font_ = nullptr;
  uint32_t format_ = kFormatDefault;
  TextFit fit_ = TextFit::kEnd;
  QString text_;
  QColor color_ = QColor(0, 0, 0);
};

}  // namespace vespar
