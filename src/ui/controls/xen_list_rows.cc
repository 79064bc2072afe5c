// The row and column operations of cXenListCTR and its message entry point.

#include <QMetaObject>
#include <QThread>
#include <QToolTip>
#include <algorithm>

#include "src/ui/controls/flat_header_ctrl.h"
#include "src/ui/controls/xen_list_ctrl.h"
#include "src/ui/controls/xen_list_geometry.h"
#include "src/ui/controls/xen_list_model.h"

namespace vespar {

// Runs the message on the list's thread. When the caller is already there, it is handled directly.
// Otherwise it is queued and the caller blocks until it returns, so the lambda's references to
// `result` and the arguments stay valid. The first branch keeps the list's own thread from waiting
// on itself.
intptr_t cXenListCTR::SendListMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
  if (QThread::currentThread() == thread()) return HandleListMessage(message, wparam, lparam);
  intptr_t result = 0;
  QMetaObject::invokeMethod(
      this, [&] { result = HandleListMessage(message, wparam, lparam); },
      Qt::BlockingQueuedConnection);
  return result;
}

// Pointers travel in wparam or lparam; unknown messages return -1.
intptr_t cXenListCTR::HandleListMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case XLM_DELETE_ALL_ROWS:
      DeleteAllRows(true);
      return 0;
    case XLM_DETACH_ALL_ROWS: {
      // lparam names a vector that receives the rows; when it is null, the detached rows are
      // destroyed at the end of this case.
      auto* out = reinterpret_cast<std::vector<std::unique_ptr<cXenRow>>*>(lparam);
      std::vector<std::unique_ptr<cXenRow>> rows = DetachAllRows();
      if (out != nullptr) {
        for (auto& row : rows) out->push_back(std::move(row));
      }
      return 0;
    }
    case XLM_ADD_ROW:
      // The list takes ownership of the row lparam points to; wparam is a key string, or 0 for
      // none.
      return AddRow(std::unique_ptr<cXenRow>(reinterpret_cast<cXenRow*>(lparam)),
                    reinterpret_cast<const std::string*>(wparam));
    case XLM_DELETE_ROW: {
      std::unique_ptr<cXenRow> row = DeleteRow(static_cast<int>(wparam), lparam != 0);
      // With lparam set, the result is 0 whether the row was freed or the index was out of range.
      // Without it, -1 means no row at that index, and any other value is the row, handed back to
      // the caller.
      if (row == nullptr) return lparam != 0 ? 0 : -1;
      return reinterpret_cast<intptr_t>(row.release());  // the caller's again
    }
    case XLM_FORGET_ROW_KEY:
      ForgetRowKey(reinterpret_cast<cXenRow*>(wparam), lparam != 0);
      return 0;
    case XLM_DELETE_KEY_ROWS:
      DeleteKeyRows(reinterpret_cast<cXenRow*>(wparam), lparam != 0);
      return 0;
    case XLM_GET_ROW:
      return reinterpret_cast<intptr_t>(GetRow(static_cast<int>(lparam)));
    case XLM_SORT: {
      const auto* record = reinterpret_cast<const XenSortRecord*>(lparam);
      // A null record is refused with -1 before any field is read.
      if (record == nullptr) return -1;
      SortRows(record->column, record->ascending != 0, record->numeric != 0);
      return 0;
    }
    case XLM_FIND_ROW:
      return FindRow(reinterpret_cast<const cXenRow*>(lparam));
    case XLM_HIDE_COLUMN:
      return HideColumn(static_cast<int>(lparam));
    case XLM_SHOW_COLUMN:
      return ShowColumn(static_cast<int>(lparam));
    case XLM_COLUMN_SHIFT:
      return ColumnShift(static_cast<int>(lparam));
    default:
      return -1;
  }
}

void cXenListCTR::ResetPointerState() {
  // Hover, drag and tooltip state name rows by index; once the rows change
  // wholesale none of them may survive.
  hover_row_ = hover_column_ = -1;
  drag_pending_ = false;
  dragging_ = false;
  dragged_rows_.clear();
  drop_row_ = -1;
  drag_scroll_timer_.stop();
  drag_scroll_direction_ = 0;
  if (tooltip_shown_) {
    QToolTip::hideText();
    tooltip_shown_ = false;
  }
}

