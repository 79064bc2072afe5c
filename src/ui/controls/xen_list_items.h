#pragma once

// The rows, cells, stripes and column descriptors of the details list
// (cXenListCTR). They are plain objects: the owner builds rows and cells,
// hands a row to the list, and afterwards changes cell texts, values and
// stripes directly before asking the list to refresh the cell.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vespar {

// DrawText-style format bits a cell carries (the list converts them for the
// painter). Without kDtSingleLine the vertical bits have no effect, as with
// the classic call the rows were designed for.
enum CellFormat : uint32_t {
  kDtLeft = 0x0,
  kDtCenter = 0x1,
  kDtRight = 0x2,
  kDtVCenter = 0x4,
  kDtBottom = 0x8,
  kDtSingleLine = 0x20,
  kDtNoClip = 0x100,
  kDtEndEllipsis = 0x8000,
};

// Cell kinds. Kinds of 10 and above are graphic: a click on their column
// does not sort.
enum CellKind : int16_t {
  kCellText = 1,
  kCellProgress = 11,
  kCellButton = 12,
  kCellImage = 21,
};

// Column and heading alignment (the header's item format).
enum ColumnFormat : int {
  kColumnLeft = 0,
  kColumnRight = 1,
  kColumnCenter = 2,
};

// The fixed light colours the list is drawn with.
inline const QColor kListWindowColour{255, 255, 255};
inline const QColor kListHighlightColour{0, 120, 215};
inline const QColor kListHighlightTextColour{255, 255, 255};
inline const QColor kListTextColour{0, 0, 0};

class cXenCell {
 public:
  explicit cXenCell(int16_t kind_value = kCellText) : kind(kind_value) {}
  virtual ~cXenCell() = default;
  cXenCell(const cXenCell&) = delete;
  cXenCell& operator=(const cXenCell&) = delete;

  int16_t kind;
  int16_t image_index = -1;  // -1: no image
  uint16_t indent = 0;       // 1 on every cell of a child row
  uint32_t format = kDtVCenter;
  bool transparent_image = false;
  // Borrowed: must outlive the cell while image_index is not negative.
  const QList<QIcon>* image_list = nullptr;
  QString text;
  bool numeric = false;  // sorting compares numeric_value instead of text
  int64_t numeric_value = 0;
  // Size of the image: left, top, right, bottom (right/bottom exclusive).
  int image_left = 0, image_top = 0, image_right = 0, image_bottom = 0;
  QColor text_colour = kListTextColour;
  QColor selected_text_colour = kListHighlightTextColour;
  QColor background_colour = kListWindowColour;
  bool drawn_selected = false;  // written by every draw
};

// One part of a download shown as a stripe of a progress cell.
struct cXenCellSegment {
  int64_t start = 0;     // where the stripe begins
  int64_t end = 0;       // end of the part, stored only
  int64_t position = 0;  // where the stripe reaches
  uintptr_t key = 0;     // identity of the part
  int32_t colour = 0;    // palette column; negative hides the stripe
};

class cXenProgressCell : public cXenCell {
 public:
  cXenProgressCell() : cXenCell(kCellProgress) {}

  // Appends a stripe unless one with `key` exists; true when appended.
  bool AddSegment(int64_t start, int64_t end, int64_t position, uintptr_t key,
                  int32_t colour);
  // Moves the stripe with `key` to `position` and, when `colour` is not
  // negative, recolours it; false when no stripe has that key.
  bool UpdateSegment(uintptr_t key, int64_t position, int32_t colour);
  const cXenCellSegment* FindSegment(uintptr_t key) const;

  int64_t total = 0;
  std::vector<cXenCellSegment> segments;
};

// Glyph states of a row in tree mode.
enum GlyphState : int16_t {
  kGlyphNone = 0,
  kGlyphCollapsed = 1,
  kGlyphExpanded = 2,
  kGlyphTee = 3,     // child with siblings below
  kGlyphCorner = 4,  // last child
};

class cXenRow {
 public:
  cXenRow() = default;
  cXenRow(const cXenRow&) = delete;
  cXenRow& operator=(const cXenRow&) = delete;

  // Appends a cell; the row owns it. Returns the cell.
  template <typename Cell>
  Cell* AddCell(std::unique_ptr<Cell> cell) {
    Cell* raw = cell.get();
    cells.push_back(std::move(cell));
    return raw;
  }
  cXenCell* Cell(int index) const {
    return index >= 0 && index < static_cast<int>(cells.size()) ? cells[index].get() : nullptr;
  }
  // The cell at `index` when it is a progress cell, else null.
  cXenProgressCell* ProgressCell(int index) const;

  int16_t level = 0;  // 0 top-level, 1 child
  std::vector<std::unique_ptr<cXenCell>> cells;  // one per column, hidden ones included
  cXenRow* parent = nullptr;                     // children only
  QRect glyph_rect{0, 0, 16, 16};  // its right edge is the width kept for the glyph
  int16_t glyph_state = kGlyphNone;
  std::string key_text;  // bytes of the local code page
  bool selected = false;  // refreshed from the view at every draw
  void* user_data = nullptr;  // the owner's; never touched by the list
  bool force_top_level = false;
  // Identity of the part a part row stands for (0: none). The list finds a
  // row by it in constant time, shown or not.
  uintptr_t part_key = 0;

  // Kept by the list.
  int display_index = -1;           // position in the shown rows, -1 when not shown
  std::vector<cXenRow*> children;   // rows hanging under this one, in order
};

class cXenColumn {
 public:
  int format = kColumnLeft;
  int width = 0;
  int sub_item = -1;
  QString saved_text;  // the title; the header paints from it
  int insertion_index = 0;
  bool visible = true;
  bool fixed_width = false;
};

// The seven numbers passed with every notification.
struct XenListNotice {
  int row = -1;
  int unused = -1;
  int selected_count = 0;
  int x = 0;
  int y = 0;
  int column_or_id = 0;
  int menu_id = 0;
};

// Message numbers of the list's row operations and notifications.
enum XenListMessage : unsigned {
  XLM_DELETE_ALL_ROWS = 2025,
  XLM_DETACH_ALL_ROWS = 2026,
  XLN_DBLCLK = 2027,
  XLN_CLICK = 2028,
  XLN_RCLICK = 2029,
  XLN_CELL_BUTTON = 2030,
  XLM_ADD_ROW = 2031,
  XLM_DELETE_ROW = 2032,
  XLM_FORGET_ROW_KEY = 2033,
  XLM_DELETE_KEY_ROWS = 2034,
  XLM_GET_ROW = 2035,
  XLM_SORT = 2036,
  XLM_FIND_ROW = 2038,
  XLM_HIDE_COLUMN = 2040,
  XLM_SHOW_COLUMN = 2041,
  XLM_COLUMN_SHIFT = 2042,
};

// The record XLM_SORT points to.
struct XenSortRecord {
  int16_t column = 0;  // cell index
  int32_t ascending = 1;
  uint8_t numeric = 0;
};

}  // namespace vespar
