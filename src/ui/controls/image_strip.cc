/*
 * Cuts one picture into equal-width frames and makes every key-coloured pixel fully transparent,
 * comparing colours with alpha ignored. Draw then copies one frame, at its own logical size,
 * through SkinPainter.
 */
#include "src/ui/controls/image_strip.h"

#include <QImage>

#include "src/ui/controls/skin_painter.h"

namespace vespar {

ImageStrip::ImageStrip(const QPixmap& picture, int frames) {
  if (picture.isNull() || frames <= 0) return;
  const QSizeF size = picture.deviceIndependentSize();
  // Integer division drops any leftover columns, so a 105-pixel-wide picture cut into 5 frames
  // gives frames 21 pixels wide.
  const int width = static_cast<int>(size.width()) / frames;
  if (width <= 0) return;
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // The OR forces alpha to opaque, so a key-coloured pixel matches even if it is partly
      // transparent.
      if ((line[x] | 0xFF000000u) == kStripKeyColour) line[x] = 0;
    }
  }
  picture_ = QPixmap::fromImage(image);
  picture_.setDevicePixelRatio(picture.devicePixelRatio());
  frame_ = QSize(width, static_cast<int>(size.height()));
  count_ = frames;
}

void ImageStrip::Draw(SkinPainter& painter, QPoint at, int index) const {
  if (isNull() || index < 0 || index >= count_) return;
  painter.StretchCopy(QRect(at, frame_), picture_,
                      QRect(index * frame_.width(), 0, frame_.width(), frame_.height()));
}

}  // namespace vespar
