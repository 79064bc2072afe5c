/*
 * Checks the progress bar's arithmetic and pixels: StripeSpan against a table of cases, segment
 * bookkeeping with pointer-sized keys and a saturating sum, and drawn output on a grey canvas. The
 * BarDrawing fixture loads the compiled-in skin and fonts in each test's SetUp and draws with the
 * palette picture and normalFont. The drawing tests use a 302-pixel bar at x 48, so its borders
 * sit at columns 48 and 349 and the inner columns run from 49 to 348. Pixel checks read row 32,
 * inside the 14-pixel bar at y 20.
 */
#include "src/ui/skin_progress_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <limits>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/skin_resources.h"
#include "src/ui/skin_text.h"

namespace vespar {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Worked rows: in "second part", 300*50/100 = 150 and 300*75/100 = 225. In "huge file",
// 300*2^60/2^61 = 150 and 300*2^61/2^61 = 300. In "starting past the total", both ends clamp to
// column 300, so the span is empty.
TEST(StripeSpanTest, ColumnsFollowTheArithmeticAndStopAtTheInnerEdge) {
  static const struct {
    const char* name;
    int inner;
    int64_t start, done, total;
    bool drawn;
    int a, b;
  } kCases[] = {
      {"half", 300, 0, 50, 100, true, 0, 150},
      {"a third", 300, 0, 1, 3, true, 0, 100},
      {"second part", 300, 50, 25, 100, true, 150, 225},
      {"nothing done", 300, 10, 0, 100, false, 0, 0},
      {"less than a column", 300, 0, 1, 1000, false, 0, 0},
      {"past the total is cut", 300, 80, 500, 100, true, 240, 300},
      {"starting past the total", 300, 120, 10, 100, false, 0, 0},
      {"negative start is cut at the left", 300, -50, 100, 100, true, 0, 150},
      {"total zero", 300, 0, 50, 0, false, 0, 0},
      {"total negative", 300, 0, 50, -100, false, 0, 0},
      // Multi-terabyte sizes: the products pass 2^63 and must not wrap.
      {"huge file", 300, int64_t{1} << 60, int64_t{1} << 60, int64_t{1} << 61, true, 150, 300},
      {"done up to the largest value", 300, 0, kMax, kMax, true, 0, 300},
      {"start plus done passes the largest value", 300, kMax - 1, kMax, kMax, true, 299, 300},
  };
  for (const auto& c : kCases) {
    const auto span = StripeSpan(c.inner, c.start, c.done, c.total);
    // ASSERT stops the loop at the first case whose drawn flag differs, so its columns are never
    // compared.
    ASSERT_EQ(span.has_value(), c.drawn) << c.name;
    if (span) {
      EXPECT_EQ(span->a, c.a) << c.name;
      EXPECT_EQ(span->b, c.b) << c.name;
    }
  }
}

TEST(SkinProgressBarTest, SegmentKeysArePointerSizedAndUnique) {
  CSkinProgressBar bar;
  // Two parts whose addresses differ only above bit 31 are two segments.
  const uintptr_t low = 0x1000;
  // On a 64-bit build this key shares its low 32 bits, 0x1000, with low, so keys cut to 32 bits
  // would collide.
  const uintptr_t high = static_cast<uintptr_t>(0x7f12) << 32 | 0x1000;
  bar.AddSegment(low, 0, 10, 4, 3);
  bar.AddSegment(high, 10, 20, 6, 4);
  bar.AddSegment(low, 99, 99, 99, 5);  // an existing key changes nothing
  ASSERT_EQ(bar.segments().size(), 2u);
  ASSERT_NE(bar.FindSegment(high), nullptr);
  EXPECT_EQ(bar.FindSegment(high)->colour, 4);
  EXPECT_EQ(bar.FindSegment(low)->done, 4);
  EXPECT_EQ(bar.FindSegment(0x2000), nullptr);
  // 10 is 4 from low plus 6 from high; the rejected add's 99 is not counted.
  EXPECT_EQ(bar.SumOfDone(), 10);
  // With low first, 4 + kMax overflows and the sum is pinned at kMax because this done is
  // positive.
  bar.FindSegment(high)->done = kMax;
  EXPECT_EQ(bar.SumOfDone(), kMax);  // saturates instead of wrapping
  bar.ClearSegments();
  EXPECT_EQ(bar.SumOfDone(), 0);
  EXPECT_EQ(bar.FindSegment(low), nullptr);
}

// Draws `bar` onto a grey canvas with the compiled-in palette.
class BarDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinSource source;
    // A nonzero result means the table or some picture failed to load, so the pixel checks would
    // be meaningless.
    ASSERT_EQ(LoadSkinResources(source, &config_, &images_), 0);
    config_.CreateSkinFonts(0);
  }
  QImage Draw(CSkinProgressBar& bar) {
    QImage canvas(400, 60, QImage::Format_RGB32);
    canvas.fill(qRgb(90, 90, 90));
    QPainter p(&canvas);
    SkinPainter painter(p);
    // With visible true, Draw must return 0.
    EXPECT_EQ(bar.Draw(painter, true, images_.picture(kPicPalette), config_.normalFont), 0);
    return canvas;
  }
  CFrameConfig config_;
  CSkinImages images_;
};

