#pragma once

// The one painting helper of the skinned window and its controls: stretched
// picture copies, solid fills, text with alignment flags, icons, frames, lines
// and polygons. Widgets keep their paintEvent thin and draw through this.
//
// Rectangles: the drawing rules are written with right/bottom exclusive (a
// rectangle left, top, right, bottom covers columns left..right-1). Such a
// rectangle is QRect(left, top, right - left, bottom - top); QRect::right() is
// then right - 1, so code converting back uses x() + width() and y() + height().

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QString>

class QPainter;

namespace vespar {

// DrawText flags, combinable.
enum SkinTextFlag : unsigned {
  kTextLeft = 0,
  kTextCenter = 1u << 0,
  kTextRight = 1u << 1,
  kTextVCenter = 1u << 2,
  kTextBottom = 1u << 3,
  kTextSingleLine = 1u << 4,
  kTextEndEllipsis = 1u << 5,
  kTextNoClip = 1u << 6,
};

// Borrows `painter` for its lifetime; `painter` must remain live and active
// while this SkinPainter is in use. Every call leaves the painter's state
// (pen, brush, font, clip) as it found it.
class SkinPainter {
 public:
  explicit SkinPainter(QPainter& painter);
  SkinPainter(const SkinPainter&) = delete;
  SkinPainter& operator=(const SkinPainter&) = delete;

  // Copies `source` of `picture` onto `target`, stretched, nearest sampling.
  // A null picture or an empty rectangle draws nothing.
  void StretchCopy(const QRect& target, const QPixmap& picture, const QRect& source);
  void FillSolid(const QRect& rect, const QColor& color);
  // Text in `rect` with the flags above; clipped to `rect` unless kTextNoClip.
  void DrawText(const QRect& rect, const QString& text, unsigned flags,
                const QFont& font, const QColor& color);
  void DrawIcon(const QRect& target, const QIcon& icon);
  // Frame of a rectangle in one colour (1 px), for cell frames and header lines:
  // the outermost columns and rows of `rect`.
  void FrameRect(const QRect& rect, const QColor& color);
  // A 1 px line from `from` to `to`, both end points included.
  void Line(const QPoint& from, const QPoint& to, const QColor& color);
  // Fills the polygon (no outline).
  void Polygon(const QPolygon& points, const QColor& fill);
  QPainter& painter();

 private:
  QPainter& painter_;
};

}  // namespace vespar
