/*
 * Checks the list geometry functions against hand-traced pixel values, with one table of cases per
 * function. The heading test passes a 100 by 20 heading with a 13-high title through
 * HeadingContentRect and then LayoutHeadingContent, and checks the content box, title box and
 * triangle. The other tests build cXenCell and cXenRow values directly and check one result each.
 */
#include "src/ui/controls/xen_list_geometry.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include "src/ui/controls/qt_test_application.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_items.h"

namespace vespar {
namespace {

// Rectangles are compared as (l, t, r, b) text, so a failure shows the edges the cases are written
// in rather than QRect's width and height.
std::string Describe(const QRect& r) {
  return QStringLiteral("(%1, %2, %3, %4)")
      .arg(r.x())
      .arg(r.y())
      .arg(RightOf(r))
      .arg(BottomOf(r))
      .toStdString();
}

TEST(XenListGeometryTest, HeadingContentTitleAndTriangle) {
  // Heading (0, 0, 100, 20), title 13 pixels high.
  static const struct {
    const char* name;
    int format;
    bool sort;
    int title_width;
    QRect content;  // l, t, r, b as a QRect
    QRect title;
    bool triangle;
    QPoint origin;
  } kCases[] = {
      {"centred sort heading", kColumnCenter, true, 20, RectLTRB(6, 4, 94, 17),
       RectLTRB(20, 4, 86, 17), true, QPoint(67, 6)},
      {"centred plain heading", kColumnCenter, false, 20, RectLTRB(6, 3, 94, 17),
       RectLTRB(6, 3, 94, 17), false, QPoint()},
      {"centred sort heading with a title too wide: triangle at r - 6", kColumnCenter, true, 70,
       RectLTRB(6, 4, 94, 17), RectLTRB(20, 4, 86, 17), true, QPoint(88, 6)},
      {"left sort heading: triangle 6 px after the title", kColumnLeft, true, 30,
       RectLTRB(6, 4, 94, 17), RectLTRB(6, 4, 80, 17), true, QPoint(42, 6)},
      {"right sort heading: triangle at the right", kColumnRight, true, 30,
       RectLTRB(6, 4, 94, 17), RectLTRB(6, 4, 74, 17), true, QPoint(86, 6)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same heading; only sort changes the content box, giving t 3 when plain
    // and 4 when sorted.
    const QRect content = HeadingContentRect(QRect(0, 0, 100, 20), 13, c.sort);
    EXPECT_EQ(Describe(content), Describe(c.content));
    const HeadingContent out = LayoutHeadingContent(content, c.format, c.sort, c.title_width);
    EXPECT_EQ(Describe(out.title), Describe(c.title));
    EXPECT_EQ(out.has_triangle, c.triangle);
    // The origin is checked only when a triangle is placed.
    if (c.triangle) {
      EXPECT_EQ(out.triangle_origin, c.origin);
    }
  }
  // A box narrower than the triangle gets none; the fourth alignment paints nothing.
  EXPECT_FALSE(LayoutHeadingContent(RectLTRB(6, 4, 13, 17), kColumnLeft, true, 0).has_triangle);
  // Format 3 is the fourth alignment: the title comes back empty though the box is wide enough.
  EXPECT_TRUE(LayoutHeadingContent(RectLTRB(6, 4, 94, 17), 3, true, 10).title.isEmpty());
}

TEST(XenListGeometryTest, TooltipWidthNeeded) {
  // Only the address of this empty list is used, to make image_list non-null.
  QList<QIcon> images;
  static const struct {
    const char* name;
    bool image_list;
    bool tree_first;
    uint16_t indent;
    int want;  // for a 50-px text
  } kCases[] = {
      {"text and padding", false, false, 0, 62},
      {"with an image 16 wide", true, false, 0, 78},
      {"first column in tree mode", false, true, 0, 80},
      {"an indented first column in tree mode", false, true, 1, 98},
      {"indent outside the first column adds nothing", false, false, 1, 62},
  };
  for (const auto& c : kCases) {
    cXenCell cell;
    cell.image_list = c.image_list ? &images : nullptr;
    // A span of 2 to 18 adds 16 pixels when image_list is set; 50 plus 12 padding gives the 62
    // base.
    cell.image_left = 2;
    cell.image_right = 18;
    cell.indent = c.indent;
    EXPECT_EQ(TooltipNeededWidth(50, cell, c.tree_first), c.want) << c.name;
  }
}

TEST(XenListGeometryTest, CellContentAndGlyphPlaces) {
  cXenRow parent;
  static const struct {
    const char* name;
    int16_t level;
    bool has_parent;
    bool tree_first;
    int left, glyph_x;
  } kCases[] = {
      {"any column outside tree mode", 0, false, false, 14, -1},
      {"top-level row in the first column", 0, false, true, 32, 14},
      {"child row: one step in, glyph, one step more", 1, true, true, 50, 32},
      {"a top-level row with a parent: no glyph, no indent", 0, true, true, 14, -1},
  };
  for (const auto& c : kCases) {
    cXenRow row;
    row.level = c.level;
    row.parent = c.has_parent ? &parent : nullptr;
    // Label (10, 0, 100, 18) gives left 14 and right 106 before any tree step; the top-level case
    // expects a glyph step of 18 from a default row.
    const CellContent content = CellContentBox(QRect(10, 0, 100, 18), c.tree_first, row);
    EXPECT_EQ(content.left, c.left) << c.name;
    EXPECT_EQ(content.glyph_x, c.glyph_x) << c.name;
    // The right edge stays put whatever tree steps move the left.
    EXPECT_EQ(content.right, 106) << c.name;
  }
}

}  // namespace
}  // namespace vespar
