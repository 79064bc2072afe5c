/*
 * Paints into small black canvases through SkinPainter and checks single pixels against expected
 * colours. The tests cover nearest sampling of a source sub-rectangle, the exact pixels of frames
 * and lines, and text clipping with and without kTextNoClip. Each QPainter ends with its scope
 * before any pixel is read.
 */
#include "src/ui/controls/skin_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "src/ui/controls/qt_test_application.h"

namespace vespar {
namespace {

QImage Canvas(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  return image;
}

TEST(SkinPainterTest, StretchCopyUsesNearestSamplingOfTheSourceRectangle) {
  // A 2x1 source (red | blue) inside a larger picture, stretched to 8x2.
  QImage source(4, 1, QImage::Format_ARGB32);
  // Columns 0 and 3 are green and lie outside the source rectangle, so green anywhere on the
  // canvas would mean the wrong pixels were read.
  source.setPixel(0, 0, qRgb(0, 255, 0));
  source.setPixel(1, 0, qRgb(255, 0, 0));
  source.setPixel(2, 0, qRgb(0, 0, 255));
  source.setPixel(3, 0, qRgb(0, 255, 0));
  const QPixmap picture = QPixmap::fromImage(source);
  QImage canvas = Canvas(10, 4);
  {
    QPainter p(&canvas);
    SkinPainter skin(p);
    // Each source pixel covers a 4x2 block of the target: canvas columns 1..4 are red and 5..8 are
    // blue. Column 0, column 9 and rows 0 and 3 stay black.
    skin.StretchCopy(QRect(1, 1, 8, 2), picture, QRect(1, 0, 2, 1));
  }
  static const struct {
    int x, y;
    QRgb want;
  } kCases[] = {
      {0, 1, qRgb(0, 0, 0)},   {1, 1, qRgb(255, 0, 0)}, {4, 2, qRgb(255, 0, 0)},
      {5, 1, qRgb(0, 0, 255)}, {8, 2, qRgb(0, 0, 255)}, {9, 1, qRgb(0, 0, 0)},
      {4, 0, qRgb(0, 0, 0)},   {4, 3, qRgb(0, 0, 0)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(canvas.pixel(c.x, c.y), c.want) << "at " << c.x << "," << c.y;
  }
}

TEST(SkinPainterTest, FrameRectAndLineCoverExactlyTheirPixels) {
  QImage canvas = Canvas(8, 8);
  {
    QPainter p(&canvas);
    SkinPainter skin(p);
    skin.FrameRect(QRect(1, 1, 5, 4), Qt::white);  // columns 1..5, rows 1..4
    skin.Line(QPoint(0, 7), QPoint(3, 7), Qt::red);
  }
  static const struct {
    int x, y;
    QRgb want;
  } kCases[] = {
      {1, 1, qRgb(255, 255, 255)}, {5, 1, qRgb(255, 255, 255)}, {1, 4, qRgb(255, 255, 255)},
      {5, 4, qRgb(255, 255, 255)}, {3, 2, qRgb(0, 0, 0)},       {6, 1, qRgb(0, 0, 0)},
      {1, 5, qRgb(0, 0, 0)},       {0, 7, qRgb(255, 0, 0)},     {3, 7, qRgb(255, 0, 0)},
      {4, 7, qRgb(0, 0, 0)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(canvas.pixel(c.x, c.y), c.want) << "at " << c.x << "," << c.y;
  }
}

TEST(SkinPainterTest, DrawTextIsClippedToItsRectangleUnlessAskedNotTo) {
  QFont font;
  font.setPixelSize(20);
  // Four W glyphs at 20 pixels are far wider than 6 pixels. So some pixel from column 6 onward is
  // lit only when clipping is off.
  for (unsigned extra : {0u, unsigned{kTextNoClip}}) {
    QImage canvas = Canvas(60, 30);
    {
      QPainter p(&canvas);
      SkinPainter skin(p);
      skin.DrawText(QRect(0, 0, 6, 30), "WWWW", kTextLeft | kTextSingleLine | extra, font,
                    Qt::white);
    }
    bool outside = false;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 6; x < canvas.width(); ++x) outside |= canvas.pixel(x, y) != qRgb(0, 0, 0);
    }
    EXPECT_EQ(outside, extra == kTextNoClip) << "flags " << extra;
  }
}

}  // namespace
}  // namespace vespar
