/*
 * Paints and drives the flat column header of the list control. paintEvent walks the sections in
 * display order, picks each heading's face by whether it is the sort column or under the mouse,
 * and draws the underline and divider. It then hands the title and the sort triangle to
 * PaintItemContent, laid out by the list's geometry helpers. Mouse moves keep hot_item_ and
 * repaint only the old and new headings. Presses and double-clicks near a divider consult the
 * owner's column descriptors, so a fixed column is not resized there, and a double-click sizes a
 * column to the widest cell among the owner's rows.
 */
#include "src/ui/controls/flat_header_ctrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/controls/xen_list_geometry.h"

namespace vespar {
namespace {

const QColor kButtonFace{240, 240, 240};
const QColor kDarkEdge{160, 160, 160};
const QColor kCaption{0, 0, 0};
const QColor kFace{245, 245, 245};
const QColor kHotFace{255, 255, 255};
const QColor kSortFace{235, 235, 235};
const QColor kUnderline{255, 204, 0};
const QColor kHotUnderline{255, 162, 0};
const QColor kDividerDark{172, 171, 154};
const QColor kDividerLight{221, 221, 221};

}  // namespace

CFlatHeaderCtrl::CFlatHeaderCtrl(cXenListCTR* owner)
    : QHeaderView(Qt::Horizontal, owner), owner_(owner), face_colour_(kButtonFace) {
  setSectionsClickable(true);
  setSectionsMovable(false);  // no drop marker, no reordering
  setHighlightSections(false);
  setStretchLastSection(false);
  setMinimumSectionSize(0);
  setDefaultAlignment(Qt::AlignCenter);
  setMouseTracking(true);
  // An opaque paint is possible because paintEvent fills every visible heading and then the rest
  // of the clip rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFlatHeaderCtrl::MarkSortColumn(int column, bool ascending) {
  SetSortColumn(column, ascending);
}

void CFlatHeaderCtrl::SetSortColumn(int column, bool ascending) {
  ascending_ = ascending;
  sort_column_ = column;
  // Only a repaint is requested; no rows are sorted here.
  viewport()->update();
}

int CFlatHeaderCtrl::QuerySortColumn(bool* ascending) const {
  if (ascending != nullptr) *ascending = ascending_;
  return sort_column_;
}

QRect CFlatHeaderCtrl::HeadingRect(int i) const {
  return QRect(sectionViewportPosition(i), 0, sectionSize(i), viewport()->height());
}

std::vector<int> CFlatHeaderCtrl::DividerRights() const {
  std::vector<int> rights;
  for (int p = 0; p < count(); ++p) {
    // logicalIndex(p) turns a display position into a section, so the edges come out in on-screen
    // order.
    const QRect rect = HeadingRect(logicalIndex(p));
    rights.push_back(RightOf(rect));
  }
  return rights;
}

QSize CFlatHeaderCtrl::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  // The height is the font height plus 7, but never below 20 pixels.
  size.setHeight(std::max(20, QFontMetrics(font()).height() + 7));
  return size;
}

void CFlatHeaderCtrl::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  SkinPainter skin(painter);
  const QFontMetrics metrics(font());
  const QRect clip = event->rect();
  // sum starts at minus the scroll offset and adds each visible section's width, so after the loop
  // it is the x where the headings end in viewport coordinates.
  int sum = -offset();
  for (int p = 0; p < count(); ++p) {
    const int idx = logicalIndex(p);
    if (isSectionHidden(idx)) continue;
    // The column descriptor is fetched by display position p, while the sort and hot checks
    // compare the logical index idx.
    const cXenColumn* column = owner_->VisibleColumn(p);
    const QString title = column != nullptr ? column->saved_text : QString();
    const QRect rect = HeadingRect(idx);
    const int l = rect.x(), t = rect.y(), r = RightOf(rect), b = BottomOf(rect);
    const bool sorted = idx == sort_column_;
    if (sorted) {
      face_colour_ = kSortFace;
      skin.FillSolid(rect, face_colour_);
    } else {
      const bool hot = idx == hot_item_;
      face_colour_ = hot ? kHotFace : kFace;
      skin.FillSolid(rect, face_colour_);
      const QColor& underline = hot ? kHotUnderline : kUnderline;
      skin.FillSolid(RectLTRB(l + 1, b - 2, r - 1, b - 1), underline);
      skin.FillSolid(RectLTRB(l + 2, b - 1, r - 2, b), underline);
    }
    // Drawn after the face: a dark column at r - 2 and a light one at r - 1, both kept 3 pixels
    // clear of the top and the bottom.
    skin.FillSolid(RectLTRB(r - 2, t + 3, r - 1, b - 3), kDividerDark);
    skin.FillSolid(RectLTRB(r - 1, t + 3, r, b - 3), kDividerLight);
    const QRect content = HeadingContentRect(rect, metrics.height(), sorted);
    PaintItemContent(skin, content, column != nullptr ? column->format : kColumnLeft, title,
                     sorted, ascending_);
    sum += sectionSize(idx);
  }
  // The strip from the headings' end to the right of the clip takes the fill of the last heading
  // painted, so a hot or sorted last heading carries its face to the edge.
  skin.FillSolid(RectLTRB(std::max(sum, clip.x()), clip.y(), RightOf(clip), BottomOf(clip)),
                 face_colour_);
}

