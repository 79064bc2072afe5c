/*
 * Turns rectangles, fonts and cell data into pixel positions for the details list and its header,
 * and paints nothing itself. Cell functions give a cell's content span and tree glyph place, the
 * palette-column copies that draw a progress bar and its stripes, a row's height and the width
 * text needs before it fits. Heading functions chain: HeadingContentRect shrinks a heading to its
 * content box, LayoutHeadingContent places title and sort triangle in that box, and
 * SortTriangleRows gives the triangle's pixel rows at the origin found. DividerAt maps a mouse x
 * to a divider. No state is kept between calls.
 */
#include "src/ui/controls/xen_list_geometry.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <algorithm>

#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_items.h"

namespace vespar {

CellContent CellContentBox(const QRect& label, bool tree_first_column, const cXenRow& row) {
  CellContent c;
  c.left = label.x() + kCellInset;
  c.right = RightOf(label) - kCellInset;
  if (!tree_first_column) return c;
  // The top-level indent follows the row's own glyph_rect: a label at x 10 with a glyph_rect
  // ending at 16 gives glyph_x 14 and left 32.
  const int glyph_step = RightOf(row.glyph_rect) + 2;
  // Only rows without a parent take glyph_step; a child at any positive level moves the same two
  // fixed steps with the glyph between them, and a row with a parent at level 0 keeps the plain
  // box with glyph_x -1.
  if (row.parent == nullptr) {
    c.glyph_x = c.left;
    c.left += glyph_step;
  } else if (row.level > 0) {
    c.left += kTreeStep;
    c.glyph_x = c.left;
    c.left += kTreeStep;
  }
  return c;
}

namespace {

// l + 2 + w * value / total, held at r - 3 (where every stripe is cut) so a
// value beyond the total cannot overflow.
int StripeX(int l, int r, int w, int64_t value, int64_t total) {
  // The product is taken in 128 bits so a wide cell times a 64-bit value cannot overflow before
  // the division; l 0, w 100, value 50, total 200 give 27.
  const __int128 x = l + 2 + static_cast<__int128>(w) * value / total;
  return static_cast<int>(std::min<__int128>(x, r - 3));
}

}  // namespace

std::vector<ProgressPiece> LayoutProgressCell(int l, int r, int top, int bottom,
                                              bool full_height_bars, int palette_width,
                                              int palette_height,
                                              const cXenProgressCell& cell) {
  std::vector<ProgressPiece> pieces;
  // Positions are scaled by the total: a cell without a positive total has
  // no stripes to show (and nothing to divide by).
  if (cell.total <= 0 || palette_width <= 0 || palette_height <= 0) return pieces;
  bool frame_drawn = false;
  for (const cXenCellSegment& s : cell.segments) {
    // A bar 4 pixels wide or less has no room inside its borders.
    if (s.start < 0 || s.position < 0 || r - l <= 4) continue;
    // v is the inset kept at both top and bottom: 1 for full-height bars, else what centres a
    // palette-high bar; top 0, bottom 18, palette height 8 give v 5, y 5, h 8.
    const int v = full_height_bars ? 1 : (bottom - top) / 2 - palette_height / 2;
    const int w = r - l - 4;
    const int xs = StripeX(l, r, w, s.start, cell.total);
    const int xp = StripeX(l, r, w, s.position, cell.total);
    if (s.colour < 0 || s.colour >= palette_width) continue;
    const int y = top + v;
    const int h = (bottom - v) - y;
    if (h <= 0) continue;
    // Borders and the empty bar are pushed once, around the first stripe that passes every check;
    // later stripes end before r - 3 and so never cover the right border.
    if (!frame_drawn) {
      pieces.push_back({QRect(l + 1, y, 1, h), 0});
      pieces.push_back({QRect(l + 2, y, r - l - 4, h), 1});
    }
    // Cut where the right border goes; a start beyond it leaves nothing.
    const int stripe_width = std::min(xp, r - 3) - xs;
    if (stripe_width > 0) pieces.push_back({QRect(xs, y, stripe_width, h), s.colour});
    if (!frame_drawn) {
      pieces.push_back({QRect(r - 3, y, 1, h), 0});
      frame_drawn = true;
    }
  }
  return pieces;
}

int ListRowHeight(const QFont* font, int min_row_height) {
  const QFontMetrics metrics(font != nullptr ? *font : QApplication::font());
  // Leading is added to the font height and the minimum gains 2 pixels; the larger wins.
  const int font_height = metrics.height() + metrics.leading();
  return std::max(font_height, min_row_height + 2);
}

int TooltipNeededWidth(int text_width, const cXenCell& cell, bool tree_first_column) {
  int needed = text_width + kTooltipPadding;
  // The image adds its span, image_right - image_left; tree mode adds one step for the first
  // column and a second only when indent is exactly 1.
  if (cell.image_list != nullptr) needed += cell.image_right - cell.image_left;
  if (tree_first_column) {
    needed += kTreeStep;
    if (cell.indent == 1) needed += kTreeStep;
  }
  return needed;
}

QRect HeadingContentRect(const QRect& heading, int title_height, bool sort_column) {
  int l = heading.x(), t = heading.y(), r = RightOf(heading), b = BottomOf(heading);
  // Headings no wider than the margin keep their full height; otherwise the title is centred, and
  // a negative d (title taller than the heading) grows the box. A 20-high heading with a 13-high
  // title gives d 3, t 3, b 17; a sort column moves t to 4.
  if (l + kHeadingMargin < r) {
    const int d = (b - t - title_height) / 2;  // truncated toward zero
    t += d;
    b -= d;
    if (sort_column) t += 1;
  }
  l += kHeadingMargin;
  r -= kHeadingMargin;
  return RectLTRB(l, t, r, b);
}

namespace {

// Where the triangle goes in box (l, t, r, b); false when the box is too
// narrow for it.
bool TriangleOrigin(int l, int t, int r, int b, bool right_aligned, QPoint* origin) {
  if (r - l <= 0 || r - l < kTriangleWidth) return false;
  const int x = right_aligned ? r - kTriangleWidth : l;
  // The shift halves the spare height rounding down, even when negative; t 4, b 17 give y 6.
  const int y = t + ((b - kTriangleHeight - t - 1) >> 1);
  *origin = QPoint(x, y);
  return true;
}

int DrawnTitleWidth(int title_width, int l, int r) {
  const int w = std::min(title_width, r - l);
  return w < 1 ? 0 : w;
}

}  // namespace

HeadingContent LayoutHeadingContent(const QRect& content, int format, bool s, int cx) {
  HeadingContent out;
  int l = content.x(), t = content.y(), r = RightOf(content), b = BottomOf(content);
  constexpr int W = kTriangleWidth, M = kHeadingMargin;
  // Only the low two bits choose the alignment.
  switch (format & 3) {
    case kColumnLeft: {
      const int title_r = r - (s ? W + M : 0);
      out.title = RectLTRB(l, t, title_r, b);
      out.title_flags = kTextLeft | kTextVCenter | kTextSingleLine | kTextEndEllipsis;
      // The drawn title width decides where the left-aligned triangle starts: width 30 in 6..80
      // moves l to 42.
      const int w = title_r - l < 1 ? 0 : DrawnTitleWidth(cx, l, title_r);
      if (w != 0) l += w + M;
      if (s) out.has_triangle = TriangleOrigin(l, t, r, b, false, &out.triangle_origin);
      break;
    }
    case kColumnRight: {
      if (s) {
        out.has_triangle = TriangleOrigin(l, t, r, b, true, &out.triangle_origin);
        // The triangle sits at the far right and the title loses its width plus both margins: r 94
        // gives origin x 86 and title right 74.
        r -= (out.has_triangle ? W : 0) + 2 * M;
      }
      out.title = RectLTRB(l, t, r, b);
      out.title_flags = kTextRight | kTextVCenter | kTextSingleLine | kTextEndEllipsis;
      break;
    }
    case kColumnCenter: {
      out.title_flags = kTextCenter | kTextVCenter | kTextSingleLine | kTextEndEllipsis;
      if (!s) {
        out.title = RectLTRB(l, t, r, b);
        break;
      }
      const int l2 = l + W + M;
      // When the title fits, x0 is half the title's width right of the middle of l2..r, else 6
      // pixels inside r: l2 20, r 94, title 20 give 67; title 70 gives 88.
      const int x0 = (l2 + cx < r - W) ? l2 + (r - l2) / 2 + cx / 2 : r - 6;
      if (!(r < l2 - 8)) {
        // The box x0..x0+8 is right-aligned, so the origin x is x0 itself.
        out.has_triangle = TriangleOrigin(x0, t, x0 + W, b, true, &out.triangle_origin);
      }
      out.title = RectLTRB(l2, t, r - W, b);
      break;
    }
    default:
      break;  // the fourth alignment paints nothing
  }
  // A title box without positive width becomes a null QRect so no title is drawn.
  if (out.title.width() < 1) out.title = QRect();
  return out;
}

std::vector<QLine> SortTriangleRows(const QPoint& o, bool ascending) {
  // The outline and fill of the triangle (x+3, y+2), (x+7, y+6), (x-1, y+6)
  // cover these rows: one pixel at the apex, nine at the base.
  std::vector<QLine> rows;
  for (int i = 0; i <= 4; ++i) {
    // Row i spans 2i+1 pixels; ascending runs from the apex at y+2 downward, descending puts the
    // apex at y+6.
    const int y = ascending ? o.y() + 2 + i : o.y() + 6 - i;
    rows.emplace_back(o.x() + 3 - i, y, o.x() + 3 + i, y);
  }
  return rows;
}

int DividerAt(const std::vector<int>& rights, int x) {
  for (size_t i = 0; i < rights.size(); ++i) {
    // The zone is open at both ends, so right edge 100 takes x 94 to 106; where zones overlap the
    // earlier heading wins.
    if (rights[i] - kDividerReach < x && x < rights[i] + kDividerReach) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace vespar
