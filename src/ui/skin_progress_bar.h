#pragma once

// A segmented progress bar of the skinned window: a black-bordered white
// body from the progress palette, one coloured stripe per segment, and the
// percentage of the sum of the segments' done over the total in its middle.

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace vespar {

class CSkinText;
class SkinPainter;

// One coloured stripe. The key identifies what the stripe stands for (for the
// current file's bar, the address of a part), so it is pointer-sized.
struct ProgressSegment {
  uintptr_t key = 0;
  int64_t start = 0;  // in the bar's unit (bytes)
  int64_t end = 0;    // supplied with the stripe; drawing does not use it
  int64_t done = 0;   // the stripe covers start .. start + done
  int16_t colour = 0;  // column of the progress palette
};

// Columns [a, b) of the inner bar (0 is the column after the left border)
// that a stripe covers: inner * start / total to inner * (start + done) /
// total, 64-bit, truncated, cut to [0, inner]. Nothing when total <= 0 or the
// stripe is empty after cutting.
struct StripeColumns {
  int a = 0;
  int b = 0;
};
std::optional<StripeColumns> StripeSpan(int inner, int64_t start, int64_t done, int64_t total);

class CSkinProgressBar {
 public:
  void SetRect(int x, int y, int width, int height) { rect_ = QRect(x, y, width, height); }
  // Appends a segment unless one with `key` exists (then nothing changes).
  void AddSegment(uintptr_t key, int64_t start, int64_t end, int64_t done, int16_t colour);
  // The segment with `key`, or null; valid until the next Add or Clear.
  ProgressSegment* FindSegment(uintptr_t key);
  void ClearSegments() { segments_.clear(); }
  // Sum of every segment's done (saturating), 0 without segments.
  int64_t SumOfDone() const;
  const std::vector<ProgressSegment>& segments() const { return segments_; }

  // Draws nothing and returns 1 when `visible` is false. Otherwise draws the
  // bar from `palette` (8 x 18; a missing palette leaves the body undrawn),
  // updates the percentage text and the linked text, draws the percentage
  // with `font` and returns 0. With total <= 0 no stripe is drawn and the
  // percentage text keeps its previous value.
  int Draw(SkinPainter& painter, bool visible, const QPixmap& palette, const QFont& font);
  void Invalidate(QWidget* window) const;

  QRect rect() const { return rect_; }
  // The rectangle of the percentage text: at least 16 pixels high, centred
  // on the bar.
  QRect TextRect() const;
  const QString& percentText() const { return percentText_; }

  int64_t total = 100;           // set by the owner
  CSkinText* linkedText = nullptr;  // borrowed; gets the short percentage on each draw

 private:
  QRect rect_;
  std::vector<ProgressSegment> segments_;
  QString percentText_ = QStringLiteral("00.00%");
};

}  // namespace vespar