// kGrey is the canvas fill qRgb(90, 90, 90); kGreen and kYellow are the stripe colours of palette
// columns 2 and 3 as these tests use them.
constexpr QRgb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGreen = 0xFF2BDE51;
constexpr QRgb kGrey = 0xFF5A5A5A, kYellow = 0xFFF6E800;

TEST_F(BarDrawing, StripesPercentagesAndLinkedTextFollowTheSums) {
  static const struct {
    const char* name;
    int64_t total, done;
    int stripe_end;  // first column after the stripe, inside the 302-px bar at x 48
    const char* percent;
    const char* linked;
  } kCases[] = {
      {"half", 100, 50, 48 + 1 + 150, "50.00%", "50.0"},
      {"a third", 3, 1, 48 + 1 + 100, "33.33%", "33.3"},
      {"all", 100, 100, 48 + 1 + 300, "100.00%", "100.0"},
      {"more than the total is cut", 100, 250, 48 + 1 + 300, "250.00%", "250.0"},
  };
  for (const auto& c : kCases) {
    CSkinProgressBar bar;
    CSkinText linked;
    bar.SetRect(48, 20, 302, 14);
    bar.linkedText = &linked;
    bar.total = c.total;
    bar.AddSegment(0, 0, 0, c.done, 2);
    const QImage image = Draw(bar);
    EXPECT_EQ(bar.percentText(), QString(c.percent)) << c.name;
    EXPECT_EQ(linked.text(), QString(c.linked)) << c.name;
    // Row y + 12 is above the bottom outline and below the percentage's glyphs.
    const int row = 32;
    EXPECT_EQ(image.pixel(47, row), kGrey) << c.name;
    EXPECT_EQ(image.pixel(48, row), kBlack) << c.name << ": left border";
    EXPECT_EQ(image.pixel(49, row), kGreen) << c.name;
    EXPECT_EQ(image.pixel(c.stripe_end - 1, row), kGreen) << c.name;
    // A full stripe ends next to the right border, so the white column after the stripe is checked
    // only for shorter stripes.
    if (c.stripe_end < 349) {
      EXPECT_EQ(image.pixel(c.stripe_end, row), kWhite) << c.name;
    }
    EXPECT_EQ(image.pixel(349, row), kBlack) << c.name << ": right border never painted over";
    EXPECT_EQ(image.pixel(350, row), kGrey) << c.name;
    EXPECT_EQ(image.pixel(100, 20), kBlack) << c.name << ": top outline";
    EXPECT_EQ(image.pixel(100, 33), kBlack) << c.name << ": bottom outline";
  }
}

