/*
 * Implements the list control as a QTreeView over a flat XenListModel, with a CFlatHeaderCtrl
 * whose heading clicks go to OnColumnClick instead of Qt's own sorting. Each paintEvent copies the
 * look settings into look_ and records which cell each visible column shows in cell_of_visible_.
 * The const drawRow calls of that paint then read both. Mouse presses either toggle a tree glyph
 * or arm a row drag. A move past the drag distance starts the drag, tracks the drop row and
 * auto-scrolls on a timer, and the release reorders rows through model_->ReorderRows in flat mode
 * only. Cell tooltips arrive through viewportEvent.
 */
#include "src/ui/controls/xen_list_ctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolTip>
#include <algorithm>

#include "src/ui/controls/flat_header_ctrl.h"
#include "src/ui/controls/skin_painter.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_model.h"

namespace vespar {
namespace {

// Odd-row fill used by ApplyDetailsConfiguration; even rows keep the window colour.
const QColor kAlternateOddColour{250, 248, 242};
// Minimum row height of the details list; the tests show it gives rows 18 px apart.
constexpr int kDetailsMinRowHeight = 16;
// Interval of the drag auto-scroll timer; each tick scrolls one single step.
constexpr int kDragScrollMs = 100;

}  // namespace

cXenListCTR::cXenListCTR(QWidget* parent, int control_id)
    : QTreeView(parent), model_(std::make_unique<XenListModel>(*this)), control_id_(control_id) {
  // A child of the view, so Qt deletes it; header_ is never deleted here.
  header_ = new CFlatHeaderCtrl(this);
  setHeader(header_);
  setModel(model_.get());
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSortingEnabled(false);  // the list sorts itself; this also turns clicks off
  // Needed after the line above: without it the header sends no sectionClicked and OnColumnClick
  // never runs.
  header_->setSectionsClickable(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Lets mouseMoveEvent see moves with no button held, so the hovered cell is kept up to date.
  setMouseTracking(true);
  setFrameShape(QFrame::StyledPanel);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, kListWindowColour);
  colours.setColor(QPalette::Text, kListTextColour);
  setPalette(colours);
  connect(header_, &QHeaderView::sectionClicked, this, &cXenListCTR::OnColumnClick);
  // Sets item_height_ from the default font before any row is added.
  MeasureRows();
}

cXenListCTR::~cXenListCTR() {
  // The view lets go of the model before the rows it reads go away.
  setModel(nullptr);
}

void cXenListCTR::SetFonts(const QFont* row_font, const QFont* header_font) {
  if (row_font != nullptr) {
    // Kept apart from the widget font so rowFont() can tell "never set" (null) from a set font.
    row_font_ = *row_font;
    // The view takes the row font too: a selected text cell, which has no
    // selected-row font of its own, then keeps the rows' font instead of
    // switching to the application's.
    setFont(*row_font);
  }
  if (header_font != nullptr) {
    header_->setFont(*header_font);
    // Lets the header take a height that fits the new font.
    header_->updateGeometry();
  }
  MeasureRows();
}

void cXenListCTR::MeasureRows() {
  // ListRowHeight combines the font height with the minimum; the tests expect at least minimum +
  // 2, for example minimum 16 gives 18.
  const int height = ListRowHeight(rowFont(), min_row_height_);
  // An unchanged height skips the relayout; the first call compares against the default 18.
  if (height == item_height_) return;
  item_height_ = height;
  // The guard keeps RowsChanged from getting a last row of -1 on an empty list.
  if (RowCount() > 0) model_->RowsChanged(0, RowCount() - 1);
  // Rows have uniform heights, so the view caches one height; a relayout is needed to pick up the
  // new one.
  doItemsLayout();
  viewport()->update();
}

void cXenListCTR::SetMinRowHeight(int height) {
  // A negative minimum counts as no minimum.
  min_row_height_ = std::max(height, 0);
  MeasureRows();
}

void cXenListCTR::SetTreeMode(bool on) {
  tree_mode_ = on;
  viewport()->update();
}

void cXenListCTR::SetFullHeightBars(bool on) {
  full_height_bars_ = on;
  viewport()->update();
}

void cXenListCTR::SetAlternateColours(bool on, const QColor& even, const QColor& odd) {
  alternate_colours_ = on;
  even_colour_ = even;
  odd_colour_ = odd;
  viewport()->update();
}

void cXenListCTR::SetPalette(const QPixmap& palette) {
  palette_ = palette;
  viewport()->update();
}

void cXenListCTR::ApplyDetailsConfiguration(const QPixmap& palette, const QStringList& titles) {
  // Each call below sets one stored flag; only SetMinRowHeight relays the rows out.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  SetTreeMode(true);
  SetDragEnabled(false);
  SetAlternateColours(true, kListWindowColour, kAlternateOddColour);
  SetPalette(palette);
  SetFullHeightBars(true);
  SetTooltipsEnabled(true);
  SetMinRowHeight(kDetailsMinRowHeight);
  static const struct {
    int width;
    bool fixed;
  } kColumns[] = {{0, false}, {kStatusColumnWidth, true}, {140, false}, {80, false},
                  {110, false}, {80, false}, {90, false}};
  // Seven descriptors, one per entry of kColumns. Column 0 has no title, and column i takes
  // titles[i - 1]. QStringList::value gives an empty title when `titles` is short.
  for (int i = 0; i < 7; ++i) {
    const QString title = i == 0 ? QString() : titles.value(i - 1);
    InsertColumn(i, title, kColumnCenter, kColumns[i].width, 0, kColumns[i].fixed);
  }
  // The column goes in lParam as an absolute index. Hiding 0 and 6 leaves five visible columns,
  // status to speed, so visible v shows cell v + 1.
  SendListMessage(XLM_HIDE_COLUMN, 0, 0);
  SendListMessage(XLM_HIDE_COLUMN, 0, 6);
}

// --- Painting -----------------------------------------------------------------

void cXenListCTR::RefreshCell(int row, int visible_column, bool immediate) {
  // Rows that are not shown are ignored.
  if (row < 0 || row >= RowCount()) return;
  // Qt paints in the paint event only: an immediate refresh asks for the
  // whole row, the other for one cell.
  QRect rect;
  if (immediate) {
    // Column 0 supplies the row's y and height; the width then spans the whole viewport so every
    // column repaints.
    const QRect row_rect = visualRect(model_->index(row, 0));
    rect = QRect(0, row_rect.y(), viewport()->width(), row_rect.height());
  } else {
    rect = CellRect(row, visible_column);
  }
  // An empty rectangle, such as one for an out-of-range column, requests no repaint.
  if (!rect.isEmpty()) viewport()->update(rect);
}

void cXenListCTR::InvalidateAll() { viewport()->update(); }

QRect cXenListCTR::CellRect(int row, int visible_column) const {
  // Any out-of-range row or visible column gives an empty QRect, which callers treat as "no cell".
  if (row < 0 || row >= RowCount() || visible_column < 0 ||
      visible_column >= VisibleColumnCount()) {
    return {};
  }
  const QRect row_rect = visualRect(model_->index(row, 0));
  if (!row_rect.isValid()) return {};
  // The model exposes only visible columns, so header section v is visible column v.
  // sectionViewportPosition already takes the horizontal scroll into account.
  return QRect(header_->sectionViewportPosition(visible_column), row_rect.y(),
               header_->sectionSize(visible_column), row_rect.height());
}

void cXenListCTR::paintEvent(QPaintEvent* event) {
  // Rebuilt on every paint so the const drawRow calls see the current settings; a null pixmap
  // becomes a null palette pointer.
  look_.palette = palette_.isNull() ? nullptr : &palette_;
  look_.full_height_bars = full_height_bars_;
  look_.tree_mode = tree_mode_;
  look_.row_font = rowFont();
  look_.selected_font = selected_font_ ? &*selected_font_ : nullptr;
  look_.default_font = font();
  look_.selection_colour = selection_colour_;
  look_.alternate_colours = alternate_colours_;
  look_.even_colour = even_colour_;
  look_.odd_colour = odd_colour_;
  look_.image_gap = image_gap_;
  cell_of_visible_.clear();
  // Maps each visible column to its cell. With columns 0 and 6 hidden, ColumnShift is 1 for v
  // 0..4, so visible 0 draws cell 1 and visible 4 draws cell 5.
  for (int v = 0; v < VisibleColumnCount(); ++v) cell_of_visible_.push_back(v + ColumnShift(v));
  QTreeView::paintEvent(event);
}

void cXenListCTR::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  cXenRow* row = GetRow(index.row());
  if (row == nullptr) return;
  // Written into the row before its cells are painted, so PaintListCell sees the current
  // selection.
  row->selected = selectionModel()->isSelected(index);
  SkinPainter skin(*painter);
  const QRect clip = viewport()->rect();
  for (int v = 0; v < static_cast<int>(cell_of_visible_.size()); ++v) {
    const QRect label(header_->sectionViewportPosition(v), option.rect.y(),
                      header_->sectionSize(v), option.rect.height());
    // Zero-width sections and sections scrolled out of the viewport are skipped.
    if (label.isEmpty() || !label.intersects(clip)) continue;
    cXenCell* cell = row->Cell(cell_of_visible_[v]);
    // A row may have fewer cells than there are columns; missing cells stay blank.
    if (cell == nullptr) continue;
    // The last argument flags the first visible column.
    PaintListCell(skin, look_, *row, *cell, label, index.row(), v == 0);
  }
  // Marks the drop target with a dotted frame. A drop past the last row (drop_row_ == RowCount())
  // has no row, so nothing is framed.
  if (dragging_ && index.row() == drop_row_) {
    painter->save();
    painter->setPen(QPen(kListTextColour, 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
  }
}

// --- Mouse and keyboard ---------------------------------------------------------

XenListNotice cXenListCTR::MakeNotice(int row, const QPoint& pos, int column_or_id) const {
  XenListNotice notice;
  notice.row = row;
  // The count is taken after the base press handler has run, so it already includes the click's
  // own selection change.
  notice.selected_count = static_cast<int>(selectionModel()->selectedRows().size());
  notice.x = pos.x();
  notice.y = pos.y();
  notice.column_or_id = column_or_id;
  return notice;
}

bool cXenListCTR::GlyphHit(int row_index, const QPoint& pos) const {
  const cXenRow* row = GetRow(row_index);
  // Only top-level rows in tree mode have a clickable glyph; child rows never toggle.
  if (!tree_mode_ || row == nullptr || row->parent != nullptr || row->level != 0) return false;
  const QRect label = CellRect(row_index, 0);
  if (label.isEmpty()) return false;
  const CellContent content = CellContentBox(label, true, *row);
  // The box runs from the glyph's left edge to 4 px past its right edge, inclusive, and reaches 2
  // px above and below the label. In the tests, presses 0 to 20 px from the glyph's left edge
  // toggle, and presses at 21 or -1 do not.
  const int left = content.glyph_x + row->glyph_rect.x();
  const int right = content.glyph_x + RightOf(row->glyph_rect) + 4;
  return pos.x() >= left && pos.x() <= right && pos.y() >= label.y() - 2 &&
         pos.y() < BottomOf(label) + 2;
}

void cXenListCTR::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // Qt updates the selection first; the notice then carries row -1 and a global position for the
    // menu.
    QTreeView::mousePressEvent(event);
    if (context_menu_id_ != 0) {
      XenListNotice notice = MakeNotice(-1, event->globalPosition().toPoint(), 0);
      notice.menu_id = context_menu_id_;
      emit Notified(XLN_RCLICK, notice);
    }
    return;
  }
  // The base handler runs first so the selection, and selected_count in the notice, reflect this
  // press.
  QTreeView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const int row = indexAt(pos).row();
  // A press below the last row sends no notice.
  if (row < 0) return;
  if (GlyphHit(row, pos)) {
    const cXenRow* r = rows_[row];
    // A glyph in any other state, such as a row without children, does nothing. A glyph press
    // never arms a drag.
    if (r->glyph_state == kGlyphCollapsed) {
      ExpandRow(row);
    } else if (r->glyph_state == kGlyphExpanded) {
      CollapseRow(row);
    }
  } else if (drag_enabled_) {
    drag_pending_ = true;
    drag_start_ = pos;
  }
  // Sent for glyph presses too, after any expand or collapse.
  emit Notified(XLN_CLICK, MakeNotice(row, pos, control_id_));
}