void cXenListCTR::DeleteAllRows(bool in_place) {
  if (!in_place) {
    // Routed through the message so the clearing runs on the list's thread.
    SendListMessage(XLM_DELETE_ALL_ROWS, 0, 0);
    return;
  }
  ResetPointerState();
  // All row containers are cleared inside one model reset, so views never hold indexes into
  // removed rows. owned_ is cleared last, which frees the rows after nothing else points at them.
  model_->BeginReset();
  rows_.clear();
  key_map_.clear();
  part_rows_.clear();
  owned_.clear();
  model_->EndReset();
}

std::vector<std::unique_ptr<cXenRow>> cXenListCTR::DetachAllRows() {
  ResetPointerState();
  model_->BeginReset();
  std::vector<std::unique_ptr<cXenRow>> out;
  out.reserve(owned_.size());
  // Shown rows first in their order, then the hidden children.
  for (cXenRow* row : rows_) {
    auto it = owned_.find(row);
    out.push_back(std::move(it->second));
    owned_.erase(it);
  }
  for (auto& [raw, row] : owned_) out.push_back(std::move(row));
  owned_.clear();
  for (auto& row : out) {
    // Reset so the returned rows read as not shown.
    row->display_index = -1;
  }
  rows_.clear();
  key_map_.clear();
  part_rows_.clear();
  model_->EndReset();
  return out;
}

void cXenListCTR::Renumber(int from) {
  // Each shown row from `from` on gets its position in rows_; a negative `from` starts at 0.
  for (int i = std::max(from, 0); i < static_cast<int>(rows_.size()); ++i) {
    rows_[i]->display_index = i;
  }
}

void cXenListCTR::ShowRowAt(cXenRow* row, int position) {
  // `position` must lie in 0..RowCount(); rows at and after it move down one.
  model_->BeginInsertRows(position, position);
  rows_.insert(rows_.begin() + position, row);
  Renumber(position);
  model_->EndInsertRows();
}

void cXenListCTR::HideRows(int first, int last) {
  if (first > last) return;
  // Hover, drag and tooltip indexes would name other rows once these leave.
  ResetPointerState();
  model_->BeginRemoveRows(first, last);
  // Hidden rows get -1 before they leave rows_, so FindRow reports them as not shown.
  for (int i = first; i <= last; ++i) rows_[i]->display_index = -1;
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  Renumber(first);
  model_->EndRemoveRows();
}

void cXenListCTR::UpdateChildGlyphs(cXenRow* parent) {
  // Only an expanded parent's children carry glyphs; three children become tee, tee, corner.
  if (parent->glyph_state != kGlyphExpanded) return;
  for (size_t i = 0; i < parent->children.size(); ++i) {
    parent->children[i]->glyph_state =
        i + 1 == parent->children.size() ? kGlyphCorner : kGlyphTee;
  }
}