// The first draw sets 40.00%. The second draw, with total 0 or -5, must keep 40.00%, empty the
// linked text and leave no yellow colour-3 stripe, even though done grew to 70.
TEST_F(BarDrawing, TotalZeroOrNegativeDrawsNoStripeAndKeepsThePercentage) {
  for (int64_t total : {int64_t{0}, int64_t{-5}}) {
    CSkinProgressBar bar;
    CSkinText linked;
    linked.SetText("12.5");
    bar.SetRect(48, 20, 302, 14);
    bar.linkedText = &linked;
    bar.total = 100;
    bar.AddSegment(0, 0, 0, 40, 3);
    Draw(bar);
    ASSERT_EQ(bar.percentText(), QString("40.00%"));
    bar.total = total;
    bar.FindSegment(0)->done = 70;
    const QImage image = Draw(bar);
    EXPECT_EQ(bar.percentText(), QString("40.00%")) << "total " << total;
    EXPECT_EQ(linked.text(), QString()) << "total " << total;
    // Sampling every 7th inner column is enough to catch a stripe starting at column 49.
    for (int x = 49; x < 349; x += 7) {
      EXPECT_NE(image.pixel(x, 32), kYellow) << "total " << total << " x " << x;
    }
  }
}

// Total 300 over 300 inner columns makes one byte one column. The percentage is 200 of 300, or
// 66.67%, because the undrawn colour-9 segment still adds its 50.
TEST_F(BarDrawing, PartsKeepTheirColoursAndAnUnknownColourIsNotDrawn) {
  CSkinProgressBar bar;
  bar.SetRect(48, 20, 302, 14);
  bar.total = 300;
  bar.AddSegment(1, 0, 100, 50, 3);    // columns 0..49 yellow
  bar.AddSegment(2, 100, 200, 50, 9);  // no such palette column: not drawn
  bar.AddSegment(3, 200, 300, 100, 2); // columns 200..299 green
  const QImage image = Draw(bar);
  EXPECT_EQ(image.pixel(49, 32), kYellow);
  EXPECT_EQ(image.pixel(49 + 49, 32), kYellow);
  EXPECT_EQ(image.pixel(49 + 50, 32), kWhite);
  EXPECT_EQ(image.pixel(49 + 120, 32), kWhite);
  EXPECT_EQ(image.pixel(49 + 200, 32), kGreen);
  EXPECT_EQ(image.pixel(49 + 299, 32), kGreen);
  EXPECT_EQ(bar.percentText(), QString("66.67%"));
}

// Height 14 gives pad 1 and y 233; height 10 gives pad 3 and y 231. Heights of 16 and above return
// the bar's own rect.
TEST(SkinProgressBarTest, TextRectangleIsAtLeastSixteenPixelsHigh) {
  static const struct {
    int h;
    QRect want;
  } kCases[] = {
      {14, QRect(48, 233, 302, 16)}, {10, QRect(48, 231, 302, 16)},
      {16, QRect(48, 234, 302, 16)}, {20, QRect(48, 234, 302, 20)},
  };
  for (const auto& c : kCases) {
    CSkinProgressBar bar;
    bar.SetRect(48, 234, 302, c.h);
    EXPECT_EQ(bar.TextRect(), c.want) << "height " << c.h;
  }
}

// An invisible draw returns 1 and leaves the initial 00.00%, the linked text and the canvas fill
// untouched.
TEST(SkinProgressBarTest, InvisibleBarDrawsNothingAndKeepsItsTexts) {
  CSkinProgressBar bar;
  CSkinText linked;
  bar.SetRect(0, 0, 100, 14);
  bar.linkedText = &linked;
  bar.AddSegment(0, 0, 0, 50, 2);
  QImage canvas(120, 20, QImage::Format_RGB32);
  canvas.fill(qRgb(1, 2, 3));
  QPainter p(&canvas);
  SkinPainter painter(p);
  EXPECT_EQ(bar.Draw(painter, false, QPixmap(), QFont()), 1);
  p.end();
  EXPECT_EQ(bar.percentText(), QString("00.00%"));
  EXPECT_EQ(linked.text(), QString());
  EXPECT_EQ(canvas.pixel(50, 7), qRgb(1, 2, 3));
}

}  // namespace
}  // namespace vespar