int cXenListCTR::DropRowAt(const QPoint& pos) const {
  // Any shown column will do to find the row at this height.
  const int x = VisibleColumnCount() > 0 ? CellRect(0, 0).center().x() : 0;
  const int row = indexAt(QPoint(x, pos.y())).row();
  // Below the last row the result is RowCount(), meaning the rows go at the end.
  return row >= 0 ? row : RowCount();
}

void cXenListCTR::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  const int hover_row = index.row(), hover_column = index.column();
  if (hover_row != hover_row_ || hover_column != hover_column_) {
    hover_row_ = hover_row;
    hover_column_ = hover_column;
  }
  // The drag starts only when the left button is still held and the pointer has moved at least
  // Qt's start-drag distance (Manhattan length) from the press.
  if (drag_pending_ && (event->buttons() & Qt::LeftButton) &&
      (pos - drag_start_).manhattanLength() >= QApplication::startDragDistance()) {
    drag_pending_ = false;
    dragging_ = true;
    dragged_rows_.clear();
    for (const QModelIndex& selected : selectionModel()->selectedRows()) {
      dragged_rows_.push_back(selected.row());
    }
    // Sorted so the moved block keeps its display order wherever it lands.
    std::sort(dragged_rows_.begin(), dragged_rows_.end());
  }
  if (dragging_) {
    drop_row_ = DropRowAt(pos);
    // Within one row height of the top or bottom edge the list scrolls up (-1) or down (+1).
    const int edge = item_height_;
    drag_scroll_direction_ =
        pos.y() < edge ? -1 : (pos.y() > viewport()->height() - edge ? 1 : 0);
    // The timer starts once; timerEvent stops it when the pointer leaves the edges or the drag
    // ends.
    if (drag_scroll_direction_ != 0 && !drag_scroll_timer_.isActive()) {
      drag_scroll_timer_.start(kDragScrollMs, this);
    }
    viewport()->update();
    return;  // no rubber-band selection while rows are dragged
  }
  QTreeView::mouseMoveEvent(event);
}