int cXenListCTR::AddRow(std::unique_ptr<cXenRow> owned_row, const std::string* key) {
  if (owned_row == nullptr) return -1;
  cXenRow* row = owned_row.get();
  owned_.emplace(row, std::move(owned_row));
  for (const auto& cell : row->cells) {
    // A transparent image taller than the current minimum raises the minimum row height to the
    // image's bottom.
    if (cell->transparent_image && cell->image_bottom > min_row_height_) {
      SetMinRowHeight(cell->image_bottom);
    }
  }
  // emplace leaves an existing entry in place, so the first row with a part key keeps it.
  if (row->part_key != 0) part_rows_.emplace(row->part_key, row);
  // Outside tree mode, or without a key, the row is appended after the last shown row.
  if (key == nullptr || !tree_mode_) {
    if (key != nullptr) row->key_text = *key;
    ShowRowAt(row, RowCount());
    return row->display_index;
  }
  row->key_text = *key;
  auto found = key_map_.find(*key);
  // The row becomes top-level when its key is new, the key's list is empty or the row is forced.
  // It then joins the key's list behind any earlier rows.
  if (found == key_map_.end() || found->second.empty() || row->force_top_level) {
    row->level = 0;
    row->glyph_state = kGlyphNone;
    row->parent = nullptr;
    key_map_[*key].push_back(row);
    ShowRowAt(row, RowCount());
    return row->display_index;
  }
  // Otherwise the row becomes a child of the first row listed for the key, and all its cells are
  // indented.
  cXenRow* parent = found->second.front();
  found->second.push_back(row);
  row->level = 1;
  row->glyph_state = kGlyphNone;
  row->parent = parent;
  for (const auto& cell : row->cells) cell->indent = 1;
  parent->children.push_back(row);
  // A parent's first child turns its empty glyph into a collapsed one, so the parent's first cell
  // is repainted if it is shown.
  if (parent->glyph_state == kGlyphNone) {
    parent->glyph_state = kGlyphCollapsed;
    if (parent->display_index >= 0) RefreshCell(parent->display_index, 0, true);
  }
  // Under a collapsed or hidden parent, the child is kept but not shown, and -1 is returned.
  if (parent->glyph_state != kGlyphExpanded || parent->display_index < 0) return -1;
  UpdateChildGlyphs(parent);
  // children already counts this row, so it lands after its shown siblings: a parent at 4 with two
  // earlier children puts it at 7.
  ShowRowAt(row, parent->display_index + static_cast<int>(parent->children.size()));
  viewport()->update();
  return row->display_index;
}

bool cXenListCTR::ExpandRow(int index) {
  cXenRow* row = GetRow(index);
  // Only a collapsed top-level row that has children expands.
  if (row == nullptr || row->parent != nullptr || row->glyph_state != kGlyphCollapsed ||
      row->children.empty()) {
    return false;
  }
  row->glyph_state = kGlyphExpanded;
  UpdateChildGlyphs(row);
  const int first = index + 1;
  const int last = index + static_cast<int>(row->children.size());
  model_->BeginInsertRows(first, last);
  // All children are shown at once, directly under the parent and in their list order.
  rows_.insert(rows_.begin() + first, row->children.begin(), row->children.end());
  Renumber(first);
  model_->EndInsertRows();
  viewport()->update();
  return true;
}

bool cXenListCTR::CollapseRow(int index) {
  cXenRow* row = GetRow(index);
  if (row == nullptr || row->parent != nullptr || row->glyph_state != kGlyphExpanded) {
    return false;
  }
  row->glyph_state = kGlyphCollapsed;
  // Its shown children follow it (adding and sorting keep them there).
  int last = index;
  while (last + 1 < RowCount() && rows_[last + 1]->parent == row) ++last;
  // With no shown children, last equals index and HideRows(index + 1, index) does nothing.
  HideRows(index + 1, last);
  viewport()->update();
  return true;
}

void cXenListCTR::RemoveFromMaps(cXenRow* row) {
  if (row->part_key != 0) {
    auto it = part_rows_.find(row->part_key);
    // Only an entry pointing at this row is erased, since another row may carry the same part key.
    if (it != part_rows_.end() && it->second == row) part_rows_.erase(it);
  }
  auto it = key_map_.find(row->key_text);
  if (it != key_map_.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), row), list.end());
    // An emptied list is removed, so FindKeyRow and AddRow treat the key as new.
    if (list.empty()) key_map_.erase(it);
  }
}

void cXenListCTR::DropOwnership(cXenRow* row, bool free_row,
                                std::vector<std::unique_ptr<cXenRow>>* out) {
  auto it = owned_.find(row);
  if (it == owned_.end()) return;
  // When the row is not moved into `out`, `taken` frees it on return.
  std::unique_ptr<cXenRow> taken = std::move(it->second);
  owned_.erase(it);
  if (!free_row && out != nullptr) out->push_back(std::move(taken));
}

