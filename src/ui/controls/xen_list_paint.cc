/*
 * Paints one cell of the details list in a fixed order. First comes the background, the row's
 * parity colour or the cell's own, then the selection fill and colours, then the tree glyph where
 * the content box gives one, and last the content for the cell's kind. Text cells draw an optional
 * icon and then their text, with flags converted by TextFlagsForFormat. Progress cells stretch
 * single palette columns over the pieces LayoutProgressCell returns and centre their text over
 * them. Of the cell, only drawn_selected is written.
 */
#include "src/ui/controls/xen_list_paint.h"

#include <QPixmap>
#include <QString>

#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_items.h"

namespace vespar {
namespace {

// Glyph lines are grey on a normal row and white on a selected one, where they lie over the
// selection fill.
const QColor kGlyphColour{128, 128, 128};
const QColor kGlyphSelectedColour{255, 255, 255};
// A selected progress cell writes its text in black over the bar instead of the cell's selected
// text colour.
const QColor kProgressSelectedText{0, 0, 0};

void PaintTextContent(SkinPainter& skin, const ListLook& look, const cXenCell& cell,
                      const QRect& label, int l, int r, const QFont& font,
                      const QColor& colour) {
  const int top = label.y(), bottom = BottomOf(label);
  // The icon is drawn only when its index falls inside the borrowed list; otherwise the text
  // starts at l.
  if (cell.image_index >= 0 && cell.image_list != nullptr &&
      cell.image_index < cell.image_list->size()) {
    const int image_w = cell.image_right - cell.image_left;
    const int image_h = cell.image_bottom - cell.image_top;
    // The icon is centred vertically in the row, with its size taken from the cell's image bounds.
    const QRect target(l, top + (bottom - top - image_h) / 2, image_w, image_h);
    skin.DrawIcon(target, cell.image_list->at(cell.image_index));
    l += look.image_gap + cell.image_right + image_w + 5;
  }
  // The text box starts one pixel below the label's top.
  skin.DrawText(RectLTRB(l, top + 1, r, bottom), cell.text,
                TextFlagsForFormat(cell.format, cell.text), font, colour);
}

void PaintProgressContent(SkinPainter& skin, const ListLook& look,
                          const cXenProgressCell& cell, const QRect& label, int l, int r,
                          const QFont& font, const QColor& colour) {
  const int top = label.y(), bottom = BottomOf(label);
  // Without a palette pixmap no bar is drawn, but the text still is.
  if (look.palette != nullptr && !look.palette->isNull()) {
    const QPixmap& palette = *look.palette;
    // Sizes are divided by the device pixel ratio to give the palette's logical width and height,
    // which the layout and the source rectangles use.
    const int hp = palette.height() / palette.devicePixelRatio();
    const int wp = palette.width() / palette.devicePixelRatio();
    for (const ProgressPiece& piece :
         LayoutProgressCell(l, r, top, bottom, look.full_height_bars, wp, hp, cell)) {
      // Each piece copies one palette column, 1 pixel wide and the palette's full height,
      // stretched over the piece's target.
      skin.StretchCopy(piece.target, palette, QRect(piece.palette_column, 0, 1, hp));
    }
  }
  // Whatever the cell's own format bits say, progress text is always centred on one line over the
  // bar and cut with an ellipsis when it does not fit.
  skin.DrawText(RectLTRB(l, top, r, bottom), cell.text,
                kTextCenter | kTextVCenter | kTextSingleLine | kTextEndEllipsis, font, colour);
}

}  // namespace

unsigned TextFlagsForFormat(uint32_t format, const QString& text) {
  unsigned flags = 0;
  if (format & kDtCenter) flags |= kTextCenter;
  if (format & kDtRight) flags |= kTextRight;
  if (format & kDtNoClip) flags |= kTextNoClip;
  if (format & kDtEndEllipsis) flags |= kTextEndEllipsis;
  // The vertical bits pass only with the single-line bit. kDtVCenter alone with "name" gives just
  // kTextSingleLine. The same bits with a text holding a line break give 0, so that text is laid
  // out from the top.
  if (format & kDtSingleLine) {
    flags |= kTextSingleLine;
    if (format & kDtVCenter) flags |= kTextVCenter;
    if (format & kDtBottom) flags |= kTextBottom;
  } else if (!text.contains(QLatin1Char('\n'))) {
    // Without the single-line bit the text starts at the top and only line
    // breaks in it start new lines; it is never wrapped at spaces.
    flags |= kTextSingleLine;
  }
  return flags;
}

void PaintTreeGlyph(SkinPainter& skin, int x, int top, int bottom, int state, bool selected) {
  const QColor& c = selected ? kGlyphSelectedColour : kGlyphColour;
  // m is the row's middle: for a row from 5 to 23 it is 14.
  const int m = (top + bottom) / 2;
  switch (state) {
    case kGlyphCollapsed:
    case kGlyphExpanded:
      // The box covers x + 1 to x + 10 and m - 5 to m + 4, its tail runs on to x + 16, and the
      // minus spans x + 3 to x + 9. A collapsed glyph adds the bar at x + 6 that makes the minus a
      // plus.
      skin.FrameRect(QRect(x + 1, m - 5, 10, 10), c);
      skin.Line(QPoint(x + 11, m), QPoint(x + 16, m), c);
      skin.Line(QPoint(x + 3, m), QPoint(x + 9, m), c);
      if (state == kGlyphCollapsed) skin.Line(QPoint(x + 6, m - 3), QPoint(x + 6, m + 3), c);
      break;
    // A tee's vertical line reaches the row's bottom so it meets the next sibling's line; a
    // corner's line stops above the middle.
    case kGlyphTee:
      skin.Line(QPoint(x + 1, top), QPoint(x + 1, bottom - 1), c);
      skin.Line(QPoint(x + 1, m), QPoint(x + 10, m), c);
      break;
    case kGlyphCorner:
      skin.Line(QPoint(x + 1, top), QPoint(x + 1, m - 1), c);
      skin.Line(QPoint(x + 1, m), QPoint(x + 10, m), c);
      break;
    default:
      break;
  }
}

void PaintListCell(SkinPainter& skin, const ListLook& look, const cXenRow& row, cXenCell& cell,
                   const QRect& label, int row_index, bool first_visible_column) {
  if (look.alternate_colours) {
    // Parity is taken from the shown index, so rows 1 and 3 share the odd colour and the stripes
    // follow the display order.
    skin.FillSolid(label, (row_index % 2 == 0) ? look.even_colour : look.odd_colour);
  } else {
    skin.FillSolid(label, cell.background_colour);
  }
  const bool progress = cell.kind == kCellProgress;
  const QFont& row_font = look.row_font != nullptr ? *look.row_font : look.default_font;
  const QFont* font = &row_font;
  QColor colour = cell.text_colour;
  // Written at every paint, selected or not, so the field always reflects the last draw.
  cell.drawn_selected = row.selected;
  if (row.selected) {
    skin.FillSolid(label, look.selection_colour);
    // A progress cell keeps the row font; only text cells switch to the selected font.
    if (progress) {
      colour = kProgressSelectedText;
    } else {
      colour = cell.selected_text_colour;
      font = look.selected_font != nullptr ? look.selected_font : &look.default_font;
    }
  }
  const CellContent content =
      CellContentBox(label, look.tree_mode && first_visible_column, row);
  // A glyph is drawn only where CellContentBox gives a non-negative glyph_x, and it is asked for
  // one only in tree mode and the first visible column.
  if (content.glyph_x >= 0) {
    PaintTreeGlyph(skin, content.glyph_x, label.y(), BottomOf(label), row.glyph_state,
                   row.selected);
  }
  switch (cell.kind) {
    case kCellText:
      PaintTextContent(skin, look, cell, label, content.left, content.right, *font, colour);
      break;
    case kCellProgress:
      PaintProgressContent(skin, look, static_cast<const cXenProgressCell&>(cell), label,
                           content.left, content.right, *font, colour);
      break;
    default:
      break;  // button and image cells are never made; other kinds draw nothing
  }
}

}  // namespace vespar