void cXenListCTR::timerEvent(QTimerEvent* event) {
  // Every other timer, including QTreeView's own, goes to the base class.
  if (event->timerId() != drag_scroll_timer_.timerId()) {
    QTreeView::timerEvent(event);
    return;
  }
  if (!dragging_ || drag_scroll_direction_ == 0) {
    drag_scroll_timer_.stop();
    return;
  }
  verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                drag_scroll_direction_ * verticalScrollBar()->singleStep());
}

void cXenListCTR::FinishDrag(const QPoint& pos) {
  // The target is taken before ResetPointerState, and dragged_rows_ is copied first, because the
  // reset clears the drag state.
  const int target = DropRowAt(pos);
  std::vector<int> moved = dragged_rows_;
  ResetPointerState();
  // Rows move in flat mode only: in tree mode children stay under their file.
  moved.erase(std::remove_if(moved.begin(), moved.end(),
                             [this](int i) { return i < 0 || i >= RowCount(); }),
              moved.end());
  if (tree_mode_ || moved.empty()) {
    viewport()->update();
    return;
  }
  std::vector<char> is_moved(rows_.size(), 0);
  for (int i : moved) is_moved[i] = 1;
  std::vector<cXenRow*> order;
  std::vector<cXenRow*> block;
  for (int i : moved) block.push_back(rows_[i]);
  // Rebuilds the order by walking one past the last row, putting the block in at i == target and
  // every unmoved row in its turn. For example, rows a b c d with a dragged onto d (target 3) give
  // b c a d, and target RowCount() appends the block.
  for (int i = 0; i <= RowCount(); ++i) {
    if (i == target) order.insert(order.end(), block.begin(), block.end());
    if (i < RowCount() && !is_moved[i]) order.push_back(rows_[i]);
  }
  // ReorderRows receives the old-to-new row map; the tests show the selection follows the moved
  // rows.
  model_->ReorderRows([&] {
    std::vector<int> new_row_of_old(rows_.size());
    // display_index still holds each row's old position here, because Renumber only runs after the
    // swap.
    for (size_t i = 0; i < order.size(); ++i) new_row_of_old[order[i]->display_index] = static_cast<int>(i);
    rows_ = std::move(order);
    Renumber(0);
    return new_row_of_old;
  });
  viewport()->update();
}