std::unique_ptr<cXenRow> cXenListCTR::DeleteRow(int index, bool free_row) {
  cXenRow* row = GetRow(index);
  if (row == nullptr) return nullptr;
  // The row and the shown children that follow it leave the display.
  int last = index;
  // Only a top-level row takes its shown children off the display with it; a child row leaves
  // alone.
  if (row->parent == nullptr) {
    while (last + 1 < RowCount() && rows_[last + 1]->parent == row) ++last;
  }
  HideRows(index, last);
  // Selection indexes are dropped because the rows after the removed ones have shifted up.
  selectionModel()->clearSelection();
  std::vector<std::unique_ptr<cXenRow>> taken;
  if (cXenRow* parent = row->parent) {
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), row), siblings.end());
    // Losing the last child clears the parent's glyph; otherwise the tee and corner glyphs are
    // reassigned.
    if (siblings.empty()) {
      parent->glyph_state = kGlyphNone;
    } else {
      UpdateChildGlyphs(parent);
    }
    if (parent->display_index >= 0) viewport()->update();
  }
  // The deleted row's children leave both maps and are always freed, whatever free_row says.
  for (cXenRow* child : row->children) {
    RemoveFromMaps(child);
    child->parent = nullptr;
    DropOwnership(child, true, nullptr);
  }
  row->children.clear();
  RemoveFromMaps(row);
  DropOwnership(row, free_row, &taken);
  // Null when the row was freed; otherwise the row itself.
  return taken.empty() ? nullptr : std::move(taken.front());
}

void cXenListCTR::ForgetRowKey(cXenRow* row, bool free_row) {
  // Rows the list does not own are ignored.
  if (row == nullptr || owned_.count(row) == 0) return;
  auto it = key_map_.find(row->key_text);
  if (it == key_map_.end()) return;
  auto& list = it->second;
  // Once out of its key's list, the row is no longer the parent a later row with this key is
  // attached to.
  list.erase(std::remove(list.begin(), list.end(), row), list.end());
  if (list.empty()) key_map_.erase(it);
  // A shown row is still drawn: freeing it here would leave the display
  // pointing at freed memory, so only a row that is not shown is freed.
  if (free_row && row->display_index < 0 && row->parent == nullptr) {
    RemoveFromMaps(row);
    DropOwnership(row, true, nullptr);
  }
}

void cXenListCTR::DeleteKeyRows(cXenRow* row, bool free_row) {
  if (row == nullptr || owned_.count(row) == 0) return;
  const std::string key = row->key_text;
  // Scanning from the bottom keeps the indexes of rows not yet visited valid while shown rows are
  // hidden one at a time.
  for (int i = RowCount() - 1; i >= 0; --i) {
    if (rows_[i]->key_text == key) HideRows(i, i);
  }
  std::vector<cXenRow*> keyed;
  if (auto it = key_map_.find(key); it != key_map_.end()) keyed = it->second;
  // The given row is included even when it is no longer in its key's list.
  if (std::find(keyed.begin(), keyed.end(), row) == keyed.end()) keyed.push_back(row);
  key_map_.erase(key);
  // All parent and child links among these rows are cut in this loop, before the next loop frees
  // any of them.
  for (cXenRow* r : keyed) {
    if (r->parent != nullptr) {
      auto& siblings = r->parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), r), siblings.end());
    }
    r->parent = nullptr;
    r->children.clear();
  }
  for (cXenRow* r : keyed) {
    RemoveFromMaps(r);
    // Without free_row the rows stay owned but sit in no map and are not shown.
    if (free_row) DropOwnership(r, true, nullptr);
  }
  viewport()->update();
}

cXenRow* cXenListCTR::GetRow(int index) const {
  return index >= 0 && index < RowCount() ? rows_[index] : nullptr;
}

int cXenListCTR::FindRow(const cXenRow* row) const {
  // -1 both for rows the list does not own and for owned rows that are not shown.
  if (row == nullptr || owned_.count(row) == 0) return -1;
  return row->display_index;
}

cXenRow* cXenListCTR::FindPartRow(uintptr_t key) const {
  auto it = part_rows_.find(key);
  return it != part_rows_.end() ? it->second : nullptr;
}

cXenRow* cXenListCTR::FindKeyRow(const std::string& key) const {
  auto it = key_map_.find(key);
  // The key's first listed row, the one AddRow would attach a new child to.
  return it != key_map_.end() && !it->second.empty() ? it->second.front() : nullptr;
}

// --- Columns ----------------------------------------------------------------

