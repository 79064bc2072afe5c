#pragma once

// CFlatHeaderCtrl: the flat column header of the details list. Every heading
// is painted flat (a light face with a yellow underline, white with an orange
// one under the mouse, a darker face and a triangle for the sort column, a
// two-pixel divider at its right edge), titles come from the list's column
// descriptors, a fixed-width column's divider cannot be dragged, and a
// double-click on a divider sizes the column to its widest cell.

#include <QColor>
#include <QHeaderView>
#include <vector>

namespace vespar {

class cXenListCTR;
class SkinPainter;

class CFlatHeaderCtrl : public QHeaderView {
  Q_OBJECT

 public:
  // `owner` embeds this header and outlives it.
  explicit CFlatHeaderCtrl(cXenListCTR* owner);

  // Marks `column` (a visible column) as the sort column, with its direction.
  void MarkSortColumn(int column, bool ascending);
  // The sort column (-1: none); writes the direction when `ascending` is set.
  int QuerySortColumn(bool* ascending) const;
  // Moves the mark without a click (hiding or showing columns).
  void SetSortColumn(int column, bool ascending);
  int hotItem() const { return hot_item_; }

  // The heading rectangle of visible column i, in header coordinates.
  QRect HeadingRect(int i) const;
  // Right edges of the headings in display order.
  std::vector<int> DividerRights() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

  // Paints one heading's title and sort triangle into `content`.
  virtual void PaintItemContent(SkinPainter& skin, const QRect& content, int format,
                                const QString& title, bool sort_column, bool ascending);

 private:
  bool FixedDivider(int i) const;
  void AutoSize(int i);

  cXenListCTR* owner_;
  int sort_column_ = -1;
  bool ascending_ = false;
  int hot_item_ = -1;
  // The fill of the last heading painted; the area after the headings takes it.
  QColor face_colour_;
};

}  // namespace vespar