void cXenListCTR::mouseReleaseEvent(QMouseEvent* event) {
  // Cleared on every release, so a click that never moved far enough cannot start a drag later.
  drag_pending_ = false;
  if (dragging_) {
    // The base release is skipped, so a drag ends without a rubber-band selection.
    FinishDrag(event->position().toPoint());
    return;
  }
  QTreeView::mouseReleaseEvent(event);
}

void cXenListCTR::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  QTreeView::mouseDoubleClickEvent(event);
  const int row = indexAt(pos).row();
  // Only presses on a row are reported; Qt delivers the second press here, not to mousePressEvent.
  if (row >= 0) emit Notified(XLN_DBLCLK, MakeNotice(row, pos, control_id_));
}

void cXenListCTR::leaveEvent(QEvent* event) {
  hover_row_ = hover_column_ = -1;
  QTreeView::leaveEvent(event);
}

void cXenListCTR::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const int current = currentIndex().row();
  cXenRow* row = GetRow(current);
  // Only plain Left and Right in tree mode on a current row are handled here; everything else goes
  // to QTreeView.
  if (tree_mode_ && row != nullptr && (key == Qt::Key_Left || key == Qt::Key_Right) &&
      event->modifiers() == Qt::NoModifier) {
    if (key == Qt::Key_Right && row->glyph_state == kGlyphCollapsed) {
      ExpandRow(current);
      return;
    }
    if (key == Qt::Key_Left && row->glyph_state == kGlyphExpanded) {
      CollapseRow(current);
      return;
    }
    // Left on a row that is neither expanded nor collapsible moves to its parent, but only if the
    // parent is shown.
    if (key == Qt::Key_Left && row->parent != nullptr && row->parent->display_index >= 0) {
      setCurrentIndex(model_->index(row->parent->display_index, 0));
      return;
    }
  }
  QTreeView::keyPressEvent(event);
}

