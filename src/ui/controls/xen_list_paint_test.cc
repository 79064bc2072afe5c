/*
 * Checks the cell painter by drawing single cells onto a canvas filled with a backdrop colour and
 * comparing chosen pixels. Each expectation pins an exact coordinate of the bar frame, a stripe, a
 * fill or a tree glyph. The label always starts at (L, T) and is 18 px high, and its content runs
 * from L + 4 to four pixels short of the label's right edge. Progress cases depend on the test
 * palette's columns and text cases on the test font, both from the shared list test helpers.
 * TextFlagsForFormat is checked on its own against a table of format bits and texts.
 */
#include "src/ui/controls/xen_list_paint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <vector>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_items.h"
#include "src/ui/controls/xen_list_test_util.h"

namespace vespar {
namespace {

using testing_list::ColourName;
using testing_list::kBlack;
using testing_list::kPaletteColumns;
using testing_list::kWhite;

// Marks canvas pixels the painter did not touch.
constexpr QRgb kBackdrop = 0xffff00ff;  // outside every cell
constexpr int L = 10, T = 5, kRowHeight = 18;
constexpr int B = T + kRowHeight;
// Clear of T + 1 and B - 2, where the probes expect the bar's black top and bottom lines.
constexpr int kMid = T + 9;  // a palette body row of the bar

struct Probe {
  int x, y;
  QRgb want;
};

// Paints `cell` of `row` at row index `row_index` into a 100-px label
// rectangle (L, T) of a fresh canvas.
QImage PaintCell(const cXenRow& row, cXenCell& cell, int row_index, const ListLook& look,
                 int width = 100, bool first_column = false) {
  // The canvas leaves margins right of and below the label, all filled with the backdrop.
  QImage canvas(L + width + 20, B + 5, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(kBackdrop);
  QPainter painter(&canvas);
  SkinPainter skin(painter);
  PaintListCell(skin, look, row, cell, QRect(L, T, width, kRowHeight), row_index, first_column);
  return canvas;
}

// The probes are written for full-height bars. alternate_colours stays off, so cells take their
// own background unless a test turns it on.
ListLook DetailsLook(const QPixmap* palette) {
  ListLook look;
  look.palette = palette;
  look.full_height_bars = true;
  look.default_font = testing_list::TestFont();
  look.selection_colour = kListHighlightColour;
  look.even_colour = kListWindowColour;
  look.odd_colour = QColor(250, 248, 242);
  return look;
}

TEST(XenListPaintTest, ProgressCellStripesFramesAndCuts) {
  const QPixmap palette = testing_list::TestPalette();
  // The expected colours are the test palette's columns: 0 the frame, 1 the empty bar, and 3 and 4
  // the stripe colours named here.
  const QRgb border = kPaletteColumns[0], empty = kPaletteColumns[1];
  const QRgb orange = kPaletteColumns[4], blue = kPaletteColumns[3];
  // For a 100-px label the content runs from L + 4 to L + 96. The probes expect the frame at L + 5
  // and L + 93 and a stripe starting at L + 6. In the first case, 500 of 1000 ends at L + 49, with
  // the empty bar from L + 50. The last case's 12-px label leaves r - l = 4, too little for any
  // bar.
  static const struct {
    const char* name;
    int64_t total;
    std::vector<cXenCellSegment> segments;  // start, end, position, key, colour
    int width;
    std::vector<Probe> probes;
  } kCases[] = {
      {"one stripe to half of a 100-px cell",
       1000,
       {{0, 1000, 500, 1, 4}},
       100,
       {{L + 4, kMid, kWhite},
        {L + 5, kMid, border},
        {L + 6, kMid, orange},
        {L + 49, kMid, orange},
        {L + 50, kMid, empty},
        {L + 92, kMid, empty},
        {L + 93, kMid, border},
        {L + 94, kMid, kWhite},
        {L + 20, T, kWhite},
        {L + 20, T + 1, kBlack},
        {L + 20, B - 2, kBlack},
        {L + 20, B - 1, kWhite}}},
      {"a stripe at the total is cut where the right border is",
       1000,
       {{0, 1000, 1000, 1, 4}},
       100,
       {{L + 92, kMid, orange}, {L + 93, kMid, border}, {L + 94, kMid, kWhite}}},
      {"two stripes share one frame drawn with the first",
       1000,
       {{0, 500, 500, 1, 4}, {500, 1000, 750, 2, 3}},
       100,
       {{L + 5, kMid, border},
        {L + 20, kMid, orange},
        {L + 49, kMid, orange},
        {L + 50, kMid, blue},
        {L + 71, kMid, blue},
        {L + 72, kMid, empty},
        {L + 93, kMid, border}}},
      {"colour -1 alone draws nothing, not even the frame",
       1000,
       {{0, 1000, 500, 1, -1}},
       100,
       {{L + 5, kMid, kWhite}, {L + 20, kMid, kWhite}, {L + 93, kMid, kWhite}}},
      {"a hidden first stripe leaves the frame to the next one",
       1000,
       {{0, 500, 500, 1, -1}, {500, 1000, 750, 2, 3}},
       100,
       {{L + 5, kMid, border}, {L + 20, kMid, empty}, {L + 60, kMid, blue}}},
      {"negative start and negative position are skipped",
       1000,
       {{-1, 500, 300, 1, 4}, {0, 500, -1, 2, 4}},
       100,
       {{L + 5, kMid, kWhite}, {L + 20, kMid, kWhite}}},
      {"total zero draws no stripes",
       0,
       {{0, 1000, 500, 1, 4}},
       100,
       {{L + 5, kMid, kWhite}, {L + 20, kMid, kWhite}, {L + 93, kMid, kWhite}}},
      {"negative total draws no stripes",
       -40,
       {{0, 1000, 500, 1, 4}},
       100,
       {{L + 5, kMid, kWhite}, {L + 20, kMid, kWhite}}},
      {"a stripe past the total stops at the right border",
       1000,
       {{900, 3000, 2500, 1, 4}},
       100,
       {{L + 84, kMid, empty}, {L + 85, kMid, orange}, {L + 92, kMid, orange}, {L + 93, kMid, border},
        {L + 94, kMid, kWhite}}},
      {"a cell with no room for a bar (r - l = 4) draws none",
       1000,
       {{0, 1000, 500, 1, 4}},
       12,
       {{L + 5, kMid, kWhite}, {L + 6, kMid, kWhite}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto row = std::make_unique<cXenRow>();
    auto* cell = row->AddCell(std::make_unique<cXenProgressCell>());
    cell->total = c.total;
    // Segments are assigned directly, bypassing AddSegment's key check.
    cell->segments = c.segments;
    // Row index 0 with the plain look leaves the label white outside the bar, which the kWhite
    // probes rely on.
    const QImage image = PaintCell(*row, *cell, 0, DetailsLook(&palette), c.width);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(ColourName(image.pixel(p.x, p.y)), ColourName(p.want))
          << "at x = L + " << p.x - L << ", y = T + " << p.y - T;
    }
  }
}

TEST(XenListPaintTest, ProgressTextIsCentredOverTheBar) {
  const QPixmap palette = testing_list::TestPalette();
  auto row = std::make_unique<cXenRow>();
  auto* cell = row->AddCell(std::make_unique<cXenProgressCell>());
  cell->total = 1000;
  cell->text = QStringLiteral("50.00%");
  // Position 0 gives the stripe no length.
  cell->AddSegment(0, 1000, 0, 1, 4);
  const QImage image = PaintCell(*row, *cell, 0, DetailsLook(&palette));
  // The text's dark pixels: centred on the content (l = L + 4, r = L + 96).
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = T; y < B; ++y) {
    // Only columns inside the frame, L + 6 to L + 92, are scanned, which leaves out the frame and
    // the label fill.
    for (int x = L + 6; x < L + 93; ++x) {
      if (qGray(image.pixel(x, y)) < 110) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  }
  ASSERT_GE(right, left) << "no text drawn";
  // Sums are compared so nothing is halved. The content's centre L + 50 gives 2L + 100, so a
  // tolerance of 3 allows 1.5 px; vertically 2T + 18 is the row's middle and 4 allows 2 px.
  EXPECT_LE(std::abs((left + right) - (2 * L + 100)), 3) << left << ".." << right;
  EXPECT_LE(std::abs((top + bottom) - (2 * T + kRowHeight)), 4) << top << ".." << bottom;
}

TEST(XenListPaintTest, RowColoursAndSelection) {
  const QPixmap palette = testing_list::TestPalette();
  const ListLook plain = DetailsLook(&palette);
  ListLook alternate = plain;
  alternate.alternate_colours = true;
  static const struct {
    const char* name;
    bool alternate;
    int row_index;
    bool selected;
    bool progress;
    QRgb fill;
    bool text_dark;  // text pixels dark (else light)
  } kCases[] = {
      {"row 0 takes the even colour", true, 0, false, false, qRgb(255, 255, 255), true},
      {"row 1 takes the odd colour", true, 1, false, false, qRgb(250, 248, 242), true},
      {"row 3 takes the odd colour", true, 3, false, false, qRgb(250, 248, 242), true},
      {"without alternation the cell background", false, 1, false, false, qRgb(255, 255, 255),
       true},
      {"a selected text cell: selection fill, light text", true, 1, true, false,
       qRgb(0, 120, 215), false},
      {"a selected progress cell: selection fill, black text", true, 1, true, true,
       qRgb(0, 120, 215), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto row = testing_list::TextRow({"WWWW"}, c.progress ? 0 : -1);
    row->selected = c.selected;
    cXenCell& cell = *row->cells[0];
    const QImage image = PaintCell(*row, cell, c.row_index, c.alternate ? alternate : plain);
    // Opposite corners of the label must both show the fill, so the fill covers the whole label.
    EXPECT_EQ(ColourName(image.pixel(L, T)), ColourName(c.fill));
    EXPECT_EQ(ColourName(image.pixel(L + 99, B - 1)), ColourName(c.fill));
    // The painter records the selection on the cell whether it is set or not.
    EXPECT_EQ(cell.drawn_selected, c.selected);
    int text_pixels = 0, wrong = 0;
    for (int y = T; y < B; ++y) {
      for (int x = L; x < L + 100; ++x) {
        const QRgb p = image.pixel(x, y);
        // Every pixel that differs from the fill counts as text, and its brightness against the
        // fill decides whether it is dark or light.
        if (p == c.fill) continue;
        ++text_pixels;
        const bool dark = qGray(p) < qGray(c.fill);
        if (dark != c.text_dark) ++wrong;
      }
    }
    // More than ten differing pixels shows that some text was drawn.
    EXPECT_GT(text_pixels, 10);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(XenListPaintTest, TreeGlyphsAtTheirSteps) {
  // The label runs from T = 5 to B = 23, so the glyph's middle row m is 14.
  const int m = (T + B) / 2;
  const QRgb grey = qRgb(128, 128, 128);
  static const struct {
    const char* name;
    int16_t level;
    bool has_parent;
    int16_t state;
    std::vector<Probe> probes;  // x relative to the glyph's left edge gx
  } kCases[] = {
      {"collapsed: a plus box with its tail",
       0, false, kGlyphCollapsed,
       {{1, m - 5, grey}, {10, m + 4, grey}, {3, m, grey}, {9, m, grey}, {6, m - 3, grey},
        {6, m + 3, grey}, {11, m, grey}, {16, m, grey}, {17, m, kWhite}, {0, m, kWhite}}},
      {"expanded: a minus box",
       0, false, kGlyphExpanded,
       {{1, m - 5, grey}, {5, m, grey}, {6, m - 3, kWhite}, {6, m + 3, kWhite}}},
      {"a child with siblings below: a tee",
       1, true, kGlyphTee,
       {{1, T, grey}, {1, B - 1, grey}, {10, m, grey}, {11, m, kWhite}}},
      {"the last child: a corner",
       1, true, kGlyphCorner,
       {{1, T, grey}, {1, m, grey}, {1, m + 2, kWhite}, {10, m, grey}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    cXenRow parent;
    auto row = testing_list::TextRow({""});
    row->level = c.level;
    row->parent = c.has_parent ? &parent : nullptr;
    row->glyph_state = c.state;
    // No palette is given, and the cell has an empty text, so only the fill and the glyph are
    // drawn.
    ListLook look = DetailsLook(nullptr);
    look.tree_mode = true;
    // Passing true for the first column is what lets the painter place a glyph.
    const QImage image = PaintCell(*row, *row->cells[0], 0, look, 100, true);
    // Top-level glyphs sit at l = L + 4, children one step (18 px) further.
    const int gx = L + 4 + (c.level > 0 ? 18 : 0);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(ColourName(image.pixel(gx + p.x, p.y)), ColourName(p.want))
          << "at gx + " << p.x << ", y = T + " << p.y - T;
    }
    // No glyph in any other column.
    const QImage other = PaintCell(*row, *row->cells[0], 0, look, 100, false);
    // The same row painted as a later column must leave the glyph's spot white.
    EXPECT_EQ(ColourName(other.pixel(gx + 1, m)), ColourName(kWhite));
  }
}

TEST(XenListPaintTest, TextFormatBits) {
  static const struct {
    uint32_t format;
    const char* text;
    unsigned want;
  } kCases[] = {
      // Without the single-line bit the vertical bits do nothing.
      {kDtVCenter, "name", kTextSingleLine},
      {kDtVCenter | kDtRight, "123", kTextRight | kTextSingleLine},
      {kDtVCenter | kDtSingleLine | kDtCenter, "x", kTextVCenter | kTextSingleLine | kTextCenter},
      {kDtBottom | kDtSingleLine, "x", kTextBottom | kTextSingleLine},
      {kDtVCenter, "two\nlines", 0},
      {kDtEndEllipsis | kDtSingleLine, "x", kTextEndEllipsis | kTextSingleLine},
  };
  // The fifth case shows that a line break in the text drops kTextSingleLine when the single-line
  // bit is absent.
  for (const auto& c : kCases) {
    EXPECT_EQ(TextFlagsForFormat(c.format, QString::fromUtf8(c.text)), c.want)
        << "format " << c.format << " text " << c.text;
  }
}

}  // namespace
}  // namespace vespar
