/*
 * Maps the byte positions of coloured segments onto pixel columns of a bordered bar and draws the
 * bar through SkinPainter by stretching single columns of the palette picture: column 0 for both
 * borders, column 1 for the body, and each segment's colour column for its stripe. StripeSpan
 * turns one segment into columns, and Draw calls it for every segment. Draw then sums the
 * segments' done to build the percentage text, which persists between draws and is also pushed in
 * short form to the linked text. TextRect gives short bars room for that text, and Invalidate
 * repaints the text and the bar together.
 */
#include "src/ui/skin_progress_bar.h"

#include <QWidget>
#include <algorithm>
#include <limits>

#include "src/ui/controls/skin_painter.h"
#include "src/ui/skin_text.h"

namespace vespar {
namespace {

constexpr int kPaletteColumns = 8;
constexpr int kPaletteHeight = 18;

// inner * position / total, with position cut to [0, total] first: a stripe
// running past the total ends at the inner right edge. 128-bit product, so
// no size a file system can hold overflows it.
int ColumnOf(int inner, __int128 position, int64_t total) {
  // Callers reach this only with total > 0, so the clamp bounds are ordered and the division is
  // defined. With inner 300 and total 100, position 580 becomes 100 and gives column 300, and
  // position -50 becomes 0.
  position = std::clamp<__int128>(position, 0, total);
  return static_cast<int>(static_cast<__int128>(inner) * position / total);
}

}  // namespace

std::optional<StripeColumns> StripeSpan(int inner, int64_t start, int64_t done, int64_t total) {
  if (total <= 0 || inner <= 0) return std::nullopt;
  const int a = ColumnOf(inner, start, total);
  // Adding in 128 bits means start + done cannot wrap near the int64 maximum: start kMax-1 plus
  // done kMax clamps to total and gives column 300 of 300.
  const int b = ColumnOf(inner, static_cast<__int128>(start) + done, total);
  // This drops stripes narrower than one column: done 1 of total 1000 over 300 columns gives a = b
  // = 0.
  if (b <= a) return std::nullopt;
  return StripeColumns{a, b};
}

void CSkinProgressBar::AddSegment(uintptr_t key, int64_t start, int64_t end, int64_t done,
                                  int16_t colour) {
  // The first segment added with a key wins, so a repeated key cannot change start, done or
  // colour; callers must change an existing segment through FindSegment.
  if (FindSegment(key) != nullptr) return;
  segments_.push_back({key, start, end, done, colour});
}

ProgressSegment* CSkinProgressBar::FindSegment(uintptr_t key) {
  for (ProgressSegment& s : segments_) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

int64_t CSkinProgressBar::SumOfDone() const {
  int64_t sum = 0;
  for (const ProgressSegment& s : segments_) {
    // On overflow the running sum is pinned to the limit in the direction of the segment that
    // caused it, and later segments keep adding from that value.
    if (__builtin_add_overflow(sum, s.done, &sum)) {
      sum = s.done > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
  }
  return sum;
}

QRect CSkinProgressBar::TextRect() const {
  const int h = rect_.height();
  if (h < 16) {
    // The bar is padded equally above and below: height 14 gives pad 1, so the rect starts one
    // pixel higher and is 16 high; height 10 gives pad 3.
    const int pad = (16 - h) / 2;
    return QRect(rect_.x(), rect_.y() - pad, rect_.width(), h + 2 * pad);
  }
  return rect_;
}

int CSkinProgressBar::Draw(SkinPainter& painter, bool visible, const QPixmap& palette,
                           const QFont& font) {
  if (!visible) return 1;
  const int x = rect_.x(), y = rect_.y(), w = rect_.width(), h = rect_.height();
  auto column = [&](int c) { return QRect(c, 0, 1, kPaletteHeight); };
  painter.StretchCopy(QRect(x, y, 1, h), palette, column(0));
  // The body covers every column between the borders, and the right border is drawn over the
  // column after it.
  painter.StretchCopy(QRect(x + 1, y, w - 2, h), palette, column(1));
  painter.StretchCopy(QRect(x + w - 1, y, 1, h), palette, column(0));

  const int inner = w - 2;
  for (const ProgressSegment& s : segments_) {
    // A colour outside the palette skips only the stripe; the segment's done still counts in the
    // percentage below.
    if (s.colour < 0 || s.colour >= kPaletteColumns) continue;
    const auto span = StripeSpan(inner, s.start, s.done, total);
    if (!span) continue;
    painter.StretchCopy(QRect(x + 1 + span->a, y, span->b - span->a, h), palette, column(s.colour));
  }

  const int64_t sum = SumOfDone();
  float pct = 0;
  // With total <= 0, percentText_ keeps its last value and pct stays 0.
  if (total > 0) {
    pct = static_cast<float>(static_cast<double>(sum) / static_cast<double>(total) * 100.0);
    percentText_ = QString::asprintf("%.2f%%", pct);
  }
  painter.DrawText(TextRect(), percentText_, SkinTextFlagsFromFormat(kFormatCentre), font,
                   QColor(0, 0, 0));
  if (linkedText != nullptr) {
    // The linked text gets one decimal, so half reads 50.0; it is emptied when total <= 0.
    linkedText->SetText(total > 0 ? QString::asprintf("%02.1f", pct) : QString());
  }
  return 0;
}

void CSkinProgressBar::Invalidate(QWidget* window) const {
  // TextRect can reach above and below a short bar, so the union covers both the text and the bar.
  if (window != nullptr && !rect_.isEmpty()) window->update(TextRect().united(rect_));
}

}  // namespace vespar
