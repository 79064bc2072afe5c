#pragma once

// cXenListCTR: the details list of the main window. It owns its rows (one per
// file, one per part under its file) and their cells, keeps rows under text
// keys so that a row whose key exists becomes a child of the first row with
// that key, hides and shows columns, sorts by a clicked heading, shows the
// whole text of a cut cell as a tooltip and draws every row itself.
//
// Qt supplies the rest: the view is a QTreeView over a flat model of the shown
// rows (XenListModel), so scrolling, selection, keyboard navigation and
// accessibility are Qt's; the header is a CFlatHeaderCtrl.
//
// Threads: the list belongs to the thread that made it. SendListMessage is the
// one entry point another thread may use; every other call is for the list's
// own thread.

#include <QBasicTimer>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QTreeView>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/ui/controls/xen_list_items.h"
#include "src/ui/controls/xen_list_paint.h"

namespace vespar {

class CFlatHeaderCtrl;
class XenListModel;

class cXenListCTR : public QTreeView {
  Q_OBJECT

 public:
  explicit cXenListCTR(QWidget* parent = nullptr, int control_id = 0);
  ~cXenListCTR() override;

  // --- Set-up ---------------------------------------------------------------

  // Row font and header font; a null pointer leaves that font as it is. The
  // rows are measured again.
  void SetFonts(const QFont* row_font, const QFont* header_font);
  // Appends a column descriptor and shows the column. `format` is a
  // ColumnFormat; `width` -1 keeps the header's default. Returns its index.
  int InsertColumn(int index, const QString& text, int format, int width, int sub_item,
                   bool fixed_width);
  // The main window's status column: fixed, wide enough that every state
  // text fits a part row beside its two tree steps.
  static constexpr int kStatusColumnWidth = 100;
  // The main window's settings: tree mode, alternate rows, the palette,
  // full-height bars, tooltips, minimum row height 16, the seven columns with
  // `titles` (six: status, name, size, received, speed, source) and columns 0
  // and 6 hidden.
  void ApplyDetailsConfiguration(const QPixmap& palette, const QStringList& titles);

  void SetTreeMode(bool on);
  void SetDragEnabled(bool on) { drag_enabled_ = on; }
  void SetFullHeightBars(bool on);
  void SetSortEnabled(bool on) { sort_enabled_ = on; }
  void SetAlternateColours(bool on, const QColor& even, const QColor& odd);
  void SetPalette(const QPixmap& palette);
  void SetMinRowHeight(int height);
  void SetTooltipsEnabled(bool on) { tooltips_enabled_ = on; }
  void SetLeadingRowsKept(int count) { leading_rows_kept_ = count < 0 ? 0 : count; }
  void SetContextMenuId(int id) { context_menu_id_ = id; }

  // --- The message entry point ----------------------------------------------

  // Runs one XLM_ operation with the meanings of its wParam and lParam (listed
  // below). On the list's thread the work is done directly; from any other
  // thread the caller blocks until the list's thread has done it, so a thread
  // that the list's thread waits for must not call this.
  //   XLM_DELETE_ALL_ROWS  -
  //   XLM_DETACH_ALL_ROWS  lParam: std::vector<std::unique_ptr<cXenRow>>* that
  //                        receives the rows, or null to free them
  //   XLM_ADD_ROW          wParam: const std::string* key or 0; lParam: cXenRow*
  //                        (owned by the list from then on); returns the index
  //   XLM_DELETE_ROW       wParam: row index; lParam: non-zero frees the row
  //   XLM_FORGET_ROW_KEY   wParam: cXenRow*; lParam: non-zero frees the row
  //                        when it is not shown
  //   XLM_DELETE_KEY_ROWS  wParam: cXenRow*; lParam: non-zero frees the rows
  //   XLM_GET_ROW          lParam: index; returns cXenRow* or 0
  //   XLM_SORT             lParam: const XenSortRecord*
  //   XLM_FIND_ROW         lParam: const cXenRow*; returns its index or -1
  //   XLM_HIDE_COLUMN, XLM_SHOW_COLUMN, XLM_COLUMN_SHIFT  lParam: column
  intptr_t SendListMessage(unsigned message, uintptr_t wparam, intptr_t lparam);

  // --- Rows -----------------------------------------------------------------

  // Frees every row. `in_place` false goes through SendListMessage.
  void DeleteAllRows(bool in_place = true);
  // Hands the rows over to the caller without freeing them.
  std::vector<std::unique_ptr<cXenRow>> DetachAllRows();
  // Adds `row` with `key` (null: none); returns its shown index, or -1 when
  // it became a child of a collapsed row.
  int AddRow(std::unique_ptr<cXenRow> row, const std::string* key);
  // Removes the shown row at `index` (its children go with it); frees it, or
  // hands it back when `free_row` is false. Null when out of range.
  std::unique_ptr<cXenRow> DeleteRow(int index, bool free_row);
  // Removes the key-map entry of `row`; the row stays shown.
  void ForgetRowKey(cXenRow* row, bool free_row);
  // Removes every row whose key text equals that of `row`.
  void DeleteKeyRows(cXenRow* row, bool free_row);