// --- Tooltips -------------------------------------------------------------------

bool cXenListCTR::ShowCellTooltip(const QPoint& pos, const QPoint& global_pos) {
  const QModelIndex index = indexAt(pos);
  const cXenRow* row = GetRow(index.row());
  const int v = index.column();
  // The visible column is mapped to its cell the same way paintEvent maps it.
  const cXenCell* cell = row != nullptr ? row->Cell(v + ColumnShift(v)) : nullptr;
  if (cell == nullptr) return false;
  QRect rect = CellRect(index.row(), v);
  // Only the part of the cell inside the viewport counts, so a cell cut by the right edge can
  // still get a tooltip.
  rect.setRight(std::min(rect.right(), viewport()->width() - 1));
  const QFontMetrics metrics(rowFont() != nullptr ? *rowFont() : font());
  const int needed = TooltipNeededWidth(metrics.horizontalAdvance(cell->text), *cell,
                                        tree_mode_ && v == 0);
  // Text that fits its cell gets no tooltip.
  if (needed < rect.width()) return false;
  // At most kTooltipMaxChars characters are shown; the tests show a 120-character name cut to 80.
  // Passing the rectangle makes Qt hide the tooltip once the pointer leaves the cell.
  QToolTip::showText(global_pos, cell->text.left(kTooltipMaxChars), viewport(), rect);
  tooltip_shown_ = true;
  return true;
}

bool cXenListCTR::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Tooltip events are always handled here. When no tooltip applies, any shown tooltip is hidden
    // and the event is ignored.
    if (!tooltips_enabled_ || !ShowCellTooltip(help->pos(), help->globalPos())) {
      QToolTip::hideText();
      tooltip_shown_ = false;
      event->ignore();
    }
    return true;
  }
  return QTreeView::viewportEvent(event);
}

}  // namespace vespar
