#pragma once

// The arithmetic of the details list and its header: where a cell's content,
// tree glyph and progress stripes go, how high a row is, how wide a text must
// be to need a tooltip, where a heading's title and sort triangle go and which
// divider a point is on. Painting and hit-testing both use these, so what is
// drawn and what reacts to the mouse cannot drift apart.
//
// Rectangles are QRects made from left, top, right, bottom with right and
// bottom exclusive: QRect(l, t, r - l, b - t).

#include <QLine>
#include <QRect>
#include <vector>

class QFont;

namespace vespar {

class cXenRow;
class cXenCell;
class cXenProgressCell;

// Pixels between a cell's label rectangle and its content, each side.
inline constexpr int kCellInset = 4;
// Horizontal step of a tree level: the glyph width kept (16) plus 2.
inline constexpr int kTreeStep = 18;
// Padding added to a text's width when deciding whether it fits its cell.
inline constexpr int kTooltipPadding = 12;
// Longest tooltip text, in characters.
inline constexpr int kTooltipMaxChars = 80;
// Heading titles are cut to fewer characters than this.
inline constexpr int kHeadingTitleLimit = 80;

inline QRect RectLTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
inline int RightOf(const QRect& rect) { return rect.x() + rect.width(); }
inline int BottomOf(const QRect& rect) { return rect.y() + rect.height(); }

// The horizontal content span of a cell and where its tree glyph goes.
struct CellContent {
  int left = 0;
  int right = 0;
  int glyph_x = -1;  // left edge of the tree glyph, -1 for none
};

// `tree_first_column`: tree mode and the first visible column.
CellContent CellContentBox(const QRect& label, bool tree_first_column, const cXenRow& row);

// One stretched copy of a palette column onto the cell.
struct ProgressPiece {
  QRect target;
  int palette_column = 0;
};

// The copies that paint a progress cell's bar and stripes, in drawing order:
// for the first drawable stripe the left border, the empty bar, the stripe
// and the right border; for every later one only its stripe. No copies when
// the total is not positive (nothing to divide by) or there is no palette.
// `palette_width` and `palette_height` are 0 without a palette.
std::vector<ProgressPiece> LayoutProgressCell(int left, int right, int top, int bottom,
                                              bool full_height_bars, int palette_width,
                                              int palette_height,
                                              const cXenProgressCell& cell);

// Row height for `font` (null: the application font) and the minimum height.
int ListRowHeight(const QFont* font, int min_row_height);

// Width a cell's text needs before it fits; a tooltip shows when the cell is
// not wider than this.
int TooltipNeededWidth(int text_width, const cXenCell& cell, bool tree_first_column);

// --- Header ---------------------------------------------------------------

inline constexpr int kHeadingMargin = 6;
inline constexpr int kTriangleWidth = 8;
inline constexpr int kTriangleHeight = 8;
// Half-width of the zone around a divider that a press or double-click hits.
inline constexpr int kDividerReach = 7;

// The content rectangle of a heading (L, T, R, B) whose title is
// `title_height` high.
QRect HeadingContentRect(const QRect& heading, int title_height, bool sort_column);

// Where a heading's title and sort triangle go inside the content rectangle.
struct HeadingContent {
  QRect title;                // empty: no title
  unsigned title_flags = 0;   // SkinTextFlag bits
  bool has_triangle = false;
  QPoint triangle_origin;     // the x, y the triangle's points are relative to
};

// `format` is the heading's alignment (ColumnFormat); `title_width` is the
// measured title.
HeadingContent LayoutHeadingContent(const QRect& content, int format, bool sort_column,
                                    int title_width);

// The pixel rows of the filled sort triangle at `origin`, pointing up when
// ascending.
std::vector<QLine> SortTriangleRows(const QPoint& origin, bool ascending);

// The first divider whose zone holds `x`: `rights` are the right edges of the
// headings in display order. -1 when none.
int DividerAt(const std::vector<int>& rights, int x);

}  // namespace vespar