  cXenRow* GetRow(int index) const;
  // The shown index of `row`, or -1.
  int FindRow(const cXenRow* row) const;
  // The row standing for part `key`, shown or hanging under a collapsed row.
  cXenRow* FindPartRow(uintptr_t key) const;
  // The first row added with `key` (the file row), or null.
  cXenRow* FindKeyRow(const std::string& key) const;
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<cXenRow*>& rows() const { return rows_; }

  // Expands or collapses the top-level row shown at `index`; false when it has
  // no children to show or hide.
  bool ExpandRow(int index);
  bool CollapseRow(int index);

  // --- Columns --------------------------------------------------------------

  int HideColumn(int n);
  int ShowColumn(int n);
  // Hidden columns to skip to reach the column shown at visible index v;
  // -1 when v is out of range (0 for a negative v).
  int ColumnShift(int v) const;
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  int VisibleColumnCount() const { return ColumnCount() - hidden_count_; }
  const cXenColumn* Column(int n) const;
  const cXenColumn* VisibleColumn(int v) const;

  // --- Sorting --------------------------------------------------------------

  // What a click on the heading at visible column v does.
  void OnColumnClick(int v);
  // Sorts by the cells at `cell_index`.
  void SortRows(int cell_index, bool ascending, bool numeric);

  // --- Painting -------------------------------------------------------------

  // Repaints one cell, or with `immediate` the whole row.
  void RefreshCell(int row, int visible_column, bool immediate);
  void InvalidateAll();
  // The label rectangle of a cell in viewport coordinates.
  QRect CellRect(int row, int visible_column) const;
  int ItemHeight() const { return item_height_; }

  CFlatHeaderCtrl* flatHeader() const { return header_; }
  const QFont* rowFont() const { return row_font_ ? &*row_font_ : nullptr; }
  bool treeMode() const { return tree_mode_; }
  bool fullHeightBars() const { return full_height_bars_; }
  int minRowHeight() const { return min_row_height_; }

  // Pointer-state, for tests: the hovered cell (-1, -1 when none) and
  // whether a row drag is going on.
  QPoint HoveredCell() const { return QPoint(hover_column_, hover_row_); }
  bool IsDragging() const { return dragging_; }

 signals:
  // XLN_DBLCLK, XLN_CLICK, XLN_CELL_BUTTON, XLN_RCLICK.
  void Notified(unsigned code, const vespar::XenListNotice& notice);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  intptr_t HandleListMessage(unsigned message, uintptr_t wparam, intptr_t lparam);
  // Puts `row` into the shown rows at `position`.
  void ShowRowAt(cXenRow* row, int position);
  // Takes the shown rows first..last out of the shown rows.
  void HideRows(int first, int last);
  void Renumber(int from);
  void RemoveFromMaps(cXenRow* row);
  void DropOwnership(cXenRow* row, bool free_row, std::vector<std::unique_ptr<cXenRow>>* out);
  void ResetPointerState();
  void UpdateChildGlyphs(cXenRow* parent);
  void ApplyHeaderModes();
  void MeasureRows();
  bool GlyphHit(int row_index, const QPoint& pos) const;
  XenListNotice MakeNotice(int row, const QPoint& pos, int column_or_id) const;
  bool ShowCellTooltip(const QPoint& pos, const QPoint& global_pos);
  int DropRowAt(const QPoint& pos) const;
  void FinishDrag(const QPoint& pos);

  std::unique_ptr<XenListModel> model_;
  CFlatHeaderCtrl* header_ = nullptr;  // owned by Qt (a child of this view)
  int control_id_;

  std::optional<QFont> row_font_;
  std::optional<QFont> selected_font_;  // never set by the window
  int min_row_height_ = 0;
  int item_height_ = 18;
  int leading_rows_kept_ = 0;
  int hidden_count_ = 0;
  std::vector<std::unique_ptr<cXenColumn>> columns_;

  // Every row the list owns, shown or not.
  std::unordered_map<const cXenRow*, std::unique_ptr<cXenRow>> owned_;
  // The shown rows, in display order.
  std::vector<cXenRow*> rows_;
  // Tree mode: rows by key text, in the order they were added.
  std::unordered_map<std::string, std::vector<cXenRow*>> key_map_;
  // Rows by the part they stand for.
  std::unordered_map<uintptr_t, cXenRow*> part_rows_;

  QPixmap palette_;
  QColor selection_colour_ = kListHighlightColour;
  bool alternate_colours_ = false;
  QColor even_colour_ = kListWindowColour;
  QColor odd_colour_ = kListWindowColour;
  int image_gap_ = 2;
  bool tree_mode_ = false;
  bool drag_enabled_ = false;
  bool full_height_bars_ = false;
  bool sort_enabled_ = true;
  bool tooltips_enabled_ = false;
  int context_menu_id_ = 0;

  // Pointer state. Indexes only, never row pointers, and all of it is cleared
  // whenever the rows go away.
  int hover_row_ = -1;
  int hover_column_ = -1;
  bool drag_pending_ = false;
  QPoint drag_start_;
  bool dragging_ = false;
  std::vector<int> dragged_rows_;
  int drop_row_ = -1;
  QBasicTimer drag_scroll_timer_;
  int drag_scroll_direction_ = 0;
  bool tooltip_shown_ = false;

  // Set up by paintEvent for the drawRow calls of that paint.
  mutable ListLook look_;
  mutable std::vector<int> cell_of_visible_;
};

}  // namespace vespar
