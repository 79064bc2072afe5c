#pragma once

// Stateless painting of the details list's cells and tree glyphs through the
// shared SkinPainter. The list's drawRow sets up the look once per paint and
// calls PaintListCell for every visible cell.

#include <QColor>
#include <QFont>
#include <QRect>
#include <cstdint>

class QPixmap;
class QString;

namespace vespar {

class SkinPainter;
class cXenRow;
class cXenCell;

// What every cell of one paint shares. Pointers are borrowed for the call.
struct ListLook {
  const QPixmap* palette = nullptr;  // the 8 x 18 progress palette, or null
  bool full_height_bars = false;
  bool tree_mode = false;
  const QFont* row_font = nullptr;       // null: `default_font`
  const QFont* selected_font = nullptr;  // null: `default_font`
  QFont default_font;
  QColor selection_colour;
  bool alternate_colours = false;
  QColor even_colour;
  QColor odd_colour;
  int image_gap = 2;
};

// Draws `cell` of `row` (shown at `row_index`) into its label rectangle.
// `first_visible_column` places the tree glyph. Writes the cell's
// drawn-selected byte from row.selected.
void PaintListCell(SkinPainter& skin, const ListLook& look, const cXenRow& row, cXenCell& cell,
                   const QRect& label, int row_index, bool first_visible_column);

// The tree glyph of `state` with its left edge at x in the row (top, bottom).
void PaintTreeGlyph(SkinPainter& skin, int x, int top, int bottom, int state, bool selected);

// The painter's flags for a cell's DrawText-style format and its text.
unsigned TextFlagsForFormat(uint32_t format, const QString& text);

}  // namespace vespar
