/*
 * Wraps a borrowed QPainter with the skin's drawing primitives. Methods that change pen, brush,
 * font, clip or render hints bracket the change with save and restore. The fill and frame calls
 * use fillRect, which sets no painter state. Empty rectangles, null pictures or icons, empty text
 * and polygons with fewer than three points draw nothing. Rectangles are taken as x, y, width and
 * height.
 */
#include "src/ui/controls/skin_painter.h"

#include <QFontMetrics>
#include <QPainter>

namespace vespar {

SkinPainter::SkinPainter(QPainter& painter) : painter_(painter) {}

QPainter& SkinPainter::painter() { return painter_; }

void SkinPainter::StretchCopy(const QRect& target, const QPixmap& picture,
                              const QRect& source) {
  if (picture.isNull() || target.isEmpty() || source.isEmpty()) return;
  painter_.save();
  // Nearest sampling keeps each skin pixel a solid block when stretched, which the tests check
  // pixel by pixel.
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Device pixels of the picture: a @2x picture is addressed in logical units.
  const qreal ratio = picture.devicePixelRatio();
  // For a 2x picture, a source of 10,0,20,16 reads device pixels 20,0,40,32.
  const QRectF device_source(source.x() * ratio, source.y() * ratio,
                             source.width() * ratio, source.height() * ratio);
  painter_.drawPixmap(QRectF(target), picture, device_source);
  painter_.restore();
}

void SkinPainter::FillSolid(const QRect& rect, const QColor& color) {
  if (rect.isEmpty()) return;
  painter_.fillRect(rect, color);
}

void SkinPainter::DrawText(const QRect& rect, const QString& text, unsigned flags,
                           const QFont& font, const QColor& color) {
  if (text.isEmpty()) return;
  // When both are set, right wins over centre and vertical centre wins over bottom.
  int align = Qt::AlignLeft;
  if (flags & kTextCenter) align = Qt::AlignHCenter;
  if (flags & kTextRight) align = Qt::AlignRight;
  if (flags & kTextVCenter) {
    align |= Qt::AlignVCenter;
  } else if (flags & kTextBottom) {
    align |= Qt::AlignBottom;
  } else {
    align |= Qt::AlignTop;
  }
  int qt_flags = align;
  qt_flags |= (flags & kTextSingleLine) ? Qt::TextSingleLine : Qt::TextWordWrap;
  // QPainter clips text to the rectangle by itself unless told not to.
  if (flags & kTextNoClip) qt_flags |= Qt::TextDontClip;
  QString shown = text;
  if (flags & kTextEndEllipsis) {
    const QFontMetrics metrics(font);
    // The text is elided with the same font it is drawn in, so the shortened text fits the
    // rectangle's width.
    shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
  }
  painter_.save();
  if (!(flags & kTextNoClip)) {
    // With clipping on, an empty rectangle would hide everything, so the call returns early. With
    // kTextNoClip, the text still draws from the rectangle's corner.
    if (rect.isEmpty()) {
      painter_.restore();
      return;
    }
    // IntersectClip narrows any clip the caller already set instead of replacing it.
    painter_.setClipRect(rect, Qt::IntersectClip);
  }
  painter_.setFont(font);
  painter_.setPen(color);
  painter_.drawText(rect, qt_flags, shown);
  painter_.restore();
}

void SkinPainter::DrawIcon(const QRect& target, const QIcon& icon) {
  if (icon.isNull() || target.isEmpty()) return;
  icon.paint(&painter_, target);
}

void SkinPainter::FrameRect(const QRect& rect, const QColor& color) {
  if (rect.isEmpty()) return;
  const int l = rect.x(), t = rect.y();
  // r and b are the last column and row covered. For example, QRect(1, 1, 5, 4) gives r = 5 and b
  // = 4. The four 1-pixel fills paint each corner twice in the same colour.
  const int r = rect.x() + rect.width() - 1, b = rect.y() + rect.height() - 1;
  painter_.fillRect(QRect(l, t, rect.width(), 1), color);
  painter_.fillRect(QRect(l, b, rect.width(), 1), color);
  painter_.fillRect(QRect(l, t, 1, rect.height()), color);
  painter_.fillRect(QRect(r, t, 1, rect.height()), color);
}

void SkinPainter::Line(const QPoint& from, const QPoint& to, const QColor& color) {
  painter_.save();
  // With antialiasing off and square caps, both end pixels are filled: the test expects (0,7) and
  // (3,7) red and (4,7) untouched.
  painter_.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(color);
  pen.setWidth(1);
  pen.setCapStyle(Qt::SquareCap);
  painter_.setPen(pen);
  painter_.drawLine(from, to);
  painter_.restore();
}

void SkinPainter::Polygon(const QPolygon& points, const QColor& fill) {
  if (points.size() < 3) return;
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(fill);
  painter_.drawPolygon(points);
  painter_.restore();
}

}  // namespace vespar