void CFlatHeaderCtrl::PaintItemContent(SkinPainter& skin, const QRect& content, int format,
                                       const QString& title, bool sort_column,
                                       bool ascending) {
  // The title is measured in the header's own font. LayoutHeadingContent uses that width to choose
  // the title rectangle, its flags and whether the triangle is shown.
  const int title_width = QFontMetrics(font()).horizontalAdvance(title);
  const HeadingContent layout = LayoutHeadingContent(content, format, sort_column, title_width);
  if (layout.has_triangle) {
    for (const QLine& line : SortTriangleRows(layout.triangle_origin, ascending)) {
      skin.Line(line.p1(), line.p2(), kDarkEdge);
    }
  }
  if (!layout.title.isEmpty()) {
    skin.DrawText(layout.title, title, layout.title_flags, font(), kCaption);
  }
}

void CFlatHeaderCtrl::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  for (int i = 0; i < count(); ++i) {
    const QRect rect = HeadingRect(i);
    // The comparisons are strict, so x exactly on a heading's left or right edge matches no
    // heading, and the hot item stays as it was.
    if (rect.x() < x && x < RightOf(rect)) {
      if (i != hot_item_) {
        // The bounds check keeps a stale hot index from asking for the rectangle of a section that
        // no longer exists.
        if (hot_item_ >= 0 && hot_item_ < count()) viewport()->update(HeadingRect(hot_item_));
        hot_item_ = i;
        viewport()->update(rect);
      }
      break;
    }
  }
  // The base handler still runs, so the standard resize cursor and drag keep working.
  QHeaderView::mouseMoveEvent(event);
}

void CFlatHeaderCtrl::leaveEvent(QEvent* event) {
  if (hot_item_ >= 0 && hot_item_ < count()) viewport()->update(HeadingRect(hot_item_));
  hot_item_ = -1;
  QHeaderView::leaveEvent(event);
}

bool CFlatHeaderCtrl::FixedDivider(int i) const {
  const cXenColumn* column = owner_->VisibleColumn(i);
  return column != nullptr && column->fixed_width;
}

void CFlatHeaderCtrl::mousePressEvent(QMouseEvent* event) {
  // DividerAt returns the divider whose grab zone holds x, or -1. The fixed check then runs only
  // on that divider's column.
  const int i = DividerAt(DividerRights(), event->position().toPoint().x());
  // Near a fixed column's divider neither a drag nor a click happens.
  if (i >= 0 && FixedDivider(i)) {
    event->accept();
    return;
  }
  QHeaderView::mousePressEvent(event);
}

void CFlatHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  // Never passed on: a double-click makes neither a divider nor a heading
  // double-click of the standard header.
  event->accept();
  // The event is already accepted, so returning early does nothing more.
  const int i = DividerAt(DividerRights(), event->position().toPoint().x());
  if (i < 0 || FixedDivider(i)) return;
  AutoSize(i);
}

void CFlatHeaderCtrl::AutoSize(int i) {
  // ColumnShift maps visible column i to its cell index in a row. A negative shift leaves the
  // column's width as it is.
  const int shift = owner_->ColumnShift(i);
  if (shift < 0) return;
  const int cell_index = i + shift;
  // Cells are measured in the owner's row font when it has one, otherwise in the list's font.
  const QFontMetrics metrics(owner_->rowFont() != nullptr ? *owner_->rowFont()
                                                          : owner_->font());
  int m = 0;
  for (const cXenRow* row : owner_->rows()) {
    const cXenCell* cell = row->Cell(cell_index);
    if (cell == nullptr) continue;
    // Each cell's width is its image_right plus its text advance. Rows without a cell at that
    // index are skipped, and with no rows m stays 0.
    m = std::max(m, cell->image_right + metrics.horizontalAdvance(cell->text));
  }
  // In tree mode the first column gets 32 pixels more, so with the padding below an empty tree
  // column becomes 42.
  if (owner_->treeMode() && i == 0) m += 32;
  // 10 pixels of padding are added, so a column with no rows shrinks to 10.
  resizeSection(i, m + 10);
}

}  // namespace vespar
