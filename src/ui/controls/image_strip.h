#pragma once

// A strip of equally wide frames cut from one picture, as the skinned buttons
// use it: frame n is the n-th frame-sized column block from the left. The key
// colour RGB(255, 0, 255) is made transparent once, when the strip is made.

#include <QPixmap>
#include <QPoint>
#include <QSize>

namespace vespar {

class SkinPainter;

inline constexpr QRgb kStripKeyColour = 0xFFFF00FF;  // RGB(255, 0, 255)

class ImageStrip {
 public:
  ImageStrip() = default;
  // `frames` frames of width picture width / frames and the picture's height.
  // A null picture, or one narrower than `frames` pixels, gives a null strip.
  ImageStrip(const QPixmap& picture, int frames);

  bool isNull() const { return picture_.isNull(); }
  int count() const { return count_; }
  QSize frameSize() const { return frame_; }
  const QPixmap& picture() const { return picture_; }

  // Draws frame `index` with its top-left corner at `at`, at its own size.
  // An index outside the strip draws nothing.
  void Draw(SkinPainter& painter, QPoint at, int index) const;

 private:
  QPixmap picture_;
  QSize frame_;
  int count_ = 0;
};

}  // namespace vespar