int cXenListCTR::InsertColumn(int index, const QString& text, int format, int width,
                              int sub_item, bool fixed_width) {
  // The column is always appended after the existing ones; `index` is only recorded as
  // insertion_index.
  auto column = std::make_unique<cXenColumn>();
  column->format = format;
  column->width = width;
  column->sub_item = sub_item;
  // The title is cut to kHeadingTitleLimit - 1 characters.
  column->saved_text = text.left(kHeadingTitleLimit - 1);
  column->insertion_index = index;
  column->visible = true;
  column->fixed_width = fixed_width;
  // The new column is visible and last, so its visible position is the current visible count.
  const int v = VisibleColumnCount();
  model_->BeginInsertColumns(v, v);
  columns_.push_back(std::move(column));
  model_->EndInsertColumns();
  // A negative width leaves the header's section size as it is.
  if (width >= 0) header_->resizeSection(v, width);
  ApplyHeaderModes();
  // Returns the position among all columns, hidden ones included.
  return ColumnCount() - 1;
}

const cXenColumn* cXenListCTR::Column(int n) const {
  return n >= 0 && n < ColumnCount() ? columns_[n].get() : nullptr;
}

const cXenColumn* cXenListCTR::VisibleColumn(int v) const {
  const int shift = ColumnShift(v);
  return shift < 0 ? nullptr : Column(v + shift);
}

int cXenListCTR::ColumnShift(int v) const {
  if (v < 0) return 0;
  int shift = 0;
  // The range widens as each hidden column is found. With columns visible, hidden, visible,
  // visible, v = 1 gives shift 1, so column 2 is read. v = 3 gives -1, because there is no fourth
  // visible column.
  for (int i = 0; i < ColumnCount() && i <= v + shift; ++i) {
    if (!columns_[i]->visible) ++shift;
  }
  return v + shift < ColumnCount() ? shift : -1;
}

int cXenListCTR::HideColumn(int n) {
  if (n < 0 || n >= ColumnCount() || !columns_[n]->visible) return -1;
  int hidden_before = 0;
  for (int i = 0; i < n; ++i) hidden_before += columns_[i]->visible ? 0 : 1;
  // v is the column's position among visible columns, which is its header section number.
  const int v = n - hidden_before;
  cXenColumn& column = *columns_[n];
  // The current section width is saved so ShowColumn can restore it.
  column.width = header_->sectionSize(v);
  bool ascending = true;
  const int sort_column = header_->QuerySortColumn(&ascending);
  model_->BeginRemoveColumns(v, v);
  column.visible = false;
  ++hidden_count_;
  model_->EndRemoveColumns();
  // The sort mark follows its column: it is cleared when that column hides, and moved left one
  // when it sat to the right.
  if (sort_column == v) {
    header_->SetSortColumn(-1, ascending);
  } else if (sort_column > v) {
    header_->SetSortColumn(sort_column - 1, ascending);
  }
  ApplyHeaderModes();
  return n;
}

int cXenListCTR::ShowColumn(int n) {
  if (n < 0 || n >= ColumnCount() || columns_[n]->visible) return -1;
  int hidden_before = 0;
  for (int i = 0; i < n; ++i) hidden_before += columns_[i]->visible ? 0 : 1;
  const int v = n - hidden_before;
  bool ascending = true;
  const int sort_column = header_->QuerySortColumn(&ascending);
  model_->BeginInsertColumns(v, v);
  columns_[n]->visible = true;
  --hidden_count_;
  model_->EndInsertColumns();
  header_->resizeSection(v, columns_[n]->width);
  // A sort mark at or right of the reinserted section moves one to the right; no mark (-1) stays
  // as it is.
  if (sort_column >= v) header_->SetSortColumn(sort_column + 1, ascending);
  ApplyHeaderModes();
  return n;
}

void cXenListCTR::ApplyHeaderModes() {
  // Modes are reapplied to every section, because showing or hiding a column shifts which column
  // each section shows.
  for (int v = 0; v < VisibleColumnCount(); ++v) {
    const cXenColumn* column = VisibleColumn(v);
    header_->setSectionResizeMode(
        v, column != nullptr && column->fixed_width ? QHeaderView::Fixed
                                                     : QHeaderView::Interactive);
  }
}

}  // namespace vespar
